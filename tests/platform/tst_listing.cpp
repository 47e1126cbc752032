// Questions about folders answered from one listing: what the listing says
// of kinds and names, the compiled name filters, and how long a listing
// serves (its cache's life, nesting, threads).
#include "platform/listingcache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>

using namespace platform;

// Makes PathKind known to Qt's meta-type system, so that a QVariant can carry it.
Q_DECLARE_METATYPE(platform::PathKind)

namespace {

// Opening for writing creates the file, or empties one already there; the QFile's destructor
// closes it before the caller looks. False when the folder above is missing, since opening makes
// no folders.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// Each slot that touches the disk builds its own temporary folder, so no listing or file carries
// over from one test to the next. A slot ending in _data supplies the rows for the slot named
// before it.
class TestListing : public QObject {
    Q_OBJECT

private slots:
    void nameFilter_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        const QStringList key{"*.key"};
        QTest::newRow("ending, other case") << key << "A.KEY" << true;
        QTest::newRow("whole name, not a part") << key << "a.keyx" << false;
        QTest::newRow("star may be empty") << key << ".key" << true;
        QTest::newRow("case variants count once") << QStringList{"*.key", "*.KEY", "*.Key"} << "x.kEy" << true;
        QTest::newRow("second filter") << QStringList{"*.exe", "*.key"} << "Navngo.EXE" << true;
        QTest::newRow("no filter matches") << QStringList{"*.exe", "*.key"} << "x.txt" << false;
        QTest::newRow("question mark") << QStringList{"*.k?y"} << "a.kAy" << true;
        // The mark stands for exactly one character: "kay" fits "k?y", while "kaay" has two
        // between k and y.
        QTest::newRow("question mark is one character") << QStringList{"*.k?y"} << "a.kaay" << false;
        QTest::newRow("set, letter case ignored") << QStringList{"[ab]*"} << "Bob" << true;
        // "c.key" fails the set, as c is neither a nor b, so only the ending can match it.
        QTest::newRow("set and ending together") << QStringList{"[ab]*", "*.key"} << "c.key" << true;
        // An empty list means no restriction, not that nothing matches.
        QTest::newRow("no filters: every name") << QStringList{} << "anything" << true;
    }

    void nameFilter()
    {
        QFETCH(QStringList, filters);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(NameFilter(filters).matches(name), matches);
    }

    void kindsAndNames_data()
    {
        // Runs every check of kindsAndNames twice, so a cached answer that differs from a direct
        // one fails in one row only.
        QTest::addColumn<bool>("cached");
        QTest::newRow("asked directly") << false;
        QTest::newRow("from the listing") << true;
    }

    // The listing tells the same as the file system, links followed; but a
    // link is never one of the folder's files.
    void kindsAndNames()
    {
        QFETCH(bool, cached);
        QTemporaryDir tmp;
        const QString d = tmp.path();
        QVERIFY(QDir().mkpath(d + "/dir"));
        QVERIFY(QDir().mkpath(d + "/.hiddendir"));
        // b.TXT is made before A.txt, so the order expected below cannot come from the order of
        // creation.
        for (const char *name : {"b.TXT", "A.txt", ".hidden.txt"})
            QVERIFY(touch(d + "/" + name));
        QVERIFY(QFile::link(d + "/dir", d + "/dirlink"));
        QVERIFY(QFile::link(d + "/A.txt", d + "/filelink"));
        // The target is never made, so the link dangles: an entry exists but leads nowhere.
        QVERIFY(QFile::link(d + "/nothing", d + "/broken"));
        QCOMPARE(::mkfifo(QFile::encodeName(d + "/pipe").constData(), 0600), 0);

        // Made only once the tree is complete, because a listing would not show later entries. The
        // pointer stays null in the direct row, and otherwise keeps the cache alive to the end of
        // the test.
        std::unique_ptr<ListingCache> listings(cached ? new ListingCache : nullptr);
        QCOMPARE(pathKind(d + "/A.txt"), PathKind::File);
        QCOMPARE(pathKind(d + "/dir"), PathKind::Folder);
        QCOMPARE(pathKind(d + "/dir/"), PathKind::Folder);
        QCOMPARE(pathKind(d + "//dirlink"), PathKind::Folder);
        QCOMPARE(pathKind(d + "/filelink"), PathKind::File);
        QCOMPARE(pathKind(d + "/broken"), PathKind::Missing);
        QCOMPARE(pathKind(d + "/pipe"), PathKind::Other);
        // Kinds are asked by exact spelling: "a.txt" is not "A.txt". This needs a temporary folder
        // on a case-sensitive file system.
        QCOMPARE(pathKind(d + "/a.txt"), PathKind::Missing);
        QCOMPARE(pathKind(d + "/missing/x"), PathKind::Missing);
        QCOMPARE(pathKind(d), PathKind::Folder);
        QCOMPARE(visibleFiles(d), (QStringList{"A.txt", "b.TXT"}));
        const NameFilter txt({"*.txt"});
        QCOMPARE(visibleFiles(d, &txt), (QStringList{"A.txt", "b.TXT"}));
        // Unlike a link to a file, a link to a folder counts here.
        QCOMPARE(visibleFolders(d), (QStringList{"dir", "dirlink"}));
        QCOMPARE(visibleFiles(d + "/missing"), QStringList());
        QCOMPARE(visibleFiles(d + "/A.txt"), QStringList());
        QCOMPARE(entryNoCase(d, "B.txt"), QString("b.TXT"));
        QCOMPARE(entryNoCase(d, ".HIDDENDIR"), QString(".hiddendir"));
        // The lookup goes by entry names, so a dangling link is found although pathKind calls it
        // missing.
        QCOMPARE(entryNoCase(d, "BROKEN"), QString("broken"));
        QCOMPARE(entryNoCase(d, "nothing"), QString());
        QCOMPARE(entryNoCase(d + "/missing", "x"), QString());
    }

    // A cache's listing stands for the folder until the outermost cache
    // on the thread ends; without one every question reads afresh.
    void listingServesWhileItsCacheLives()
    {
        QTemporaryDir tmp;
        const QString later = tmp.path() + "/Later.key";
        {
            const ListingCache outer;
            // This first question fixes the listing while the folder is still empty.
            QCOMPARE(pathKind(later), PathKind::Missing);
            QVERIFY(touch(later));
            QCOMPARE(pathKind(later), PathKind::Missing);
            QCOMPARE(entryNoCase(tmp.path(), "later.key"), QString());
            {
                const ListingCache inner;
                QCOMPARE(visibleFiles(tmp.path()), QStringList());
            }
            // The inner cache's end leaves the outer one's listing in use.
            QCOMPARE(pathKind(later), PathKind::Missing);
            // Another thread reads the folder itself.
            PathKind elsewhere = PathKind::Missing;
            // The join comes before the comparison, so elsewhere is written in full when it is
            // read.
            std::thread([&] { elsewhere = pathKind(later); }).join();
            QCOMPARE(elsewhere, PathKind::File);
        }
        QCOMPARE(pathKind(later), PathKind::File);
        QCOMPARE(entryNoCase(tmp.path(), "later.key"), QString("Later.key"));
        // A new cache starts with a new reading, and takes over nothing from the ended one.
        const ListingCache fresh;
        QCOMPARE(visibleFiles(tmp.path()), QStringList{"Later.key"});
    }
};

QTEST_GUILESS_MAIN(TestListing)
#include "tst_listing.moc"
