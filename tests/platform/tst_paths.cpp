// Drive roots, path joins and the case-blind lookup of names on a card.
#include "platform/driveroot.h"
#include "platform/listingcache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;

// Most slots check pure string rules; findNoCase and rootOfPath also build real files, the latter
// naming its card through a table given in VELMOR_CARDS.
class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void normalizeRoot_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("root");
        QTest::newRow("blank in the name") << "/media/u/NO NAME" << "/media/u/NO NAME/";
        QTest::newRow("already a root") << "/media/u/NAVI/" << "/media/u/NAVI/";
        // The doubled slash and "." drop out and "x/.." cancels itself, which leaves /media/u/NAVI
        // plus the closing slash.
        QTest::newRow("cleaned") << "/media//u/./x/../NAVI" << "/media/u/NAVI/";
        QTest::newRow("file system root") << "/" << "/";
        // Empty stays empty; it must not become the current folder, as a relative path would.
        QTest::newRow("empty") << "" << "";
        // The expected root is taken from the current folder when the rows are built, so the
        // working folder must not change before the row runs.
        QTest::newRow("relative") << "card" << QDir::currentPath() + "/card/";
    }

    void normalizeRoot()
    {
        QFETCH(QString, input);
        QFETCH(QString, root);
        // Qualified because the slot has the same name and would hide the function under test.
        QCOMPARE(platform::normalizeRoot(input), root);
    }

    void joinAndSegments_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("segment");
        QTest::newRow("root with slash") << "/media/u/NO NAME/" << "Map" << "/media/u/NO NAME/Map" << "Map";
        QTest::newRow("dir without slash") << "/a" << "b.kf" << "/a/b.kf" << "b.kf";
        // The slashes on both sides of the seam become one.
        QTest::newRow("name with slash") << "/a/" << "/b" << "/a/b" << "b";
        // No slash is put before the name, which would turn a relative name into an absolute path.
        QTest::newRow("empty dir") << "" << "b" << "b" << "b";
        QTest::newRow("empty name") << "/a/" << "" << "/a/" << "";
        // joinPath leaves the backslash as it is, but lastSegment takes it for a separator too:
        // "/a/Map\x.kf" ends in "x.kf".
        QTest::newRow("backslash name") << "/a" << "Map\\x.kf" << "/a/Map\\x.kf" << "x.kf";
    }

    void joinAndSegments()
    {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, joined);
        QFETCH(QString, segment);
        QCOMPARE(joinPath(dir, name), joined);
        QCOMPARE(lastSegment(joined), segment);
    }

    void findNoCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found"); // relative to the tree, "" for none
        QTest::newRow("exact") << "Map" << "Map";
        QTest::newRow("other case") << "MAP" << "Map";
        QTest::newRow("nested, both segments differ") << "map/KEY.kf" << "Map/Key.KF";
        QTest::newRow("exact spelling wins") << "readme" << "readme";
        QTest::newRow("exact spelling wins (upper)") << "README" << "README";
        // With no exact match, "README" is chosen over "readme" because R (U+0052) comes before r
        // (U+0072).
        QTest::newRow("neither spelling: first in code-point order") << "ReadMe" << "README";
        QTest::newRow("hidden entry") << ".HIDDEN" << ".Hidden";
        QTest::newRow("blank in name") << "no name.TXT" << "No Name.txt";
        QTest::newRow("missing") << "nothere" << "";
        // A match for the first segment alone gives no partial path.
        QTest::newRow("missing below a match") << "map/nothere" << "";
        // The file system itself would resolve this to the existing readme, so the empty answer
        // shows that the segment is refused.
        QTest::newRow("parent segment refused") << "Map/../readme" << "";
        QTest::newRow("empty") << "" << "";
    }

    void findNoCase()
    {
        QFETCH(QString, name);
        QFETCH(QString, found);
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(QDir().mkpath(root + "/Map"));
        // readme and README must be two files, so the temporary folder has to be case-sensitive.
        for (const char *file : {"Map/Key.KF", "readme", "README", ".Hidden", "No Name.txt"}) {
            QFile f(root + "/" + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Without this case a row that expects nothing would expect the root with a slash.
        const QString expected = found.isEmpty() ? QString() : root + "/" + found;
        QCOMPARE(platform::findNoCase(root, name), expected);
        // Served from the folders' listings, the answer is the same.
        const ListingCache listings;
        QCOMPARE(platform::findNoCase(root, name), expected);
        // Asked again so that the answer can come from listings the call before has read.
        QCOMPARE(platform::findNoCase(root, name), expected);
    }

    void hiddenNames()
    {
        QVERIFY(isHiddenName(".Trash-1000"));
        QVERIFY(!isHiddenName("Map"));
        QVERIFY(!isHiddenName(""));
    }

    void rootOfPath()
    {
        QTemporaryDir tmp;
        const QString card = tmp.filePath("NO NAME");
        QVERIFY(QDir().mkpath(card + "/Map"));
        QFile table(tmp.filePath("cards.json"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(QStringLiteral("[{\"root\": \"%1\"}]").arg(card).toUtf8());
        // Closing flushes the table to disk before the lookups read it.
        table.close();
        qputenv("VELMOR_CARDS", table.fileName().toUtf8());

        QCOMPARE(platform::rootOfPath(card + "/Map/x.kf"), card + "/");
        QCOMPARE(platform::rootOfPath(card), card + "/");
        // "NO" only begins the card's name "NO NAME"; it is a sibling path, not one on the card.
        QCOMPARE(platform::rootOfPath(tmp.filePath("NO")), QString());
        QCOMPARE(platform::rootOfPath(""), QString());
        qputenv("VELMOR_CARDS", QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
