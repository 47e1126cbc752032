// What the user sees of the Persian interface: the main window grabbed
// offscreen draws its texts with real glyphs of the installed fonts, not
// boxes, the help line written on a left-to-right base reads in its order,
// the form's tool tips read right to left, and drive paths inside
// right-to-left text keep their reading order.
#include "ui/mainwindow2.h"

#include "cards/drivelister.h"
#include "core/metatypes.h"
#include "platform/driveroot.h"
#include "ui/form/mainform.h"
#include "ui/interfacelanguage.h"
#include "ui/windowtesting.h"

#include <QAbstractButton>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>

namespace {

// The glyph runs the text is laid out in with the font, fallbacks included.
QList<QGlyphRun> glyphRuns(const QString &text, const QFont &font, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    return layout.glyphRuns();
}

// The x of the cursor before each character of text[from, to), in order.
QList<qreal> cursorXs(const QString &text, int from, int to)
{
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans")));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    QList<qreal> xs;
    for (int i = from; i < to; ++i)
        xs << line.cursorToX(i);
    return xs;
}

bool increasing(const QList<qreal> &xs)
{
    for (int i = 1; i < xs.size(); ++i)
        if (!(xs.at(i) > xs.at(i - 1)))
            return false;
    return true;
}

} // namespace

class RenderingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void persianTextsHaveGlyphs();
    void helpLineReadsInOrder();
    void formToolTipsReadRightToLeft();
    void drivePathsKeepTheirOrder_data();
    void drivePathsKeepTheirOrder();
};

void RenderingTest::initTestCase()
{
    RegisterMetaTypes();
    // As the program shows it: the Persian interface.
    interfacelanguage::apply();
}

void RenderingTest::persianTextsHaveGlyphs()
{
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());

    struct Text {
        QWidget *widget;
        QString text;
    };
    QList<Text> texts;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        QTextDocument document;
        document.setHtml(label->text());
        texts.append({label, Qt::mightBeRichText(label->text()) ? document.toPlainText() : label->text()});
    }
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
        texts.append({button, button->text()});
    for (QGroupBox *group : window.findChildren<QGroupBox *>())
        texts.append({group, group->title()});

    QSet<QString> families;
    int checked = 0;
    for (const Text &entry : texts) {
        if (!hasLetterOf(entry.text, QChar::Script_Arabic) || !entry.widget->isVisibleTo(&window))
            continue;
        ++checked;
        // Every character has a glyph of some installed font: none is drawn
        // as the font's box for a missing character (glyph 0).
        const QList<QGlyphRun> runs = glyphRuns(entry.text, entry.widget->font(), Qt::RightToLeft);
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            // Without a font at all, the text is drawn by a box engine of no
            // family.
            QVERIFY2(run.rawFont().isValid() && !run.rawFont().familyName().isEmpty(),
                     qPrintable(entry.widget->objectName()));
            families.insert(run.rawFont().familyName());
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0, qPrintable(entry.widget->objectName() + ": " + entry.text));
        }
        // And the grabbed window has ink where the text stands.
        const QRect area(entry.widget->mapTo(&window, QPoint(0, 0)), entry.widget->size());
        const QImage part = shot.copy(area);
        const QRgb background = part.pixel(0, 0);
        int ink = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                if (qAbs(qGray(part.pixel(x, y)) - qGray(background)) > 40)
                    ++ink;
        QVERIFY2(ink > 20, qPrintable(entry.widget->objectName()));
    }
    QVERIFY(checked >= 10);
    // The Arabic script comes from the fonts the scripts install.
    QVERIFY2(families.contains(QStringLiteral("Noto Sans Arabic UI")) || families.contains(QStringLiteral("DejaVu Sans")),
             qPrintable(QStringList(families.values()).join(", ")));
}

