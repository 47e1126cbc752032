// The window's diagnostics: F1, the hidden keys, the banner's context menu
// and copying a file into the data folder. Every URL is caught here, so no
// test starts another program.
#include "ui/mainwindow2.h"

#include "core/filedialog.h"
#include "core/messagebox.h"
#include "core/metatypes.h"
#include "core/utility.h"
#include "platform/console.h"
#include "ui/form/mainform.h"
#include "testfiles.h"
#include "ui/windowtesting.h"

#include <QMenu>
#include <QtTest>

namespace {

// The window reacts only while all three are held: hiddenKeys_data() drops each in turn and
// expects nothing to happen, while Meta on top of them changes nothing.
const Qt::KeyboardModifiers hidden = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

} // namespace

// Each slot with a _data partner runs once per row, and init() and cleanup() surround every single
// row. A test queues its answers first, drives a window of its own, then takes the recorded
// requests and compares them.
class DiagnosticsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpPicture();
    void helpPictureThatCannotOpen();
    void hiddenKeys_data();
    void hiddenKeys();
    void openingFails_data();
    void openingFails();
    void bannerMenu_data();
    void bannerMenu();
    void copyIntoDataFolder_data();
    void copyIntoDataFolder();
    void copyCancelled();
    void copyWhereOldCannotGo();

private:
    // init() assigns a fresh value to this same object, so the pointer handed to the platform
    // layer stays valid for the whole run.
    platform::FakeConsole console;
    QString dataPath;

};

void DiagnosticsTest::initTestCase()
{
    RegisterMetaTypes();
    dataPath = Utility::DataPath();
    // With an empty path the copy tests would write and delete at the root, for example
    // "/locked.txt". A failure here makes Qt Test skip all the tests.
    QVERIFY(!dataPath.isEmpty());
}

void DiagnosticsTest::init()
{
    // A console that is hidden, as at every start.
    console = platform::FakeConsole();
    platform::setConsoleForTests(&console);
    MessageBox::scriptAnswers();
    FileDialog::scriptAnswers();
}

// Runs even when a check has failed and returned early from the test, so the scripting is undone
// here and not at the end of each test.
void DiagnosticsTest::cleanup()
{
    MessageBox::stopScripting();
    FileDialog::stopScripting();
    platform::setConsoleForTests(nullptr);
}

void DiagnosticsTest::helpPicture()
{
    // The build draws help.jpg beside the programs, this test among them.
    const QString help = QCoreApplication::applicationDirPath() + "/help.jpg";
    // A missing or unreadable picture stops the test here, before the window is involved.
    QVERIFY(!QImage(help).isNull());
    // Declared before the window, so it is destroyed after it and catches URLs for the window's
    // whole life.
    UrlCatcher urls;
    MainWindow2 window;
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(help)});
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void DiagnosticsTest::helpPictureThatCannotOpen()
{
    UrlCatcher refusing(true);
    MainWindow2 window;
    // Must come before the key press. Qt Test also fails the test if the announced warning never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invokeMethod: No such method"));
    QTest::keyClick(&window, Qt::Key_F1);
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().title, QString("خطا"));
    // The trailing spaces are part of the expected text and count in the comparison.
    QCOMPARE(requests.first().text, QString("خطا در نمایش فایل     "));
}

