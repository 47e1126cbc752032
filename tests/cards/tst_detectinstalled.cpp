// Layout recognition on simulated cards.
#include "cards/detectinstalled.h"
#include "fixtures/cards/cardtree.h"

#include <QtTest>

using cardtree::Card;
using cardtree::CardSet;
using cardtree::installation;
using cardtree::keyText;
using cardtree::Tree;

// Each match as "kind@folder below the card" ("" for the card itself).
using Matches = QStringList;

// Two tables drive two checks: probes pins which tree gives which matches and in what order,
// rootForms how the spelling of the root shows in the reported paths. The empty root has a test
// without a table because it must change the current folder of the whole process.
class TestDetectInstalled : public QObject
{
    Q_OBJECT
private slots:
    void probes_data();
    void probes();
    void rootForms_data();
    void rootForms();
    void emptyRootIsRejected();
};

void TestDetectInstalled::probes_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<Matches>("matches");

    // The kind passed to installation() is not always the kind of the match: Velmor, Zerezu and
    // Navitel all come back as velmor_general, and velmor_android sits in a folder named Velmor.
    const struct { const char *kind; const char *match; } single[] = {
        {"carinfo", "carinfo@"},
        {"Navngo", "navngo@Navngo"},
        {"MobileNavigator", "mobilenavigator@MobileNavigator"},
        {"Litenav", "litenav@Litenav"},
        {"Polnav6", "polnav6@Polnav6"},
        {"byd", "byd@Gps_byd/MIPS"},
        {"velmor_android", "velmor_android@Velmor"},
        {"velmor_android_info", "velmor_android@velmor_android_info"},
        {"navigator", "navigator@Map"},
        {"Velmor", "velmor_general@Velmor"},
        {"Zerezu", "velmor_general@Zerezu"},
        {"Navitel", "velmor_general@Navitel"},
    };
    for (const auto &s : single)
        QTest::newRow(s.kind) << installation(s.kind) << Matches{s.match};

    // One key text serves the handmade rows, which vary the names and places of files rather than
    // their content.
    const QByteArray key = keyText("20190101", "1398h1");
    QTest::newRow("empty card") << Tree{} << Matches{};
    QTest::newRow("CARINFO in capitals") << Tree{{"CARINFO/K.key", key}} << Matches{"carinfo@"};
    QTest::newRow("hidden carinfo") << Tree{{".carinfo/K.key", key}} << Matches{};
    // The only key file here is hidden by its leading dot, so the folder counts as having none.
    QTest::newRow("carinfo without key files")
        << Tree{{"carinfo/package.lst", "x"}, {"carinfo/.K.key", key}} << Matches{};
    QTest::newRow("carinfo and Navngo, in probe order")
        << installation("Navngo") + installation("carinfo") << Matches{"carinfo@", "navngo@Navngo"};
    // The tree is put together with Velmor first, yet navngo is expected first: the order of the
    // matches follows the probes, not the card.
    QTest::newRow("Navngo and Velmor both complete")
        << installation("Velmor") + installation("Navngo")
        << Matches{"navngo@Navngo", "velmor_general@Velmor"};
    // Navitel stands for the general layout here because velmor_android already occupies the
    // Velmor folder, and a Velmor.exe in it would change that match to velmor_general.
    QTest::newRow("every layout at once")
        << installation("carinfo") + installation("Polnav6") + installation("byd")
               + installation("velmor_android") + installation("velmor_android_info")
               + installation("navigator") + installation("Navitel")
        << Matches{"carinfo@", "polnav6@Polnav6", "byd@Gps_byd/MIPS", "velmor_android@Velmor",
                   "velmor_android@velmor_android_info", "navigator@Map", "velmor_general@Navitel"};
    QTest::newRow("no program") << Tree{{"Navngo/Map/K.key", key}} << Matches{};
    // An entry whose path ends in a slash is a folder, so Map exists here but is empty.
    QTest::newRow("program but no key files")
        << Tree{{"Navngo/Map/", {}}, {"Navngo/Navngo.exe", "MZ"}} << Matches{};
    QTest::newRow("no key folder") << Tree{{"Navngo/Navngo.exe", "MZ"}} << Matches{};
    // The program is present, so the key files alone decide. Each entry misses in one way: a
    // leading dot, another extension, the bare name _.key, and a folder called sub.key.
    QTest::newRow("hidden or non-matching key files")
        << Tree{{"Navngo/Map/.K.key", key}, {"Navngo/Map/K.txt", key}, {"Navngo/Map/_.key", key},
                {"Navngo/Map/sub.key/", {}}, {"Navngo/Navngo.exe", "MZ"}}
        << Matches{};
    // The program is looked up by name alone, so a folder called Navngo.exe satisfies the probe.
    QTest::newRow("program name that is a folder")
        << Tree{{"Navngo/Map/K.key", key}, {"Navngo/Navngo.exe/", {}}} << Matches{"navngo@Navngo"};
    // Whether the name Velmor.exe exists separates the two layouts that share this folder: with it
    // the match is velmor_general, without it velmor_android.
    QTest::newRow("Velmor.exe as a folder makes the general installation")
        << Tree{{"Velmor/Map/K.key", key}, {"Velmor/Velmor.exe/", {}}}
        << Matches{"velmor_general@Velmor"};
    QTest::newRow("mixed letter case")
        << Tree{{"NAVNGO/map/K.KEY", key}, {"NAVNGO/navngo.EXE", "MZ"}} << Matches{"navngo@NAVNGO"};
    // No program is present, which makes this the Android layout. The reported folder keeps the
    // card's own spelling, velmor.
    QTest::newRow("mixed letter case, Android")
        << Tree{{"velmor/MAP/k.key", key}} << Matches{"velmor_android@velmor"};
    // For this layout a program rules the match out instead of completing it. Either name does so,
    // the folder's own or, in the next row, Velmor.exe in any letter case.
    QTest::newRow("velmor_android_info with its own program")
        << installation("velmor_android_info")
               + Tree{{"velmor_android_info/velmor_android_info.exe", "MZ"}}
        << Matches{};
    QTest::newRow("velmor_android_info with velmor.exe")
        << installation("velmor_android_info") + Tree{{"velmor_android_info/Velmor.EXE", "MZ"}}
        << Matches{};
    QTest::newRow("Gps_byd without Startup.exe") << Tree{{"Gps_byd/MIPS/Map/K.key", key}} << Matches{};
    QTest::newRow("Map/Map without Navigator.exe") << Tree{{"Map/Map/K.key", key}} << Matches{};
    // The navigator layout needs its key files in Map/Map; a key directly in Map is not enough,
    // even with Navigator.exe next to it.
    QTest::newRow("Navigator.exe beside a single Map")
        << Tree{{"Map/K.key", key}, {"Map/Navigator.exe", "MZ"}} << Matches{};
}