// The help line's words stand in an order that reads right only on a
// left-to-right base: the right-to-left window shows them so, and a reader
// takes, from the right, "لطفا برای مشاهده ی راهنما کلید F1 را فشار دهید".
void RenderingTest::helpLineReadsInOrder()
{
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The text as the label itself lays it out.
    auto *document = mainWindowUi->label_4->findChild<QTextDocument *>();
    QVERIFY(document);
    const QTextBlock block = document->begin();
    QCOMPARE(block.layout()->lineCount(), 1);
    const QTextLine line = block.layout()->lineAt(0);
    const QString text = block.text();
    QList<qreal> xs;
    for (const QString &word : {QStringLiteral("لطفا"), QStringLiteral("مشاهده"), QStringLiteral("راهنما"),
                                QStringLiteral("کلید"), QStringLiteral("F1"), QStringLiteral("فشار"),
                                QStringLiteral("دهید")}) {
        const int at = text.indexOf(word);
        QVERIFY2(at >= 0, qPrintable(word));
        // Inside the word, away from the edges where its run meets the next.
        xs << line.cursorToX(at + word.size() / 2);
    }
    for (int i = 1; i < xs.size(); ++i)
        QVERIFY2(xs.at(i) < xs.at(i - 1), qPrintable(QStringLiteral("word %1 at %2, the one before at %3")
                                                         .arg(i)
                                                         .arg(xs.at(i))
                                                         .arg(xs.at(i - 1))));
}

// The form's tool tips are pages whose <html> would lay every paragraph out
// left to right: as the tip shows them, each paragraph's words stand from
// the right, and the start box's sentence ends with its period at the left
// end of its last line.
void RenderingTest::formToolTipsReadRightToLeft()
{
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int tips = 0;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!Qt::mightBeRichText(widget->toolTip()) || !widget->isVisibleTo(&window))
            continue;
        ++tips;
        QLabel *tip = shownTip(widget, widget->rect().center());
        QVERIFY2(tip, qPrintable(widget->objectName()));
        auto *document = tip->findChild<QTextDocument *>();
        QVERIFY(document);
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            QTextLayout *layout = block.layout();
            // Each word's middle, word after word: on one line, each stands
            // left of the one before.
            int from = 0;
            qreal previousX = 0;
            int previousLine = -1;
            for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const int at = text.indexOf(word, from);
                from = at + word.size();
                if (!hasLetterOf(word, QChar::Script_Arabic))
                    continue;
                const int middle = at + word.size() / 2;
                const QTextLine line = layout->lineForTextPosition(middle);
                const qreal x = line.cursorToX(middle);
                if (line.lineNumber() == previousLine)
                    QVERIFY2(x < previousX, qPrintable(widget->objectName() + QStringLiteral(": ") + word));
                previousLine = line.lineNumber();
                previousX = x;
            }
            const int period = text.lastIndexOf(QLatin1Char('.'));
            if (widget != mainWindowUi->chk_loadOnStartup || period < 0)
                continue;
            const QTextLine last = layout->lineForTextPosition(period);
            QVERIFY(last.cursorToX(period) < last.cursorToX(last.textStart()));
        }
    }
    // The start box, the drive label, the version label and the scan button.
    QCOMPARE(tips, 4);
}

