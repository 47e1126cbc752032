// Texts from outside in the main window (the news title, a card's label, the
// service's car-model, brand and release names, the card's version) never
// make the window wider than it is without them and never cover another
// widget: cut, they are elided, with the ellipsis at the end of the text's
// own reading (the left for Persian), and shown whole in the tool tip. The
// news line has the form's whole width.
#include "ui/mainwindow2.h"

#include "core/metatypes.h"
#include "ui/form/mainform.h"
#include "ui/interfacelanguage.h"
#include "ui/windowtesting.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QtTest>

namespace {

constexpr QChar ellipsis(0x2026);

// A tool tip's or a rich label's text as the reader sees it.
QString plainOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

QString shownText(QLabel *label)
{
    return label->textFormat() == Qt::RichText ? plainOf(label->text()) : label->text();
}

// The tool tip a pointer resting on the widget brings up, as plain text; ""
// when none comes.
QString shownToolTip(QWidget *widget)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(an earlier tool tip stays)");
    const QPoint middle = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, middle, widget->mapToGlobal(middle));
    QApplication::sendEvent(widget, &help);
    if (!QToolTip::isVisible())
        return QString();
    return Qt::mightBeRichText(QToolTip::text()) ? plainOf(QToolTip::text()) : QToolTip::text();
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The width of the window and the least width it asks for.
struct Widths
{
    int width;
    int least;
};

Widths widthsOf(QWidget *window)
{
    return {window->width(), window->minimumSizeHint().width()};
}

Widths emptyWindowWidths()
{
    MainWindow2 window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {-1, -1};
    settle();
    return widthsOf(&window);
}

QString repeated(const QString &part, int length)
{
    QString text;
    while (text.size() < length)
        text += part;
    return text.left(length);
}

// The visible widgets of the window that lie over the given one's place
// (its own parents and children aside).
QStringList widgetsOver(QWidget *window, QWidget *widget)
{
    const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
    QStringList over;
    for (QWidget *other : window->findChildren<QWidget *>()) {
        if (other == widget || !other->isVisible() || other->isWindow() || other->isAncestorOf(widget)
            || widget->isAncestorOf(other))
            continue;
        if (QRect(other->mapTo(window, QPoint(0, 0)), other->size()).intersects(place))
            over << other->objectName();
    }
    return over;
}

} // namespace

class OutsideTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void newsTitle_data();
    void newsTitle();
    void newsTitleFillsItsRow_data();
    void newsTitleFillsItsRow();
    void listEntries_data();
    void listEntries();
    void fieldTexts_data();
    void fieldTexts();
    void fieldsFromTheirStart_data();
    void fieldsFromTheirStart();

private:
    Widths empty{-1, -1};
};

void OutsideTextsTest::initTestCase()
{
    RegisterMetaTypes();
    // As the program runs: the Persian interface.
    interfacelanguage::apply();
    empty = emptyWindowWidths();
    QVERIFY(empty.width > 0);
}

void OutsideTextsTest::newsTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("beforeShown");
    const QString link = QStringLiteral("http://127.0.0.1/news?id=1");
    const QString persian = repeated(QStringLiteral("بروز رسانی تازه ی نقشه ها منتشر شد "), 600);
    QTest::newRow("600 characters, a link") << persian << link << true << false;
    // News that came while the window was in the tray.
    QTest::newRow("600 characters before the window is shown") << persian << link << true << true;
    QTest::newRow("one word of 600 letters") << QString(600, QChar(0x0628)) << link << true << false;
    QTest::newRow("600 Latin characters, no link")
        << repeated(QStringLiteral("New maps <b>for</b> every car & model "), 600) << QString() << true << false;
    QTest::newRow("a line break") << QStringLiteral("خبر\nتازه") << QString() << false << false;
    QTest::newRow("short") << QStringLiteral("خبر تازه") << link << false << false;
}