void DiagnosticsTest::hiddenKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("effect"); // "copy", "console", "folder", "log" or ""

    QTest::newRow("o") << int(Qt::Key_O) << hidden << "o" << "copy";
    QTest::newRow("O, as Shift gives it") << int(Qt::Key_O) << hidden << "O" << "copy";
    // X11 gives a control character as the text while Control is held.
    QTest::newRow("o with a control character") << int(Qt::Key_O) << hidden << "\x0f" << "copy";
    // Control characters follow the alphabet: c is letter 3, so "\x03"; l is 12, "\x0c"; o is 15,
    // "\x0f"; p is 16, "\x10".
    QTest::newRow("c") << int(Qt::Key_C) << hidden << "\x03" << "console";
    QTest::newRow("p") << int(Qt::Key_P) << hidden << "\x10" << "folder";
    QTest::newRow("l") << int(Qt::Key_L) << hidden << "\x0c" << "log";
    // The empty text shows that the key code is enough, and the added Meta that the modifiers need
    // not match exactly.
    QTest::newRow("more modifiers") << int(Qt::Key_P) << (hidden | Qt::MetaModifier) << "" << "folder";
    QTest::newRow("no Shift") << int(Qt::Key_O) << (Qt::ControlModifier | Qt::AltModifier) << "o" << "";
    QTest::newRow("no Alt") << int(Qt::Key_P) << (Qt::ControlModifier | Qt::ShiftModifier) << "P" << "";
    QTest::newRow("no Control") << int(Qt::Key_L) << (Qt::AltModifier | Qt::ShiftModifier) << "L" << "";
    QTest::newRow("other letter") << int(Qt::Key_X) << hidden << "\x18" << "";
    // The reverse case: the text says "o" but the key is 9, so a window that went by the text
    // would fail here.
    QTest::newRow("letter text, other key") << int(Qt::Key_9) << hidden << "o" << "";
}

void DiagnosticsTest::hiddenKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, effect);

    UrlCatcher urls;
    MainWindow2 window;
    // Built by hand because keyClick() derives the text from the key, while these rows need to
    // choose the two separately.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&window, &press);

    const QList<FileDialog::Request> dialogs = FileDialog::takeRequests();
    // Every row checks all the effects, so a key that does its own job and another's fails too.
    // For "" that means no dialog, no "show" and an empty URL list.
    QCOMPARE(dialogs.size(), effect == "copy" ? 1 : 0);
    QCOMPARE(console.calls.contains("show"), effect == "console");
    QList<QUrl> expected;
    if (effect == "folder")
        expected << QUrl::fromLocalFile(dataPath);
    if (effect == "log")
        expected << QUrl::fromLocalFile(dataPath + "/log.txt");
    QCOMPARE(urls.urls, expected);
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void DiagnosticsTest::openingFails_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("data folder") << int(Qt::Key_P) << "خطا در نمایش دایرکتوری     ";
    QTest::newRow("log file") << int(Qt::Key_L) << "خطا در نمایش فایل لاگ    ";
}

void DiagnosticsTest::openingFails()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    UrlCatcher refusing(true);
    MainWindow2 window;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invokeMethod: No such method"));
    QTest::keyClick(&window, Qt::Key(key), hidden);
    const QList<MessageBox::Request> requests = MessageBox::takeRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().icon, QMessageBox::Critical);
    QCOMPARE(requests.first().title, QString("خطا"));
    QCOMPARE(requests.first().text, text);
}

void DiagnosticsTest::bannerMenu_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<bool>("menu");
    // The explicit type is needed: a bare Qt::ControlModifier is the enum, not the flags type the
    // column was declared with, and Qt Test rejects the mismatch.
    QTest::newRow("Control") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("Alt") << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("none") << Qt::KeyboardModifiers(Qt::NoModifier) << false;
    QTest::newRow("Meta alone") << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
}

void DiagnosticsTest::bannerMenu()
{
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(bool, menu);
    UrlCatcher urls;
    MainWindow2 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The modifiers held now are those of the last input event: a key is
    // pressed with them and released at the end.
    QTest::keyPress(&window, Qt::Key_A, held);
    // Checks the setup itself, so modifiers that did not register fail here and not as a puzzling
    // missing menu.
    QCOMPARE(QGuiApplication::keyboardModifiers(), held);
    // Covers every way out, including failed checks and the early return for rows without a menu.
    // It runs before the window is destroyed, because it is declared after it.
    auto release = qScopeGuard([&] { QTest::keyRelease(&window, Qt::Key_A, held); });

    emit mainWindowUi->lblBanner->customContextMenuRequested(QPoint(10, 10));
    // Looked up straight after the signal, so the window must return with the menu open, as a
    // child of the banner, and not wait for it to close.
    QMenu *shown = mainWindowUi->lblBanner->findChild<QMenu *>();
    QCOMPARE(shown != nullptr, menu);
    if (!menu)
        return;
    QTRY_VERIFY(shown->isVisible());
    QStringList texts;
    for (QAction *action : shown->actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"Show Files", "Toggle Console"}));

    // trigger() runs an action without closing the menu, so both can be tried on the same one. The
    // console starts hidden, hence "show".
    shown->actions().at(1)->trigger();
    QVERIFY(console.calls.contains("show"));
    shown->actions().at(0)->trigger();
    QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(dataPath)});
    // The menu goes once it has closed.
    QPointer<QMenu> gone(shown);
    // The deletion may come later from the event loop, so the check below keeps trying. From here
    // on only the QPointer may be used, since the plain pointer can dangle.
    shown->close();
    QTRY_VERIFY(gone.isNull());
}