void TestDetectInstalled::probes()
{
    QFETCH(Tree, tree);
    QFETCH(Matches, matches);

    CardSet cards;
    QVERIFY(cards.isValid());
    QVERIFY(cards.publish({Card{"card", tree, "NAVI"}}));
    const QString root = cards.root("card");
    QVERIFY(root.endsWith('/'));
    // Matches report their folder without a trailing slash, so the root loses its slash before the
    // two are compared.
    const QString base = root.left(root.size() - 1);

    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    Matches got;
    for (BaseVelmorInstalledInfo *info : found) {
        const QString folder = info->RootPath();
        QCOMPARE(info->InstallPath(), folder);
        // The added slash keeps a sibling such as "card2" from passing as a folder below "card".
        QVERIFY2(folder == base || folder.startsWith(base + '/'), qPrintable(folder));
        // With base "/t/card" (7 characters), "/t/card/Navngo" gives mid(8), "Navngo". For the
        // card itself the position lies past the end and mid() returns an empty string, hence
        // "carinfo@".
        got << info->Kind() + "@" + folder.mid(base.size() + 1);
        // Right after recognition every match has its newest key file.
        QVERIFY(info->NewestKeyFile().startsWith(folder + '/'));
    }
    // The caller owns the matches. They can go before the comparison because got holds plain
    // strings, and a failing QCOMPARE would return without freeing them.
    qDeleteAll(found);
    QCOMPARE(got, matches);
}

void TestDetectInstalled::rootForms_data()
{
    QTest::addColumn<QString>("suffix");  // appended to the card folder
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("navngo");  // the Navngo match's folder after the card folder
    QTest::newRow("trailing slash") << "/" << 2 << "/Navngo";
    QTest::newRow("no separator") << "" << 2 << "/Navngo";
    QTest::newRow("backslash") << "\\" << 2 << "/Navngo";
    // Only one separator goes; the paths built on the rest keep the other.
    QTest::newRow("two slashes") << "//" << 2 << "//Navngo";
    // No match is expected in these last two rows, so the navngo column is not read.
    QTest::newRow("missing root") << "/nothing-here/" << 0 << "";
    QTest::newRow("file as root") << "/Navngo/Navngo.exe" << 0 << "";
}

void TestDetectInstalled::rootForms()
{
    QFETCH(QString, suffix);
    QFETCH(int, count);
    QFETCH(QString, navngo);

    CardSet cards;
    QVERIFY(cards.publish({Card{"card", installation("carinfo") + installation("Navngo"), ""}}));
    // path() gives the card folder without a separator, so the suffix alone decides how the root
    // ends.
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(cards.path("card") + suffix);
    QCOMPARE(found.size(), count);
    // first() and last() need a list that is not empty. With two matches, probe order puts carinfo
    // first and Navngo last.
    if (count) {
        // The carinfo match reports the plain card folder in every row with matches, even for
        // "//", where the Navngo path keeps the doubled slash.
        QCOMPARE(found.first()->RootPath(), cards.path("card"));
        QCOMPARE(found.last()->RootPath(), cards.path("card") + navngo);
        QCOMPARE(found.last()->NewestKeyFile(), cards.path("card") + navngo + "/Map/CARD01.key");
    }
    qDeleteAll(found);
}

// An empty root is no card, even when the current folder holds one.
void TestDetectInstalled::emptyRootIsRejected()
{
    CardSet cards;
    QVERIFY(cards.publish({Card{"card", installation("carinfo") + installation("Navngo"), ""}}));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cards.path("card")));
    // Shows that the current folder really holds two installations, so that the empty result for
    // the empty root means something.
    const QList<BaseVelmorInstalledInfo *> fromHere = DetectInstalled(".");
    const QList<BaseVelmorInstalledInfo *> fromEmpty = DetectInstalled(QString());
    // Restored before the comparisons, since a failing one returns at once and would leave the
    // process in the card folder.
    QDir::setCurrent(before);
    QCOMPARE(fromHere.size(), 2);
    QCOMPARE(fromEmpty.size(), 0);
    qDeleteAll(fromHere);
}

QTEST_GUILESS_MAIN(TestDetectInstalled)
#include "tst_detectinstalled.moc"