void OutsideTextsTest::newsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(bool, cut);
    QFETCH(bool, beforeShown);
    QRect place;
    {
        MainWindow2 plain;
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        settle();
        place = mainWindowUi->lbl_news->geometry();
    }
    MainWindow2 window;
    auto sendNews = [&] {
        window.NewsResponse(QString(), QStringLiteral("<Title>") + title.toHtmlEscaped()
                                           + QStringLiteral("</Title><NewsURL>") + link + QStringLiteral("</NewsURL>"));
    };
    if (beforeShown)
        sendNews();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!beforeShown)
        sendNews();
    settle();
    QLabel *news = mainWindowUi->lbl_news;
    QVERIFY(news->isVisible());
    QCOMPARE(window.width(), empty.width);
    QVERIFY2(window.minimumSizeHint().width() <= empty.least, qPrintable(QString::number(window.minimumSizeHint().width())));
    QCOMPARE(news->geometry(), place);
    // What it draws fits its place, one line, and nothing lies over it.
    QVERIFY2(news->sizeHint().width() <= news->width(), qPrintable(QString::number(news->sizeHint().width())));
    QVERIFY(news->sizeHint().height() <= news->height());
    QCOMPARE(widgetsOver(&window, news), QStringList());
    if (!link.isEmpty())
        QVERIFY(news->text().contains(QStringLiteral("href=\"") + link.toHtmlEscaped() + QStringLiteral("\"")));

    const QString shown = shownText(news);
    if (!cut) {
        QCOMPARE(shown, QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QCOMPARE(shownToolTip(news), title == shown ? QString() : title);
        return;
    }
    QVERIFY(shown.endsWith(ellipsis));
    QString kept = shown.chopped(1);
    // Before the ellipsis a joining letter keeps its joined form.
    if (kept.endsWith(QChar(0x200d)))
        kept.chop(1);
    QVERIFY(!kept.isEmpty() && title.startsWith(kept));
    QCOMPARE(shownToolTip(news), title);
}

void OutsideTextsTest::newsTitleFillsItsRow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("width");
    const QString persian = repeated(QStringLiteral("بروز رسانی تازه ی نقشه ها منتشر شد "), 381);
    const QString link = QStringLiteral("http://127.0.0.1/news?id=1");
    QTest::newRow("Persian, a link") << persian << link << 0;
    QTest::newRow("Persian, no link, 1000 px") << persian << QString() << 1000;
    QTest::newRow("Latin, a link") << repeated(QStringLiteral("New maps for every car "), 381) << link << 0;
}

// A cut title fills the row the form gives the news, which spans the form's
// width as the groups below it do; its ellipsis stands at the end of its own
// reading.
void OutsideTextsTest::newsTitleFillsItsRow()
{
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(int, width);
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (width > 0)
        window.resize(width, window.height());
    window.NewsResponse(QString(), QStringLiteral("<Title>") + title.toHtmlEscaped() + QStringLiteral("</Title><NewsURL>")
                                       + link + QStringLiteral("</NewsURL>"));
    settle();
    QLabel *news = mainWindowUi->lbl_news;
    auto placeOf = [&](QWidget *widget) { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); };
    const QRect row = placeOf(news).united(placeOf(mainWindowUi->label_9));
    const QRect group = placeOf(mainWindowUi->grpCurrentVer);
    QCOMPARE(row.left(), group.left());
    QCOMPARE(row.right(), group.right());

    auto *document = news->findChild<QTextDocument *>();
    QVERIFY(document);
    const QTextBlock block = document->begin();
    QCOMPARE(block.layout()->lineCount(), 1);
    const QTextLine line = block.layout()->lineAt(0);
    // The label's width is taken up to less than a word.
    QVERIFY2(news->width() - line.naturalTextWidth() < news->fontMetrics().horizontalAdvance(QStringLiteral("نقشه ")),
             qPrintable(QStringLiteral("%1 of %2 px").arg(line.naturalTextWidth()).arg(news->width())));
    const int at = block.text().indexOf(ellipsis);
    QVERIFY(at > 0);
    const qreal atEllipsis = line.cursorToX(at);
    const qreal atStart = line.cursorToX(0);
    QVERIFY2(title.isRightToLeft() ? atEllipsis < atStart : atEllipsis > atStart,
             qPrintable(QStringLiteral("the ellipsis at %1, the title's start at %2").arg(atEllipsis).arg(atStart)));
}

void OutsideTextsTest::listEntries_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("beforeShown");
    QTest::addColumn<bool>("cut");
    const QString model = repeated(QStringLiteral("مدل ویژه ی خودرو "), 300);
    const QString label = repeated(QStringLiteral("NAVI CARD "), 300);
    QTest::newRow("car model") << "cmb_car_model" << model << false << true;
    // The toolkit sizes a list by the entries it holds when first shown.
    QTest::newRow("car model before the window is shown") << "cmb_car_model" << model << true << true;
    QTest::newRow("card label before the window is shown") << "cmb_drv" << label << true << true;
    QTest::newRow("Latin car model") << "cmb_car_model" << repeated(QStringLiteral("Special Model S7 "), 300) << false
                                     << true;
    QTest::newRow("short car model") << "cmb_car_model" << QStringLiteral("Model S7") << true << false;
    // An end of an isolate that closes nothing of the entry's own.
    QTest::newRow("car model with a stray isolate's end")
        << "cmb_car_model" << QChar(0x2069) + repeated(QStringLiteral("سلام مدل ویژه "), 300) << false << true;
}

