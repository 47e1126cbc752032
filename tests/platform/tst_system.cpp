// System information, console state, autostart entries.
#include "platform/autostart.h"
#include "platform/console.h"
#include "platform/sysinfo.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;

// The slots change process-wide state (environment variables and the console in use) and put it
// back before they end, because all of them run in one process. Files are written only below
// temporary folders.
class TestSystem : public QObject {
    Q_OBJECT

private slots:
    void windowsVersion_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("warns");
        // A null array, unlike an empty one, tells the test to unset the variable; the version is
        // then the default 0x00c0.
        QTest::newRow("unset") << QByteArray() << 0x00c0 << false;
        QTest::newRow("hex") << QByteArray("0x0030") << 0x0030 << false;
        QTest::newRow("upper-case hex prefix") << QByteArray("0X90") << 0x0090 << false;
        QTest::newRow("decimal") << QByteArray("128") << 0x0080 << false;
        // Read as octal, "048" would be invalid because of the 8; here it gives plain 48.
        QTest::newRow("leading zero is decimal") << QByteArray("048") << 48 << false;
        QTest::newRow("blanks") << QByteArray(" 0x20 ") << 0x0020 << false;
        // Unusable text gives the default as well, but with a warning, so that a mistyped setting
        // does not pass unnoticed.
        QTest::newRow("not a number") << QByteArray("xp") << 0x00c0 << true;
        QTest::newRow("negative") << QByteArray("-1") << 0x00c0 << true;
    }

    void windowsVersion()
    {
        QFETCH(QByteArray, env);
        QFETCH(int, version);
        QFETCH(bool, warns);
        if (env.isNull())
            qunsetenv("VELMOR_WINDOWS_VERSION");
        else
            qputenv("VELMOR_WINDOWS_VERSION", env);
        // The expectation must be set before the call. The test fails if the warning does not
        // come.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("VELMOR_WINDOWS_VERSION"));
        QCOMPARE(platform::windowsVersion(), version);
        qunsetenv("VELMOR_WINDOWS_VERSION");
    }

    void machineIdFormat_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("id");
        // The newline is dropped, the letters turn to lower case and the 32 digits are split
        // 8-4-4-4-12.
        QTest::newRow("machine-id file") << QByteArray("0123456789abcdef0123456789ABCDEF\n")
                                         << "01234567-89ab-cdef-0123-456789abcdef";
        QTest::newRow("too short") << QByteArray("0123456789abcdef") << "";
        // The length is right at 32; only the final g spoils it.
        QTest::newRow("not hex") << QByteArray("0123456789abcdef0123456789abcdeg") << "";
        QTest::newRow("already dashed") << QByteArray("01234567-89ab-cdef-0123-456789abcdef") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void machineIdFormat()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, id);
        QCOMPARE(formatMachineId(raw), id);
    }

    void machineIdFallback()
    {
        QTemporaryDir tmp;
        const QString bad = tmp.filePath("bad"), good = tmp.filePath("good");
        QFile b(bad), g(good);
        QVERIFY(b.open(QIODevice::WriteOnly) && g.open(QIODevice::WriteOnly));
        // A file that can be read but holds no id must be passed over just like a missing one.
        b.write("uninitialized\n");
        g.write("fedcba9876543210fedcba9876543210\n");
        // Both are closed so that their text is on disk before machineIdFromFiles opens them.
        b.close();
        g.close();
        const QString expected = "fedcba98-7654-3210-fedc-ba9876543210";
        QCOMPARE(machineIdFromFiles({tmp.filePath("missing"), good}), expected);
        QCOMPARE(machineIdFromFiles({bad, good}), expected);
        // With no usable file left the answer is empty, not the text of the bad one.
        QCOMPARE(machineIdFromFiles({bad, tmp.filePath("missing")}), QString());

        // This machine's id, when it has one, is in the same form.
        const QString id = machineIdText();
        // A machine without an id is allowed, so the test also passes where none is set up.
        QVERIFY2(id.isEmpty() || QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$").match(id).hasMatch(),
                 qPrintable(id));
    }

    void stack()
    {
        const QVector<void *> frames = captureStack(64);
        QVERIFY(!frames.isEmpty());
        QVERIFY(frames.size() <= 64);
        // The argument is an upper bound on the frames, not a promised count.
        QVERIFY(captureStack(2).size() <= 2);
        QCOMPARE(stackTrace().size() > 0, true);
    }

    void console()
    {
        LinuxConsole linux;
        QVERIFY(!linux.exists());
        QVERIFY(!linux.isVisible());
        // Hiding a console that does not exist must not create one.
        linux.hide();
        QVERIFY(!linux.exists());
        // Showing creates the console if needed, without a create() call first.
        linux.show();
        QVERIFY(linux.exists() && linux.isVisible());
        linux.setTitle("MachineID: {x}");
        QCOMPARE(linux.title(), QStringLiteral("MachineID: {x}"));
        // Hiding keeps the console in existence; only its visibility goes.
        linux.hide();
        QVERIFY(linux.exists() && !linux.isVisible());

        // Control characters of a title never reach the terminal.
        QCOMPARE(LinuxConsole::titleSequence(QStringLiteral("a\033]2;b\x07" "c")),
                 QByteArray("\033]0;a]2;bc\007"));

        FakeConsole fake;
        // From here platform::console() returns the fake, which records each call in order.
        setConsoleForTests(&fake);
        platform::console().create();
        platform::console().show();
        platform::console().setTitle("t");
        platform::console().hide();
        QCOMPARE(fake.calls, (QStringList{"create", "show", "setTitle:t", "hide"}));
        QVERIFY(fake.exists() && !fake.isVisible());
        // Null restores the usual console. This has to happen before fake goes out of scope, or
        // platform::console() would refer to a destroyed object.
        setConsoleForTests(nullptr);
        QVERIFY(&platform::console() != &fake);
    }

    void autostartFolder()
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/x/config");
        QCOMPARE(platform::autostartFolder(), QStringLiteral("/x/config/autostart"));
        // A relative value is ignored as if unset, so the folder never depends on the working
        // folder.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(platform::autostartFolder(), QDir::homePath() + "/.config/autostart");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(platform::autostartFolder(), QDir::homePath() + "/.config/autostart");
        // No home folder: no autostart folder, rather than one below "/".
        const QByteArray savedHome = qgetenv("HOME");
        // QDir::homePath() falls back to the root folder when HOME is unset, so the function
        // cannot rely on it alone here.
        qunsetenv("HOME");
        QCOMPARE(platform::autostartFolder(), QString());
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void execLine_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "/opt/velmor/updater" << QStringList{"resident"}
                               << "/opt/velmor/updater resident";
        QTest::newRow("blank in path") << "/home/u/.local/share/Velmor Updater/startup/updater"
                                       << QStringList{"resident"}
                                       << "\"/home/u/.local/share/Velmor Updater/startup/updater\" resident";
        // Two layers of escaping apply. Quoting turns $ into \$, then the entry's string rule
        // doubles the backslash, so the file holds "x\\$y"; a quote likewise becomes \\".
        QTest::newRow("dollar and quote") << "/a" << QStringList{"x$y", "say \"hi\""}
                                          << "/a \"x\\\\$y\" \"say \\\\\"hi\\\\\"\"";
        // The same two layers double the backslash twice: one becomes two, then four.
        QTest::newRow("backslash takes four") << "/a" << QStringList{"C:\\b"} << "/a \"C:\\\\\\\\b\"";
        // A single percent sign would start a field code such as %f, which a launcher replaces.
        // Doubling keeps it literal and needs no quotes.
        QTest::newRow("percent doubled") << "/a" << QStringList{"50%", "%f"} << "/a 50%% %%f";
        // Without the quotes the argument would vanish from the line.
        QTest::newRow("empty argument kept") << "/a" << QStringList{""} << "/a \"\"";
        // The file gets a backslash and an n, since a key's value must stay on one line. This
        // backslash comes from the string layer alone and so is not doubled.
        QTest::newRow("newline escaped") << "/a" << QStringList{"l1\nl2"} << "/a \"l1\\nl2\"";
        // These characters are reserved, so the argument is quoted, but inside the quotes they
        // need no backslash.
        QTest::newRow("other reserved") << "/a" << QStringList{"~", "a;b", "(x)"} << "/a \"~\" \"a;b\" \"(x)\"";
    }

    void execLine()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QCOMPARE(desktopExecLine(exec, args), line);
    }

    void desktopEntryFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("config/autostart/velmor.desktop");
        // Neither config nor autostart exists yet, so the call has to make both folders.
        QVERIFY(writeDesktopEntry(path, "Velmor\nRENEW", "/opt/Velmor App/updater", {"resident"}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // value(0) gives an empty string for an empty file, so the comparison fails cleanly
        // instead of reading out of range.
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains("Type=Application"));
        // The newline in the name is escaped; left raw, RENEW would stand as a line of its own in
        // the entry.
        QVERIFY(lines.contains("Name=Velmor\\nRENEW"));
        QVERIFY(lines.contains("Exec=\"/opt/Velmor App/updater\" resident"));
        // Closed so that the same QFile can be opened again below and read the new content from
        // its start.
        f.close();

        // Written again over the old one.
        QVERIFY(writeDesktopEntry(path, "Velmor", "/opt/updater", {"resident"}));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The newlines on both sides make this match a whole line: a path without blanks stands
        // unquoted.
        QVERIFY(f.readAll().contains("\nExec=/opt/updater resident\n"));
        f.close();

        QVERIFY(removeEntry(path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(removeEntry(path)); // nothing there is success
        QVERIFY(!removeEntry(tmp.filePath("config"))); // a folder is not an entry
        QVERIFY(QFileInfo(tmp.filePath("config")).isDir());
        // A file where the folder should be.
        QFile blocker(tmp.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent path runs through a plain file, so no folder can be made there and the write
        // must report failure.
        QVERIFY(!writeDesktopEntry(blocker.fileName() + "/autostart/x.desktop", "x", "/x", {}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
