// The hold of a folder: only the folder itself at the path, never a link's
// target, and never twice at once.
#include "platform/folderhold.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using platform::FolderHold;

Q_DECLARE_METATYPE(FolderHold::Outcome)

class TestFolderHold : public QObject {
    Q_OBJECT

private slots:
    void take_data()
    {
        QTest::addColumn<QString>("entry");   // what stands at "x"
        QTest::addColumn<QString>("asked");   // the path asked for, below the scratch folder
        QTest::addColumn<FolderHold::Outcome>("outcome");
        QTest::newRow("a free folder") << "folder" << "x" << FolderHold::Outcome::Taken;
        QTest::newRow("a free folder, trailing /") << "folder" << "x/" << FolderHold::Outcome::Taken;
        QTest::newRow("a held folder") << "held folder" << "x" << FolderHold::Outcome::Busy;
        QTest::newRow("a folder held before, let go") << "released folder" << "x" << FolderHold::Outcome::Taken;
        QTest::newRow("a link to a folder") << "link" << "x" << FolderHold::Outcome::Gone;
        QTest::newRow("a link to a folder, trailing /") << "link" << "x/" << FolderHold::Outcome::Gone;
        QTest::newRow("a file") << "file" << "x" << FolderHold::Outcome::Gone;
        QTest::newRow("nothing") << "" << "x" << FolderHold::Outcome::Gone;
    }

    void take()
    {
        QFETCH(QString, entry);
        QFETCH(QString, asked);
        QFETCH(FolderHold::Outcome, outcome);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString x = tmp.filePath("x");
        QVERIFY(QDir().mkpath(tmp.filePath("target")));
        if (entry.endsWith("folder"))
            QVERIFY(QDir().mkpath(x));
        if (entry == "link")
            QVERIFY(QFile::link(tmp.filePath("target"), x));
        if (entry == "file") {
            QFile file(x);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A hold of this process counts as another one too.
        FolderHold first;
        if (entry == "held folder" || entry == "released folder")
            QVERIFY((first = FolderHold::take(x)).isHeld());
        if (entry == "released folder")
            first.release();

        FolderHold::Outcome got = FolderHold::Outcome::NoLocks;
        const FolderHold hold = FolderHold::take(tmp.filePath(asked), &got);
        QCOMPARE(got, outcome);
        QCOMPARE(hold.isHeld(), outcome == FolderHold::Outcome::Taken);
        // What a link points to is never held through it.
        QVERIFY(FolderHold::take(tmp.filePath("target")).isHeld());
    }

    void withoutFolderLocks_data()
    {
        QTest::addColumn<QString>("runtime");  // what the runtime folder is
        QTest::addColumn<FolderHold::Outcome>("outcome");
        QTest::newRow("held through the runtime folder") << "usable" << FolderHold::Outcome::Taken;
        QTest::newRow("no runtime folder") << "none" << FolderHold::Outcome::NoLocks;
        QTest::newRow("its lock file cannot be made") << "lock file refused" << FolderHold::Outcome::Failed;
    }

    // Where the folder's own file system keeps no locks, a lock file in the
    // runtime folder holds it in its place, just as firmly; without one, no
    // hold can be had at all.
    void withoutFolderLocks()
    {
        QFETCH(QString, runtime);
        QFETCH(FolderHold::Outcome, outcome);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString x = tmp.filePath("x");
        QVERIFY(QDir().mkpath(x));
        const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
        const QStringList before = QDir(runtimeDir).entryList(QDir::Files);
        FolderHold::refuseLocks(ENOLCK, runtime == "lock file refused" ? EMFILE : 0);
        if (runtime == "none") {
            // Neither a runtime folder of the session nor one that can be
            // recorded for the purpose.
            QFile blocker(tmp.filePath("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_STATE_HOME", tmp.filePath("blocker/state").toUtf8());
        }
        FolderHold::Outcome got = FolderHold::Outcome::Gone;
        FolderHold hold = FolderHold::take(x, &got);
        FolderHold::Outcome second = FolderHold::Outcome::Gone;
        const bool heldTwice = FolderHold::take(x, &second).isHeld();
        const QStringList during = QDir(runtimeDir).entryList(QDir::Files);
        hold.release();
        FolderHold::Outcome again = FolderHold::Outcome::Gone;
        const bool retaken = FolderHold::take(x, &again).isHeld();
        FolderHold::refuseLocks(0);
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
        qputenv("XDG_STATE_HOME", stateHome);

        QCOMPARE(got, outcome);
        QVERIFY(!heldTwice);
        if (outcome == FolderHold::Outcome::Taken) {
            QCOMPARE(second, FolderHold::Outcome::Busy);
            QCOMPARE(during.size(), before.size() + 1);
            QVERIFY(retaken);
        } else {
            QCOMPARE(second, outcome);
            QCOMPARE(again, outcome);
        }
        // The lock file goes with the hold.
        QCOMPARE(QDir(runtimeDir).entryList(QDir::Files), before);
    }
};

QTEST_GUILESS_MAIN(TestFolderHold)
#include "tst_folderhold.moc"