void OutsideTextsTest::listEntries()
{
    QFETCH(QString, list);
    QFETCH(QString, entry);
    QFETCH(bool, beforeShown);
    QFETCH(bool, cut);
    MainWindow2 window;
    auto *box = window.findChild<QComboBox *>(list);
    QVERIFY(box);
    // Its text drawn as in a group the lookup has enabled.
    box->parentWidget()->setEnabled(true);
    auto fill = [&] {
        // Chosen without the lookup the drive list starts.
        const QSignalBlocker quiet(box);
        box->addItem(entry);
        box->setCurrentIndex(0);
    };
    if (beforeShown)
        fill();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!beforeShown)
        fill();
    settle();
    QCOMPARE(window.width(), empty.width);
    QVERIFY2(window.minimumSizeHint().width() <= empty.least, qPrintable(QString::number(window.minimumSizeHint().width())));
    QCOMPARE(shownToolTip(box), cut ? entry : QString());
    if (!cut)
        return;

    // Drawn as the list draws the entry cut at its field with an ellipsis.
    const QImage drawn = box->grab().toImage();
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_All;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const QString elided = box->fontMetrics().elidedText(entry, Qt::ElideRight, field.width() - 2);
    QVERIFY(elided.endsWith(ellipsis));
    // Read in the entry's own direction: a Persian one's ellipsis at its
    // left, a Latin one's at its right.
    const QString order = readsIn(drawn, field.adjusted(2, 4, -2, -4), elided, box->font(),
                                  entry.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    QVERIFY2(order.isEmpty(), qPrintable(order));
    box->setItemText(0, elided);
    QVERIFY(box->grab().toImage() == drawn);
}

void OutsideTextsTest::fieldTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("brand") << "txt_car_company" << repeated(QStringLiteral("خودروسازی "), 200) << true;
    QTest::newRow("release") << "txt_releaseDate" << repeated(QStringLiteral("Release 1400h1 "), 200) << true;
    QTest::newRow("installed version") << "txt_installed_version" << repeated(QStringLiteral("1398h1 "), 200) << true;
    QTest::newRow("short brand") << "txt_car_company" << QStringLiteral("ولمور") << false;
}

void OutsideTextsTest::fieldTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    edit->parentWidget()->setEnabled(true);
    settle();
    QCOMPARE(window.width(), empty.width);
    QVERIFY(window.minimumSizeHint().width() <= empty.least);
    QCOMPARE(shownToolTip(edit), cut ? text : QString());
}

void OutsideTextsTest::fieldsFromTheirStart_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("rest");
    QTest::newRow("brand") << "txt_car_company" << QStringLiteral("ولمور پارس") << repeated(QStringLiteral(" خودرو"), 600);
    QTest::newRow("release") << "txt_releaseDate" << QStringLiteral("Velmor") << repeated(QStringLiteral(" 1400h1"), 600);
    QTest::newRow("installed version") << "txt_installed_version" << QStringLiteral("Velmor")
                                       << repeated(QStringLiteral(" 1398h1"), 600);
}

// A long text in a read-only field is shown from its start, at the edge its
// reading starts from, not from its end.
void OutsideTextsTest::fieldsFromTheirStart()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(QString, rest);
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->parentWidget()->setEnabled(true);
    edit->setText(start + rest);
    settle();
    const QImage drawn = edit->grab().toImage();
    const QVector<bool> ink = inkProfile(drawn, edit->rect().adjusted(4, 4, -4, -4));
    const bool rightToLeft = start.isRightToLeft();
    const QVector<bool> startInk = inkOfText(start, edit->font(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    QVERIFY(ink.size() > startInk.size());
    const QVector<bool> atStart = rightToLeft ? ink.mid(ink.size() - startInk.size()) : ink.mid(0, startInk.size());
    const int differ = inkDistance(atStart, startInk);
    QVERIFY2(differ * 10 < startInk.size(),
             qPrintable(QStringLiteral("%1 of %2 columns differ from \"%3\"").arg(differ).arg(startInk.size()).arg(start)));
}

QTEST_MAIN(OutsideTextsTest)
#include "tst_outsidetexts.moc"
