// The program's message dialog shows each of its subjects and messages
// whole: every Persian text written in the program's sources, as subject and
// as message, with the buttons of a notice and of a question, and as a
// result with its tracking text and support sentence. Grabbed offscreen with
// the installed fonts: no line is wider than its label, no text pixel
// touches a label's edge (which is where a clipped glyph ends), the message
// stays above the separator line, and the dialog stays on the screen; the
// support sentence's web address stays on one line at every width.
#include "ui/mainwindow2.h"

#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/programarguments.h"
#include "operations/memoryupdater.h"
#include "ui/handlers/handlertypes.h"
#include "ui/handlers/operationresult.h"
#include "ui/yesnodialog.h"
#include "ui/windowtesting.h"

#include <QDirIterator>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTextLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The string literals of a C++ source, adjacent ones joined as the compiler
// joins them, escapes read; comments and character literals skipped.
QStringList stringLiterals(const QString &source)
{
    QStringList literals;
    QString current;
    bool open = false; // current holds literals that more may join
    const int n = source.size();
    int i = 0;
    auto flush = [&] {
        if (open)
            literals << current;
        current.clear();
        open = false;
    };
    while (i < n) {
        const QChar c = source.at(i);
        if (c == '/' && i + 1 < n && source.at(i + 1) == '/') {
            while (i < n && source.at(i) != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && source.at(i + 1) == '*') {
            const int end = source.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == '\'') {
            for (++i; i < n && source.at(i) != '\''; ++i)
                if (source.at(i) == '\\')
                    ++i;
            ++i;
            flush();
        } else if (c == '"') {
            for (++i; i < n && source.at(i) != '"'; ++i) {
                QChar ch = source.at(i);
                if (ch == '\\' && i + 1 < n) {
                    const QChar escaped = source.at(++i);
                    ch = escaped == 'n' ? QChar('\n') : escaped == 'r' ? QChar('\r') : escaped == 't' ? QChar('\t') : escaped;
                }
                current += ch;
            }
            ++i;
            open = true;
        } else {
            if (!c.isSpace())
                flush();
            ++i;
        }
    }
    flush();
    return literals;
}

// Every literal with a Persian letter in the program's sources (not its
// tests, stand-ins or bench), each once.
QStringList programTexts()
{
    QStringList texts;
    for (const char *folder : {"app", "cards", "core", "operations", "platform", "service", "ui"}) {
        QDirIterator it(QStringLiteral(VELMOR_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QString &literal : stringLiterals(QString::fromUtf8(file.readAll())))
                if (hasLetterOf(literal, QChar::Script_Arabic) && !texts.contains(literal))
                    texts << literal;
        }
    }
    return texts;
}

bool isInk(QRgb pixel, QRgb background)
{
    return qAbs(qGray(pixel) - qGray(background)) > 40;
}

// What is cut of one label of the shown dialog, "" when it is whole.
QString labelProblems(QDialog *dialog, const QImage &shot, const char *name)
{
    const auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    if (!label || !label->isVisible())
        return QStringLiteral("%1 not shown").arg(QLatin1String(name));
    QStringList problems;
    const QString text = label->text();
    const int margin = label->margin();
    const QRect contents = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // Laid out as the label lays out a wrapped plain text.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, contents.width(), 100000),
                                                           Qt::TextWordWrap | (int(label->alignment()) & ~int(Qt::AlignVertical_Mask)), text);
    if (needed.width() > contents.width())
        problems << QStringLiteral("a line %1 px wide in %2 px").arg(needed.width()).arg(contents.width());
    if (needed.height() > contents.height())
        problems << QStringLiteral("lines %1 px high in %2 px").arg(needed.height()).arg(contents.height());

    const QRect area(label->mapTo(dialog, QPoint(0, 0)), label->size());
    if (!shot.rect().contains(area)) {
        problems << QStringLiteral("outside the dialog");
    } else {
        const QImage part = shot.copy(area);
        // The margin is free of text: its outer corner shows the background.
        const QRgb background = part.pixel(0, 0);
        int ink = 0;
        int edgeInk = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                if (!isInk(part.pixel(x, y), background))
                    continue;
                ++ink;
                edgeInk += x == 0 || y == 0 || x == part.width() - 1 || y == part.height() - 1;
            }
        if (ink == 0)
            problems << QStringLiteral("no text drawn");
        if (edgeInk > 0)
            problems << QStringLiteral("%1 text pixels on the edge").arg(edgeInk);
    }
    return problems.isEmpty() ? QString()
                              : QStringLiteral("%1: %2").arg(QLatin1String(name), problems.join(QLatin1String(", ")));
}

