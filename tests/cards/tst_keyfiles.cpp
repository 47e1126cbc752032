// Key files: which files count, their order, and the newest of them; and the
// answers of the three installation layouts.
#include "cards/detectinstalled.h"
#include "cards/installedinfo.h"
#include "cards/keyfiles.h"
#include "core/appglobals.h"
#include "fixtures/cards/cardtree.h"

#include <QtTest>
#include <memory>

using cardtree::keyText;
using cardtree::Tree;

// Writes small card trees into temporary folders and compares what the key-file functions and the
// three layout classes answer with tables of expected values. Each _data method fills a table, and
// Qt Test calls the method of the same name once per row, so the column names must match the names
// given to QFETCH. A tree path ending in a slash stands for a folder. The name pattern is a global
// shared by these tests, so the listing test puts it back after use.
class TestKeyFiles : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void newest_data();
    void newest();
    void dateScore_data();
    void dateScore();
    void carinfoPathNormalised_data();
    void carinfoPathNormalised();
    void layoutAnswers_data();
    void layoutAnswers();
    void layoutsFollowTheCard();
};

void TestKeyFiles::listing_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("pattern");  // "" keeps the built-in one
    QTest::addColumn<QStringList>("keyFiles");
    QTest::addColumn<bool>("hasKeyFiles");

    // Four entries drop out for different reasons: another extension, a hidden name, a folder that
    // is merely named like a key file, and a name without a dot.
    QTest::newRow("case-insensitive order, others left out")
        << Tree{{"k/b.KEY", "x"}, {"k/A.key", "x"}, {"k/c.txt", "x"}, {"k/.hidden.key", "x"},
                {"k/dir.key/", {}}, {"k/keyless", "x"}}
        << "" << QStringList{"A.key", "b.KEY"} << true;
    QTest::newRow("empty folder") << Tree{{"k/", {}}} << "" << QStringList{} << false;
    // The two answers part here: nothing can be listed, yet HasKeyFiles says true. A true result
    // is therefore no proof that the list holds a file.
    QTest::newRow("missing folder") << Tree{} << "" << QStringList{} << true;
    QTest::newRow("only hidden") << Tree{{"k/.A.key", "x"}} << "" << QStringList{} << false;
    QTest::newRow("base name without letter or digit")
        << Tree{{"k/_-.key", "x"}, {"k/.key", "x"}} << "" << QStringList{} << false;
    // The base name is "ABC12.2019". Cutting at the first dot would leave "ABC12", which this
    // pattern rejects because it demands a dot and digits.
    QTest::newRow("only the last extension goes")
        << Tree{{"k/ABC12.2019.key", "x"}} << "^[A-Z0-9]+\\.[0-9]+$" << QStringList{"ABC12.2019.key"}
        << true;
    // The extension matches in either case, but the pattern is case-sensitive, so "name" fails.
    // The row needs a file system that keeps both spellings as two files.
    QTest::newRow("base name keeps its case")
        << Tree{{"k/name.Key", "x"}, {"k/NAME.KEY", "x"}} << "^[A-Z]+$" << QStringList{"NAME.KEY"}
        << true;
    QTest::newRow("search, not whole match")
        << Tree{{"k/xxAByy.key", "x"}} << "AB" << QStringList{"xxAByy.key"} << true;
    // The word "key" occurs just in the extension, so the search in "abc" finds nothing.
    QTest::newRow("pattern tested on the base name only")
        << Tree{{"k/abc.key", "x"}} << "key" << QStringList{} << false;
}

void TestKeyFiles::listing()
{
    QFETCH(Tree, tree);
    QFETCH(QString, pattern);
    QFETCH(QStringList, keyFiles);
    QFETCH(bool, hasKeyFiles);

    QTemporaryDir dir;
    QVERIFY(cardtree::write(dir.path(), tree));
    // The old pattern returns before the first comparison, because a failing QCOMPARE leaves the
    // method at once and would pass the changed global on to later rows.
    const QString saved = keyFileNamePattern;
    if (!pattern.isEmpty())
        keyFileNamePattern = pattern;
    const QString folder = dir.path() + "/k";
    const QStringList listed = BaseVelmorInstalledInfo::ListKeyFiles(folder);
    const bool has = HasKeyFiles(folder);
    keyFileNamePattern = saved;

    QStringList expected;
    for (const QString &name : keyFiles)
        expected << folder + "/" + name;
    QCOMPARE(listed, expected);
    QCOMPARE(has, hasKeyFiles);
}