void RenderingTest::drivePathsKeepTheirOrder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // What the program writes after a label, read as written after it.
    QTest::addColumn<QString>("words");
    QTest::newRow("Latin names") << QStringLiteral("/media/user/NO NAME/") << Qt::RightToLeft << QString();
    QTest::newRow("a Persian folder") << QStringLiteral("/media/owner/کارت/") << Qt::RightToLeft << QString();
    QTest::newRow("Persian folders, one after another")
        << QStringLiteral("/home/owner/اسناد/پشتیبان/نسخه ۱.7z") << Qt::RightToLeft << QString();
    QTest::newRow("a stray isolate's end in a name") << QStringLiteral("/media/owner/\u2069کارت/") << Qt::RightToLeft
                                                      << QString();
    // A name that leaves a direction control open: it ends at the name's
    // "/", whatever the base the path is drawn on (a message's, a popup's).
    const struct {
        const char *name;
        QString path;
    } open[] = {
        {"an embedding", QStringLiteral("/a\u202b/b")},
        {"an override", QStringLiteral("/media/owner/\u202eNAVI/کارت/")},
        {"an isolate", QStringLiteral("/media/\u2067کارت/NAVI/")},
        {"a first-strong isolate", QStringLiteral("/media/\u2068کارت/NAVI/")},
        // A drive's entry: the folder and the card's label each leave one.
        {"a drive entry's folder and label", DriveLister::DriveLabel(QStringLiteral("/media/owner/\u202bNAVI/"),
                                                                     QStringLiteral("\u202bNAVI"), false)},
    };
    for (const auto &row : open)
        for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight})
            QTest::addRow("%s left open, %s base", row.name, direction == Qt::RightToLeft ? "right-to-left" : "left-to-right")
                << row.path << direction << QString();
    // A card's label holding a "/" (udev's "\x2f"): a letter of the label,
    // not a folder's end, so the label's isolate and the override in it end
    // with the label, before the program's words.
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight})
        QTest::addRow("a label holding a \"/\", %s base", direction == Qt::RightToLeft ? "right-to-left" : "left-to-right")
            << DriveLister::DriveLabel(QStringLiteral("/media/owner/NAVI/"), QStringLiteral("\u2066a/\u202eb\u2069"), true)
            << direction << QStringLiteral(") (Write Protected)");
}

// Isolated, a path reads left to right from its first "/" to its end,
// folder after folder, whatever script each name is in and whatever
// direction control a name leaves open: every "/" right of the one before
// it, every name's letters between its two.
void RenderingTest::drivePathsKeepTheirOrder()
{
    QFETCH(QString, path);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, words);
    const QString before = QStringLiteral("آیا تمایل به ساخت نسخه ی پشتیبان از مسیر ");
    const QString after = QStringLiteral(" را دارید؟");
    const QString isolated = before + platform::isolatedLeftToRight(path) + after;
    QTextLayout layout(isolated, QFont(QStringLiteral("DejaVu Sans")));
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QString problem = pathReadingProblem(layout, isolated, before.size() + 1, path);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (!words.isEmpty()) {
        // Each of the words' characters right of all that comes before it.
        const QTextLine line = layout.lineAt(0);
        const auto edges = [&](int at) {
            int position = at;
            const qreal leading = line.cursorToX(&position, QTextLine::Leading);
            position = at;
            const qreal trailing = line.cursorToX(&position, QTextLine::Trailing);
            return qMakePair(qMin(leading, trailing), qMax(leading, trailing));
        };
        const int from = isolated.lastIndexOf(words);
        QVERIFY(from > before.size());
        qreal right = -1e9;
        for (int i = before.size(); i < from + words.size(); ++i) {
            if (isolated.at(i).category() == QChar::Other_Format)
                continue;
            const QPair<qreal, qreal> x = edges(i);
            QVERIFY2(i < from || x.first >= right - 0.5,
                     qPrintable(QStringLiteral("\"%1\" of \"%2\" at %3, left of what comes before it at %4")
                                    .arg(isolated.at(i)).arg(words).arg(x.first).arg(right)));
            right = qMax(right, x.second);
        }
    }

    // Bare, its leading and trailing slashes take the paragraph's direction
    // and move to the wrong ends: the reason for the isolates.
    const bool controls = std::any_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Format; });
    if (direction == Qt::RightToLeft && !controls && !path.isRightToLeft() && !hasLetterOf(path, QChar::Script_Arabic)) {
        const QString bare = before + path + after;
        QVERIFY(!increasing(cursorXs(bare, before.size(), before.size() + path.size())));
    }
}

QTEST_MAIN(RenderingTest)
#include "tst_rendering.moc"