void DiagnosticsTest::copyIntoDataFolder_data()
{
    QTest::addColumn<bool>("oldCopy");
    QTest::addColumn<bool>("fromDataFolder");
    QTest::newRow("new file") << false << false;
    QTest::newRow("replaces the old copy") << true << false;
    QTest::newRow("file already in the data folder") << false << true;
}

void DiagnosticsTest::copyIntoDataFolder()
{
    QFETCH(bool, oldCopy);
    QFETCH(bool, fromDataFolder);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString name = "support-file.txt";
    // In the last row source and destination are the same path.
    const QString source = fromDataFolder ? dataPath + "/" + name : scratch.filePath(name);
    const QString destination = dataPath + "/" + name;
    // Has to precede the writing of the source, which it would otherwise delete when both are the
    // same file.
    QFile::remove(destination);
    QVERIFY(writeTestFile(source, "from the user"));
    // No row sets both flags: "old" would then overwrite the source's own content.
    if (oldCopy)
        QVERIFY(writeTestFile(destination, "old"));

    MainWindow2 window;
    FileDialog::addAnswer(source);
    window.copy_file_to_data_path();

    const QList<FileDialog::Request> dialogs = FileDialog::takeRequests();
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().mode, QFileDialog::AcceptOpen);
    QCOMPARE(dialogs.first().title, QString("Copy File to Application Data Directory"));
    // "c:\" names nothing here: the dialog opens in the home folder.
    QCOMPARE(dialogs.first().folder, QDir::homePath());
    QCOMPARE(dialogs.first().nameFilters, QStringList{"all files (*.*)"});

    // When the file already lies in the data folder, clearing the destination before copying would
    // lose the only copy. Both reads guard against that.
    QCOMPARE(readTestFile(destination), QByteArray("from the user"));
    QCOMPARE(readTestFile(source), QByteArray("from the user"));
    const QList<MessageBox::Request> boxes = MessageBox::takeRequests();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, QMessageBox::Information);
    QCOMPARE(boxes.first().title, QString());
    QCOMPARE(boxes.first().text, QString("کپی انجام شد     "));
    QFile::remove(destination);
}

void DiagnosticsTest::copyCancelled()
{
    MainWindow2 window;
    // An empty answer stands for a cancelled dialog: the request is still recorded, but neither
    // success nor failure is reported.
    FileDialog::addAnswer(QString());
    window.copy_file_to_data_path();
    QCOMPARE(FileDialog::takeRequests().size(), 1);
    QVERIFY(MessageBox::takeRequests().isEmpty());
}

void DiagnosticsTest::copyWhereOldCannotGo()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString source = scratch.filePath("locked.txt");
    QVERIFY(writeTestFile(source, "new"));
    // What stands in the way cannot be deleted as a file: a folder with content.
    const QString destination = dataPath + "/locked.txt";
    QVERIFY(QDir().mkpath(destination + "/inside"));

    MainWindow2 window;
    FileDialog::addAnswer(source);
    window.copy_file_to_data_path();
    const QList<MessageBox::Request> boxes = MessageBox::takeRequests();
    // Exactly one box: after the error no success message may follow.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QString("خطا در پاک کردن فایل در پوشه ی دیتا     "));
    // The content has to survive, which rules out a recursive delete by the window.
    QVERIFY(QFileInfo(destination + "/inside").isDir());
    // The data folder lies outside the temporary one, so nothing else would remove this.
    QVERIFY(QDir(destination).removeRecursively());
}

// The class with Q_OBJECT sits in a source file, so its moc output has to be included after it.
QTEST_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
