// The branding manifest beside the program: accepted only when it deciphers
// to exactly four fields with the marker "VMR"; else the built-in defaults.
#include "core/appglobals.h"
#include "core/textcipher.h"

#include <QtTest>

namespace {
// The titles are spelled out here instead of being taken from DefaultManifest, so a change to the
// built-in texts shows up as a failure.
const QString persianDefault = QStringLiteral("بروزرسان نرم افزار ولمور");
const QString englishDefault = QStringLiteral("Velmor Updater");
} // namespace

class TestManifest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each test function and after each data row, so neither a manifest
    // nor a key setting reaches the next one.
    void cleanup();
    void missingFileGivesDefaults();
    void readsFields_data();
    void readsFields();
    void keyIsASetting();
    void rereadAtEveryCall();

private:
    // Replaces the whole manifest. The QFile is closed when it goes out of scope, so the bytes are
    // on disk before the caller asks AppGlobals to read them.
    void writeManifest(const QByteArray &bytes)
    {
        QFile file(AppGlobals::ManifestPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

void TestManifest::cleanup()
{
    QFile::remove(AppGlobals::ManifestPath());
    qunsetenv("VELMOR_MANIFEST_KEY");
}

void TestManifest::missingFileGivesDefaults()
{
    QVERIFY(AppGlobals::ManifestPath().endsWith(QCoreApplication::applicationName() + ".mnf"));
    // cleanup() runs only after a test, so a manifest left by an earlier run has to go before the
    // defaults can be seen.
    QFile::remove(AppGlobals::ManifestPath());
    QCOMPARE(AppGlobals::ReadManifest(),
             (QStringList{"VMR", persianDefault, englishDefault, "1"}));
    QCOMPARE(AppGlobals::ManifestPersianTitle(), persianDefault);
    QCOMPARE(AppGlobals::ManifestEnglishTitle(), englishDefault);
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("1"));

    // The list starts with one entry: a DefaultManifest that appended its four fields would leave
    // five, so a size of 4 shows that it replaces the content.
    QStringList list{"x"};
    AppGlobals::DefaultManifest(list);
    QCOMPARE(list.size(), 4);
}

void TestManifest::readsFields_data()
{
    QTest::addColumn<QString>("form");  // how the file is written
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QStringList>("expected");

    const QStringList defaults{"VMR", persianDefault, englishDefault, "1"};
    QTest::newRow("branded") << "checksum" << QStringLiteral("VMR:عنوان:Title:7")
                             << QStringList{"VMR", QStringLiteral("عنوان"), "Title", "7"};
    QTest::newRow("sha1 protected") << "sha1" << "VMR:a:b:c" << QStringList{"VMR", "a", "b", "c"};
    // Empty fields count: the three colons split the text into the marker and three empty strings,
    // and no default is filled in for them.
    QTest::newRow("three empty fields") << "checksum" << "VMR:::" << QStringList{"VMR", "", "", ""};
    QTest::newRow("line end belongs to the agent id")
        << "none" << "VMR: P : E :1\r\n" << QStringList{"VMR", " P ", " E ", "1\r\n"};
    // Extra fields are not ignored. Either the count is exactly four or the whole manifest gives
    // way to the defaults; single fields are never mixed with defaults.
    QTest::newRow("five fields") << "checksum" << "VMR:a:b:c:1" << defaults;
    QTest::newRow("three fields") << "checksum" << "VMR:a:1" << defaults;
    QTest::newRow("lower-case marker") << "checksum" << "vmr:a:b:1" << defaults;
    QTest::newRow("other key") << "otherkey" << "VMR:a:b:1" << defaults;
    QTest::newRow("not enciphered") << "plain" << "VMR:a:b:1" << defaults;
    QTest::newRow("empty file") << "plain" << "" << defaults;
}

void TestManifest::readsFields()
{
    QFETCH(QString, form);
    QFETCH(QString, plain);
    QFETCH(QStringList, expected);

    // The text begins with 'V', not with the cipher's version byte 3, hence the expected warning.
    // An empty file is too short for the version check and gives no warning, and QtTest fails a
    // test whose expected message does not come.
    if (form == "plain") {
        writeManifest(plain.toUtf8());
        if (!plain.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    } else {
        // The XOR with 0x5a changes only the lowest byte of the key. "otherkey" also falls through
        // to the checksum below, and that is how the wrong key is noticed.
        TextCipher writer(form == "otherkey" ? AppGlobals::ManifestKey() ^ 0x5a : AppGlobals::ManifestKey());
        writer.setIntegrityMode(form == "sha1"   ? TextCipher::ProtectionHash
                                : form == "none" ? TextCipher::ProtectionNone
                                                 : TextCipher::ProtectionChecksum);
        writeManifest(writer.EncryptText(plain));
    }
    QCOMPARE(AppGlobals::ReadManifest(), expected);
}

void TestManifest::keyIsASetting()
{
    const quint64 builtIn = AppGlobals::ManifestKey();
    qputenv("VELMOR_MANIFEST_KEY", "0x1122334455667788");
    QCOMPARE(AppGlobals::ManifestKey(), quint64(0x1122334455667788ULL));

    TextCipher writer(0x1122334455667788ULL);
    writeManifest(writer.EncryptText(QStringLiteral("VMR:p:e:42")));
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("42"));

    qunsetenv("VELMOR_MANIFEST_KEY");
    QCOMPARE(AppGlobals::ManifestKey(), builtIn);
    // The manifest written under the other key is still on disk. The built-in key no longer
    // deciphers it, so the agent id falls back to "1".
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("1"));
}

void TestManifest::rereadAtEveryCall()
{
    // One writer serves both manifests. No call of AppGlobals stands between a write and its
    // check, so a value kept from an earlier read would show, also after the file is removed.
    TextCipher writer(AppGlobals::ManifestKey());
    writeManifest(writer.EncryptText(QStringLiteral("VMR:p:e:first")));
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("first"));
    writeManifest(writer.EncryptText(QStringLiteral("VMR:p:e:second")));
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("second"));
    QFile::remove(AppGlobals::ManifestPath());
    QCOMPARE(AppGlobals::ManifestAgentId(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