// Shows the dialog as exec would and says what is cut of its texts.
QString problemsOf(QDialog *dialog)
{
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        return QStringLiteral("not exposed");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage shot = dialog->grab().toImage();
    QStringList problems;
    for (const char *name : {"lblSubject", "lblMessage"}) {
        const QString problem = labelProblems(dialog, shot, name);
        if (!problem.isEmpty())
            problems << problem;
    }
    const QRect subject = dialog->findChild<QLabel *>(QStringLiteral("lblSubject"))->geometry();
    const QRect message = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->geometry();
    const QRect line = dialog->findChild<QFrame *>(QStringLiteral("line"))->geometry();
    if (subject.intersects(message))
        problems << QStringLiteral("subject over the message");
    if (message.bottom() >= line.top())
        problems << QStringLiteral("message over the separator");
    const QRect screen = dialog->screen()->availableGeometry();
    if (dialog->width() > screen.width() || dialog->height() > screen.height())
        problems << QStringLiteral("%1x%2 larger than the screen").arg(dialog->width()).arg(dialog->height());
    dialog->hide();
    return problems.join(QLatin1String("; "));
}

const QString shortText = QStringLiteral("پیام");

// A word-wrapped plain label's text laid out as the label lays it out.
std::unique_ptr<QTextLayout> laidOut(const QLabel *label)
{
    const int margin = label->margin();
    const QRect contents = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    QString text = label->text();
    // As a label's painter reads a line feed.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
        line.setLineWidth(contents.width());
    layout->endLayout();
    return layout;
}

// The lines a word-wrapped plain label lays its text out in: for each
// position of the text, the number of its line.
QList<int> lineOfEachPosition(const QLabel *label)
{
    const std::unique_ptr<QTextLayout> layout = laidOut(label);
    QList<int> lines;
    for (int i = 0; i < layout->text().size(); ++i)
        lines << layout->lineForTextPosition(i).lineNumber();
    return lines;
}

// Where the characters of what that reads as text stand in text: the
// invisible marks of direction and joining left out.
QString withoutMarks(const QString &text, QList<int> *positions)
{
    QString seen;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Format)
            continue;
        seen += text.at(i);
        positions->append(i);
    }
    return seen;
}

// Shows result as the window does and hands its message label to look at
// every width of its dialog from its narrowest on, 400 px further in steps
// of 8; "" once that is done, else why not.
QString atEveryWidth(OperationResult *result, const std::function<void(QLabel *, int)> &look)
{
    MainWindow2 window;
    QString problems = QStringLiteral("no result dialog");
    MessageBox::scriptAnswers();
    MessageBox::addDialogAnswer([&](QDialog *dialog) {
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            return 0;
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
        const int narrowest = dialog->minimumWidth();
        for (int width = narrowest; width < narrowest + 400; width += 8) {
            dialog->resize(width, dialog->height());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            look(label, dialog->width());
        }
        problems.clear();
        return 0;
    });
    window.OnProcessFinished3(nullptr, result);
    QCoreApplication::sendPostedEvents();
    return problems;
}

} // namespace

class MessageTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shownWhole_data();
    void shownWhole();
    void resultShownWhole_data();
    void resultShownWhole();
    void tallMessageWidensTheDialog();
    void supportAddressOnOneLine_data();
    void supportAddressOnOneLine();
    void pathsBrokenOnlyAfterSlashes_data();
    void pathsBrokenOnlyAfterSlashes();
};

void MessageTextsTest::initTestCase()
{
    RegisterMetaTypes();
    RegisterHandlerTypes();
    // A site of a realistic length in the support sentence.
    qputenv("VELMOR_WEBSITE_URL", "https://updates.velmor-navigation.example:8443");
    setProgramArgumentsForTests({"velmor", "debug"});
}

void MessageTextsTest::cleanup()
{
    MessageBox::stopScripting();
}

void MessageTextsTest::shownWhole_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("buttons");
    const QStringList notice{QStringLiteral("تایید")};
    const QStringList question{QStringLiteral("بله"), QStringLiteral("خیر"), QStringLiteral("لغو عملیات")};
    const QStringList texts = programTexts();
    // The scan found the program's texts, the dialog's own among them.
    QVERIFY(texts.size() > 100);
    QVERIFY(texts.contains(QStringLiteral("آیا تمایل به ساخت نسخه پشتیبان از مموری کارت را دارید؟")));
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        QTest::addRow("%d subject", i) << text << shortText << notice;
        QTest::addRow("%d message", i) << shortText << text << notice;
        QTest::addRow("%d question", i) << text << text << question;
    }
}

