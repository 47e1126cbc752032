// The process-wide values that other parts parse or apply: the version
// texts and the key-file name pattern.
#include "core/appglobals.h"

#include <QRegExp>
#include <QtTest>

class TestGlobals : public QObject {
    Q_OBJECT
private slots:
    void versions();
    void keyFilePattern_data();
    void keyFilePattern();
};

void TestGlobals::versions()
{
    QCOMPARE(appVersion, QStringLiteral("1.4.8.91"));
    QCOMPARE(appVersionShort, QStringLiteral("1.4.8"));
    QVERIFY(appVersion.startsWith(appVersionShort + "."));
    QVERIFY(!debugMode);
}

void TestGlobals::keyFilePattern_data()
{
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<bool>("accepted");
    for (const char *name : {"A", "b", "ABC12.2019", "KEY", "name", "NAME", "9"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char *name : {"~", "-", " ", "~$."})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestGlobals::keyFilePattern()
{
    QFETCH(QString, baseName);
    QFETCH(bool, accepted);
    // Applied as the key-file listing applies it: a case-sensitive search.
    QRegExp pattern(keyFileNamePattern, Qt::CaseSensitive, QRegExp::RegExp);
    QVERIFY(pattern.isValid());
    QCOMPARE(pattern.indexIn(baseName) >= 0, accepted);
    // Eight different forms of "*.key", no more: not every letter case.
    QCOMPARE(keyFileNameFilters.size(), 8);
    QCOMPARE(QSet<QString>(keyFileNameFilters.begin(), keyFileNameFilters.end()).size(), 8);
    for (const QString &filter : keyFileNameFilters)
        QCOMPARE(filter.toLower(), QStringLiteral("*.key"));
}

QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