void TestKeyFiles::newest_data()
{
    QTest::addColumn<Tree>("files");     // in listing order; "" content = missing file
    QTest::addColumn<QString>("newest");  // "" for no result

    QTest::newRow("empty list") << Tree{} << "";
    QTest::newRow("one undated") << Tree{{"a.key", keyText()}} << "a.key";
    QTest::newRow("later time wins, listed second")
        << Tree{{"a.key", keyText("20190301101500")}, {"b.key", keyText("20190301104500")}} << "b.key";
    QTest::newRow("later time wins, listed first")
        << Tree{{"a.key", keyText("20190301104500")}, {"b.key", keyText("20190301101500")}} << "a.key";
    // A month counts as 30 days, so 31 January gives 30 + 31 = 61 and 1 February gives 60 + 1 =
    // 61. A later file must score strictly higher to replace the current choice.
    QTest::newRow("31 January equals 1 February: first stays")
        << Tree{{"a.key", keyText("20190131080000")}, {"b.key", keyText("20190201080000")}} << "a.key";
    // 1 March gives 90 + 1 = 91, while the last second of 28 February stays just below 60 + 28 + 1
    // = 89.
    QTest::newRow("date only is midnight")
        << Tree{{"a.key", keyText("20190301")}, {"b.key", keyText("20190228235959")}} << "a.key";
    QTest::newRow("letters score 0 and replace nothing")
        << Tree{{"a.key", keyText()}, {"b.key", keyText("abcdefgh")}} << "a.key";
    QTest::newRow("undated never wins")
        << Tree{{"a.key", keyText("20190301")}, {"b.key", keyText()}} << "a.key";
    QTest::newRow("unreadable file is skipped")
        << Tree{{"gone.key", {}}, {"b.key", keyText("20190301")}} << "b.key";
    QTest::newRow("unreadable only file stays the default") << Tree{{"gone.key", {}}} << "gone.key";
    // An unreadable first file is a mere default, which a readable file replaces even with score
    // 0. After that c.key ties with b.key and changes nothing.
    QTest::newRow("unreadable first, undated readable second")
        << Tree{{"gone.key", {}}, {"b.key", keyText()}, {"c.key", keyText()}} << "b.key";
    QTest::newRow("all unreadable: the first")
        << Tree{{"gone.key", {}}, {"lost.key", {}}} << "gone.key";
}

void TestKeyFiles::newest()
{
    QFETCH(Tree, files);
    QFETCH(QString, newest);

    QTemporaryDir dir;
    QStringList paths;
    Tree present;
    for (const auto &f : files) {
        paths << dir.path() + "/" + f.first;
        // A file without content stays in the path list but is not written, so the selector meets
        // a path it cannot open.
        if (!f.second.isEmpty())
            present << f;
    }
    QVERIFY(cardtree::write(dir.path(), present));
    QCOMPARE(BaseVelmorInstalledInfo::SelectNewestKeyFile(paths),
             newest.isEmpty() ? QString() : dir.path() + "/" + newest);
}

void TestKeyFiles::dateScore_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("score");
    // The score counts days as year * 365 + month * 30 + day plus the fraction of the day. Here
    // that is 736935 + 90 + 1 and 10:15:30, a number for ranking and not a calendar date.
    QTest::newRow("full") << "20190301101530" << 2019 * 365.0 + 90 + 1 + 10 / 24.0 + 15 / 1440.0 + 30 / 86400.0;
    QTest::newRow("year only") << "2019" << 2019 * 365.0;
    // The unreadable month adds 0 but does not end the parsing: the day after it still adds 1.
    QTest::newRow("bad month") << "2019xx01" << 2019 * 365.0 + 1;
    QTest::newRow("extra text ignored") << "20190301101530 and more" << 2019 * 365.0 + 90 + 1 + 10 / 24.0 + 15 / 1440.0 + 30 / 86400.0;
}

void TestKeyFiles::dateScore()
{
    QFETCH(QString, date);
    QFETCH(double, score);
    // QCOMPARE allows doubles a relative error of about 1e-12. Near 737000 that is far less than
    // one second, which is about 0.0000116 of a day, so a lost second still fails.
    QCOMPARE(cards::keyFileDateScore(date), score);
}

void TestKeyFiles::carinfoPathNormalised_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::newRow("root") << "/media/u/NO NAME/" << "/media/u/NO NAME";
    QTest::newRow("blanks around") << " /cards/One/ " << "/cards/One";
    QTest::newRow("two separators lose one") << "/cards//" << "/cards/";
    QTest::newRow("backslashes") << "E:\\Cards\\" << "E:/Cards";
    QTest::newRow("empty") << "" << "";
}

void TestKeyFiles::carinfoPathNormalised()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    // The paths need not exist, since these three answers come from the text given to the
    // constructor.
    VelmorInstalledInfo2 layout(given);
    QCOMPARE(layout.LayoutPath, stored);
    QCOMPARE(layout.RootPath(), stored);
    QCOMPARE(layout.InstallPath(), stored);
}

