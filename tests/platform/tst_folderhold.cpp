// The hold of a folder: only the folder itself at the path, never a link's
// target, and never twice at once.
#include "platform/folderhold.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestFolderHold)
#include "tst_folderhold.moc"