void MessageTextsTest::shownWhole()
{
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(QStringList, buttons);
    YesNoDialog dialog;
    dialog.setWindowTitle(QStringLiteral("پیام"));
    dialog.setSubject(subject);
    dialog.setMessage(message);
    dialog.setIcon(QMessageBox::Question);
    for (const QString &button : buttons)
        dialog.addButton(button, QDialogButtonBox::AcceptRole);
    QString problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems + "\n" + subject + "\n" + message));
    // Made as narrow and low as the user may make it, more lines wrap.
    dialog.resize(dialog.minimumSize());
    problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable("narrowed: " + problems + "\n" + subject + "\n" + message));
}

void MessageTextsTest::resultShownWhole_data()
{
    QTest::addColumn<QString>("text");
    const QStringList texts = programTexts();
    for (int i = 0; i < texts.size(); ++i)
        QTest::addRow("%d", i) << texts.at(i);
}

// A result's dialog as the window builds it: the message followed by the
// tracking text and the support sentence.
void MessageTextsTest::resultShownWhole()
{
    QFETCH(QString, text);
    MainWindow2 window;
    QString problems = QStringLiteral("no result dialog");
    QString shownMessage;
    MessageBox::scriptAnswers();
    MessageBox::addDialogAnswer([&](QDialog *dialog) {
        shownMessage = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
        problems = problemsOf(dialog);
        return 0;
    });
    auto *result = new OperationResult;
    result->Subject = text;
    result->Message = text;
    result->Severity = OperationResult::Error;
    result->TrackingId = 4294967295u;
    window.OnProcessFinished3(nullptr, result);
    QCoreApplication::sendPostedEvents();
    QVERIFY2(problems.isEmpty(), qPrintable(problems + "\n" + shownMessage));
    QVERIFY(shownMessage.contains(QStringLiteral("4294967295")));
}

// A message too long for the screen at the dialog's usual width makes it
// wider, not taller than the screen.
void MessageTextsTest::tallMessageWidensTheDialog()
{
    YesNoDialog dialog;
    const QRect screen = dialog.screen()->availableGeometry();
    const QString sentence = QStringLiteral("لطفا مموری کارت را از سیستم جدا کرده و سپس دوباره وصل نمایید. ");
    const QFontMetrics metrics(dialog.findChild<QLabel *>(QStringLiteral("lblMessage"))->font());
    QString message;
    while (metrics.boundingRect(QRect(0, 0, dialog.minimumWidth(), 100000), Qt::TextWordWrap, message).height()
           < screen.height() * 4 / 5)
        message += sentence;
    dialog.setSubject(QStringLiteral("خطا در اماده سازی مموری کارت"));
    dialog.setMessage(message);
    dialog.setIcon(QMessageBox::Critical);
    dialog.addButton(QStringLiteral("تایید"), QDialogButtonBox::AcceptRole);
    const QString problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY(dialog.width() > dialog.minimumWidth());
}

void MessageTextsTest::supportAddressOnOneLine_data()
{
    QTest::addColumn<QString>("site");
    // The stand-in service's address, as a run of the demo names it.
    QTest::newRow("loopback") << "http://127.0.0.1:37905";
    QTest::newRow("named") << "https://updates.velmor-navigation.example:8443";
}

// A short result (a failed restore) makes a narrow dialog: at every width
// from its narrowest on, the site's address in its support sentence stays
// on one line, where the bare address would break at some of them; and the
// marks that hold it together add nothing to what is drawn.
void MessageTextsTest::supportAddressOnOneLine()
{
    QFETCH(QString, site);
    const QByteArray kept = qgetenv("VELMOR_WEBSITE_URL");
    qputenv("VELMOR_WEBSITE_URL", site.toUtf8());
    QStringList broken;
    int bareBreaks = 0;
    QString shown;
    QString bare;
    QList<int> positions;
    int at = -1;
    int drawn = -1;
    auto *result = new OperationResult;
    result->Subject = QStringLiteral("خطا در بازیابی");
    result->Message = QStringLiteral("بازیابی انجام نشد");
    result->Severity = OperationResult::Error;
    result->TrackingId = 1234;
    const QString problems = atEveryWidth(result, [&](QLabel *label, int width) {
        if (shown.isEmpty()) {
            shown = label->text();
            bare = withoutMarks(shown, &positions);
            at = bare.indexOf(site);
        }
        if (at < 0)
            return;
        const int first = positions.at(at);
        const int last = positions.at(at + site.size() - 1);
        drawn = label->fontMetrics().horizontalAdvance(shown.mid(first, last - first + 1))
                - label->fontMetrics().horizontalAdvance(site);
        const QList<int> lines = lineOfEachPosition(label);
        if (lines.at(first) != lines.at(last))
            broken << QStringLiteral("%1 px").arg(width);
        label->setText(bare);
        const QList<int> bareLines = lineOfEachPosition(label);
        bareBreaks += bareLines.at(at) != bareLines.at(at + site.size() - 1);
        label->setText(shown);
    });
    qputenv("VELMOR_WEBSITE_URL", kept);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY2(at >= 0, qPrintable(QStringLiteral("no address in ") + shown));
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("broken at ") + broken.join(QStringLiteral(", "))));
    QVERIFY(bareBreaks > 0);
    QCOMPARE(drawn, 0);
}