void TestKeyFiles::layoutAnswers_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("folder");  // layout folder below the card
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("newestKey");  // below the card; "" for none
    QTest::addColumn<QString>("version");

    const Tree twoKeys{{"Navngo/Map/OLD.key", keyText("20180101", "1397h1")},
                       {"Navngo/Map/NEW.key", keyText("20190101", "1398h2")}};
    QTest::newRow("layout 1 reads its newest key file")
        << 1 << "Navngo" << twoKeys << "navngo" << "Navngo/Map/NEW.key" << "1398h2";
    QTest::newRow("layout 1, key folder in other letter case")
        << 1 << "Navngo" << Tree{{"Navngo/MAP/K.KEY", keyText("", "1399h1")}} << "navngo"
        << "Navngo/MAP/K.KEY" << "1399h1";
    QTest::newRow("layout 1, empty key folder")
        << 1 << "Navngo" << Tree{{"Navngo/Map/", {}}} << "navngo" << "" << "";
    // The file still counts as the newest key file; just the version is empty.
    QTest::newRow("layout 1, key file without marker")
        << 1 << "Navngo" << Tree{{"Navngo/Map/K.key", keyText("20190101")}} << "navngo"
        << "Navngo/Map/K.key" << "";
    // The version is the text between "@" and "+", here 1401h1. The key file carries 1300h1, so a
    // mix-up of the two sources would show.
    QTest::newRow("layout 2 reads package.lst, not the key file")
        << 2 << "" << Tree{{"carinfo/K.key", keyText("", "1300h1")}, {"carinfo/package.lst", "IranKovimar@1401h1+x"}}
        << "carinfo" << "carinfo/K.key" << "1401h1";
    // Without package.lst the version stays empty and does not fall back on the key file's 1300h1.
    QTest::newRow("layout 2 without package.lst")
        << 2 << "" << Tree{{"CarInfo/K.key", keyText("", "1300h1")}} << "carinfo" << "CarInfo/K.key" << "";
    QTest::newRow("layout 3")
        << 3 << "Gps_byd/MIPS" << Tree{{"Gps_byd/MIPS/Map/B.key", keyText("", "1398h1")}} << "byd"
        << "Gps_byd/MIPS/Map/B.key" << "1398h1";
    QTest::newRow("layout 3, missing folder") << 3 << "Gps_byd/MIPS" << Tree{} << "byd" << "" << "";
}

void TestKeyFiles::layoutAnswers()
{
    QFETCH(int, layout);
    QFETCH(QString, folder);
    QFETCH(Tree, tree);
    QFETCH(QString, kind);
    QFETCH(QString, newestKey);
    QFETCH(QString, version);

    QTemporaryDir dir;
    QVERIFY(cardtree::write(dir.path(), tree));
    const QString path = folder.isEmpty() ? dir.path() : dir.path() + "/" + folder;
    // Layout 1 is told its kind, while the other two supply their own. Layout 2 gets the card root
    // with an extra slash, which must be gone from the paths compared below.
    std::unique_ptr<BaseVelmorInstalledInfo> info;
    if (layout == 1)
        info.reset(new VelmorInstalledInfo1(path, kind));
    else if (layout == 2)
        info.reset(new VelmorInstalledInfo2(dir.path() + "/"));
    else
        info.reset(new VelmorInstalledInfo3(path));

    QCOMPARE(info->RootPath(), path);
    QCOMPARE(info->InstallPath(), path);
    QCOMPARE(info->Kind(), kind);
    QCOMPARE(info->NewestKeyFile(), newestKey.isEmpty() ? QString() : dir.path() + "/" + newestKey);
    QCOMPARE(info->InstalledVersion(), version);
}

void TestKeyFiles::layoutsFollowTheCard()
{
    QTemporaryDir dir;
    QVERIFY(cardtree::write(dir.path(), {{"Velmor/Map/A.key", keyText("20180101", "1397h1")}}));
    VelmorInstalledInfo1 info(dir.path() + "/Velmor", "velmor_android");
    QCOMPARE(info.InstalledVersion(), QString("1397h1"));
    // The second key file appears after the object has already answered. The same object must now
    // report it, so a layout class may not keep its first answers.
    QVERIFY(cardtree::write(dir.path(), {{"Velmor/Map/B.key", keyText("20190101", "1398h2")}}));
    QCOMPARE(info.NewestKeyFile(), dir.path() + "/Velmor/Map/B.key");
    QCOMPARE(info.InstalledVersion(), QString("1398h2"));
    QVERIFY(info.UserFiles().contains(dir.path() + "/Velmor/Map/B.key"));
}

QTEST_GUILESS_MAIN(TestKeyFiles)
#include "tst_keyfiles.moc"
