// The one rule for file names taken from the service's addresses: update
// archives, banners and the older download thread all go through it.
#include "core/urlfilename.h"

#include <QtTest>

class TestUrlFileName : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
};

// Refusal is an empty string, not an error. The last column matters only for names that were
// accepted: it separates a well-formed name from one the program already uses itself.
void TestUrlFileName::names_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("plain");  // "" : refused
    QTest::addColumn<bool>("ownName");   // one of the program's own names in its data folder
    const QString h = "http://127.0.0.1/u/";
    QTest::newRow("plain") << h + "a.7z" << "a.7z" << false;
    QTest::newRow("query left out") << h + "2.png?size=big" << "2.png" << false;
    QTest::newRow("fragment left out") << h + "a.7z?t=1#part" << "a.7z" << false;
    // The address is cut at the first raw '?', so only "a" is left as the name. An encoded %3F
    // stays in the path and is refused further down.
    QTest::newRow("a raw ? starts the query") << h + "a?.7z" << "a" << false;
    QTest::newRow("encoded blank inside") << h + "my%20map.7z" << "my map.7z" << false;
    QTest::newRow("Persian") << h + "%D8%A8%D9%86%D8%B1.jpg" << "بنر.jpg" << false;
    // Names are judged after decoding. "x%2F..%2Fa.7z" has no raw slash in its last part but
    // decodes to "x/../a.7z", which would lead through folders.
    QTest::newRow("encoded slash") << h + "x%2F..%2Fa.7z" << "" << false;
    QTest::newRow("encoded backslash") << h + "..%5Ca.7z" << "" << false;
    QTest::newRow("brackets") << h + "u%5B1%5D.7z" << "" << false;
    QTest::newRow("raw brackets") << h + "u[1].7z" << "" << false;
    // Blanks are allowed inside a name but not at either end, and the name is refused, not
    // trimmed.
    QTest::newRow("ends in a blank") << h + "a.7z%20" << "" << false;
    QTest::newRow("starts with a blank") << h + "%20a.7z" << "" << false;
    QTest::newRow("ends in a tab") << h + "a.7z%09" << "" << false;
    QTest::newRow("star") << h + "*" << "" << false;
    QTest::newRow("encoded star") << h + "a%2A.7z" << "" << false;
    QTest::newRow("encoded question mark") << h + "a%3F.7z" << "" << false;
    QTest::newRow("control character") << h + "a%0Ab.7z" << "" << false;
    QTest::newRow("dot") << h + "." << "" << false;
    QTest::newRow("dot dot") << h + ".." << "" << false;
    QTest::newRow("encoded dot dot") << h + "%2E%2E" << "" << false;
    // After the final slash nothing is left to serve as a name.
    QTest::newRow("folder") << h << "" << false;
    QTest::newRow("no path") << "http://127.0.0.1" << "" << false;
    // Plain names, but the program's own files in its data folder.
    QTest::newRow("permanent log") << h + "log-permanent.txt" << "log-permanent.txt" << true;
    QTest::newRow("run log") << h + "log.txt" << "log.txt" << true;
    // The comparison with the program's own names ignores case, while the name itself is handed
    // back in the spelling of the address.
    QTest::newRow("version file, other case") << h + "Map-Ver.TXT" << "Map-Ver.TXT" << true;
    QTest::newRow("startup folder") << h + "startup" << "startup" << true;
    QTest::newRow("kept files folder") << h + "licensebackup" << "licensebackup" << true;
    QTest::newRow("banner folder") << h + "VMR1_banners" << "VMR1_banners" << true;
    // Whole names are compared, not beginnings, so an archive called "log.txt.7z" remains usable.
    QTest::newRow("a name that only begins alike") << h + "log.txt.7z" << "log.txt.7z" << false;
}

void TestUrlFileName::names()
{
    QFETCH(QString, url);
    QFETCH(QString, plain);
    QFETCH(bool, ownName);
    QCOMPARE(plainFileNameOfUrl(url), plain);
    // The refused rows pass an empty string here, which must not count as one of the program's own
    // names.
    QCOMPARE(isDataFolderOwnName(plain), ownName);
    // This is the combination of the two checks above: the plain name, but empty when the program
    // uses it itself. "log.txt" passes the first function and is held back here.
    QCOMPARE(dataFolderFileNameOfUrl(url), ownName ? QString() : plain);
}

QTEST_GUILESS_MAIN(TestUrlFileName)
#include "tst_urlfilename.moc"