void MessageTextsTest::pathsBrokenOnlyAfterSlashes_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("archive");  // of the kept files
    QTest::newRow("a backup named with hyphens")
        << "/home/owner/Navi - 2024/card-before-update-first.7z" << "";
    QTest::newRow("the kept files' archive")
        << "" << "/home/owner/.local/share/VelmorUpdater/licensebackup/2024-3-7 9-5-2.7z";
    QTest::newRow("numbers with dots") << "/media/owner/1.2/.34/5.6/1.5.7z" << "";
    QTest::newRow("both") << "/home/owner/پشتیبان ۱۴۰۲ ۰۵/Navi - 2024 - before-update.7z"
                          << "/home/owner/.local/share/VelmorUpdater/licensebackup/2024-12-17 4-47-14.7z";
}

// A result that names the backup to restore and the kept files' archive,
// as the update writes it: at every width of its dialog from its narrowest
// on, each path reads folder after folder, its lines broken only after one
// of its "/", never inside a folder's or the file's name.
void MessageTextsTest::pathsBrokenOnlyAfterSlashes()
{
    QFETCH(QString, backup);
    QFETCH(QString, archive);
    auto *result = new OperationResult;
    result->Subject = QStringLiteral("خطا در بروز رسانی");
    result->Message = backup.isEmpty() ? MemoryUpdater::KeptFilesLine(archive)
                                       : MemoryUpdater::TouchedCardAdvice(backup, archive);
    result->Severity = OperationResult::Error;
    result->TrackingId = 1234;
    QStringList broken;
    int paths = 0;
    const QString problems = atEveryWidth(result, [&](QLabel *label, int width) {
        const QString shown = label->text();
        const QList<int> lines = lineOfEachPosition(label);
        // Each read folder after folder on each of its lines, from its isolate on.
        const std::unique_ptr<QTextLayout> layout = laidOut(label);
        int from = 0;
        for (const QString &path : {backup, archive}) {
            if (path.isEmpty())
                continue;
            from = shown.indexOf(QStringLiteral("\u2066/"), from) + 1;
            const QString order = pathReadingProblem(*layout, layout->text(), from, path);
            if (!order.isEmpty())
                broken << QStringLiteral("%1 px: %2").arg(width).arg(order);
        }
        // Each path's isolate, from its LEFT-TO-RIGHT ISOLATE on.
        paths = 0;
        for (int at = shown.indexOf(QStringLiteral("\u2066/")); at >= 0; at = shown.indexOf(QStringLiteral("\u2066/"), at + 1)) {
            ++paths;
            int previous = -1;  // the last character drawn
            for (int i = at, depth = 0; i < shown.size(); ++i) {
                const ushort c = shown.at(i).unicode();
                depth += c >= 0x2066 && c <= 0x2068 ? 1 : c == 0x2069 ? -1 : 0;
                if (depth == 0)
                    break;
                if (shown.at(i).category() == QChar::Other_Format)
                    continue;
                // Not after the path's first "/" either, which would stand
                // alone at its line's end.
                if (previous >= 0 && lines.at(i) != lines.at(previous)
                    && (shown.at(previous) != QLatin1Char('/') || previous == at + 1))
                    broken << QStringLiteral("%1 px: \"%2\" / \"%3\"").arg(width).arg(shown.mid(at, i - at), shown.mid(i));
                previous = i;
            }
        }
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QCOMPARE(paths, int(!backup.isEmpty()) + int(!archive.isEmpty()));
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

QTEST_MAIN(MessageTextsTest)
#include "tst_messagetexts.moc"
