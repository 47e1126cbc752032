// The manifest cipher against vectors worked out from the format by hand
// (a separate script, outputs pasted), both directions, and damaged input.
#include "core/textcipher.h"

#include <QtTest>

namespace {
// The key is used from its least significant byte upwards, so key1 supplies 1, 2, 3 and so on to
// 8, which keeps the vectors easy to follow by hand.
constexpr quint64 key1 = 0x0807060504030201ULL;  // byte i == i + 1
constexpr quint64 key2 = 0x1122334455667788ULL;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestTextCipher : public QObject {
    Q_OBJECT
private slots:
    void vectors_data();
    void vectors();
    void decryptOnlyForms_data();
    void decryptOnlyForms();
    void damagedInput_data();
    void damagedInput();
    void noKey();
    void randomByteChangesWholeBody();
    void automaticCompression();
};

// A cipher text is the version byte 3, a flags byte and the enciphered body. The body holds the
// random byte, then the checksum or digest if there is one, then the data. Each body byte is XORed
// with its key byte and with the cipher byte before it.
void TestTextCipher::vectors_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<int>("randomByte");
    QTest::addColumn<int>("integrity");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // The random byte 0xa5 ^ key byte 0x01 gives 0xa4; then 'V' 0x56 ^ 0x02 ^ 0xa4 gives 0xf0. Two
    // header bytes, the random byte and nine text bytes make 12 in all.
    QTest::newRow("no integrity") << key1 << 0xa5 << int(TextCipher::ProtectionNone)
                                  << QByteArray("VMR:a:b:1") << hex("0300a4f0bee8d7b08de7dcef");
    // 14 body bytes: index 8 is chained with key byte 0 again.
    QTest::newRow("checksum, body longer than the key")
        << key1 << 0x00 << int(TextCipher::ProtectionChecksum) << QByteArray("hello world")
        << hex("030201ada8c4a4cea5c2e396fa8ce587");
    // A SHA-1 digest takes 20 bytes, so three bytes of text become 2 + 1 + 20 + 3 = 26. The first
    // body byte is 0x3c ^ 0x88 = 0xb4, since 0x88 is the lowest byte of key2.
    QTest::newRow("sha1") << key2 << 0x3c << int(TextCipher::ProtectionHash) << QByteArray("abc")
                          << hex("0304b46a95fe8cf8dc4cae633b4b7e354794709b2da0792b6b19");
    // The five Persian letters take two bytes each, so the text is 22 bytes long and the cipher
    // text 2 + 1 + 2 + 22 = 27.
    QTest::newRow("utf-8 manifest text")
        << key2 << 0x11 << int(TextCipher::ProtectionChecksum)
        << QStringLiteral("VMR:عنوان:Title:1").toUtf8()
        << hex("0302992184878eeff73e0fa141cd01ea6fa7a9e4d6eada85c2e950");
}

void TestTextCipher::vectors()
{
    QFETCH(quint64, key);
    QFETCH(int, randomByte);
    QFETCH(int, integrity);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    TextCipher writer(key);
    // With compression off, the bytes depend only on the key, the random byte, the integrity mode
    // and the text, and can be compared one by one.
    writer.setCompressionMode(TextCipher::CompressionNever);
    writer.setIntegrityMode(TextCipher::IntegrityMode(integrity));
    QCOMPARE(writer.EncryptBytes(plain, quint8(randomByte)).toHex(), cipher.toHex());
    QCOMPARE(writer.lastError(), TextCipher::ErrorNoError);

    // The reader is given no integrity mode, though the rows use three different ones: decryption
    // goes by the flags byte of the input, not by the object's own setting.
    TextCipher reader(key);
    QCOMPARE(reader.DecryptBytes(cipher), plain);
    QCOMPARE(reader.lastError(), TextCipher::ErrorNoError);
    QCOMPARE(reader.DecryptToText(cipher), QString::fromUtf8(plain));
}

// These rows go from cipher text to plain text only. In the first, the bytes after the checksum
// decipher to 00 00 00 64, the length 100 with its high byte first, and then the zlib stream. In
// the second, the seven body bytes are the random byte, two checksum bytes and "both", too few to
// hold a digest as well.
void TestTextCipher::decryptOnlyForms_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("plain");

    // Compressed (4-byte length + zlib level 9) with a checksum.
    QTest::newRow("compressed") << hex("03037f8bafabaea8cbbb601166c6fef8fff51d0660")
                                << QByteArray(100, 'A');
    // Both integrity flags: only the checksum is read, no digest expected.
    QTest::newRow("checksum and hash flags") << hex("0306432a0563097b14") << QByteArray("both");
}

void TestTextCipher::decryptOnlyForms()
{
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, plain);
    TextCipher reader(key1);
    QCOMPARE(reader.DecryptBytes(cipher), plain);
    QCOMPARE(reader.lastError(), TextCipher::ErrorNoError);
}

void TestTextCipher::damagedInput_data()
{
    QTest::addColumn<quint64>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("warning");

    const QByteArray checksummed = hex("030201ada8c4a4cea5c2e396fa8ce587");
    QByteArray flipped = checksummed;
    // Index 9 of the input is body byte 7, the 'o' of "hello". Because of the chaining the change
    // also reaches the next byte: 'o' 0x6f becomes 0x7f and the blank 0x20 becomes 0x30, and the
    // checksum no longer fits.
    flipped[9] = char(flipped[9] ^ 0x10);

    // Input of up to two bytes leaves the previous error as it was (2).
    QTest::newRow("empty") << key1 << QByteArray() << 2 << QByteArray();
    QTest::newRow("two bytes") << key1 << hex("0300") << 2 << QByteArray();
    // The error left beforehand is 2 as well, so it is the warning that tells this row from the
    // two above, where the input is not looked at.
    QTest::newRow("version 2") << key1 << hex("0200a4f0bee8d7b08de7dcef") << 2
                               << QByteArray("Invalid version or not a cyphertext.");
    QTest::newRow("body byte changed") << key1 << flipped << 3 << QByteArray();
    QTest::newRow("wrong key, checksum") << key2 << checksummed << 3 << QByteArray();
    // The flags promise a checksum, but only the random byte follows. Too little data for the
    // block counts as an integrity error (3), just like a mismatch.
    QTest::newRow("checksum block cut short") << key1 << hex("030201") << 3 << QByteArray();
    QTest::newRow("digest block cut short") << key2 << hex("0304b46a95fe8cf8dc4cae63") << 3 << QByteArray();
}

void TestTextCipher::damagedInput()
{
    QFETCH(quint64, key);
    QFETCH(QByteArray, cipher);
    QFETCH(int, error);
    QFETCH(QByteArray, warning);

    TextCipher reader(key);
    // Leave error 2 behind, so that "unchanged" can be seen.
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    // Four bytes are enough to get past the length check, and 0x09 is not the version byte 3.
    reader.DecryptBytes(hex("09000000"));
    QCOMPARE(reader.lastError(), TextCipher::ErrorUnknownVersion);

    // The expectation has to be set before the call that warns. Rows without a warning must not
    // set one, as a message that never comes would fail them.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QVERIFY(reader.DecryptBytes(cipher).isEmpty());
    QCOMPARE(int(reader.lastError()), error);
}

void TestTextCipher::noKey()
{
    TextCipher cipher;
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    // The input is the intact "no integrity" vector, so the missing key is the only reason for the
    // empty result.
    QVERIFY(cipher.DecryptBytes(hex("0300a4f0bee8d7b08de7dcef")).isEmpty());
    QCOMPARE(cipher.lastError(), TextCipher::ErrorNoKeySet);
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(cipher.EncryptBytes("x").isEmpty());
    QCOMPARE(cipher.lastError(), TextCipher::ErrorNoKeySet);
}

void TestTextCipher::randomByteChangesWholeBody()
{
    TextCipher cipher(key1);
    const QByteArray plain("VMR:same text:again:1");
    const QByteArray a = cipher.EncryptBytes(plain, 0x01);
    const QByteArray b = cipher.EncryptBytes(plain, 0x02);
    QCOMPARE(a.left(2), b.left(2));
    // The first two bytes are version and flags and do not depend on the random byte. Under key1
    // the first body bytes are 0x01 ^ 0x01 = 0x00 and 0x02 ^ 0x01 = 0x03, and the chaining carries
    // the difference on to the last byte.
    for (int i = 2; i < a.size(); ++i)
        QVERIFY2(a[i] != b[i], qPrintable(QString::number(i)));
    QCOMPARE(cipher.DecryptBytes(a), plain);
    QCOMPARE(cipher.DecryptBytes(b), plain);

    // Without integrity a wrong key garbles everything and reports nothing.
    TextCipher plainWriter(key1);
    plainWriter.setIntegrityMode(TextCipher::ProtectionNone);
    TextCipher wrong(key2);
    const QByteArray garbled = wrong.DecryptBytes(plainWriter.EncryptBytes(plain));
    QCOMPARE(wrong.lastError(), TextCipher::ErrorNoError);
    // Only the two header bytes and the random byte are taken off, so even the length looks right.
    // A caller that uses ProtectionNone has to judge the content itself, as the manifest does with
    // its marker and field count.
    QCOMPARE(garbled.size(), plain.size());
    QVERIFY(garbled != plain);
}

void TestTextCipher::automaticCompression()
{
    TextCipher cipher(key2);
    const QByteArray shortText("VMR:a:b:1");
    // A new cipher uses a checksum by default, and its automatic mode leaves so short a text
    // uncompressed.
    QCOMPARE(quint8(cipher.EncryptBytes(shortText)[1]), quint8(TextCipher::FlagChecksum));

    const QByteArray longText(4000, 'z');
    const QByteArray packed = cipher.EncryptBytes(longText);
    QCOMPARE(quint8(packed[1]), quint8(TextCipher::FlagChecksum | TextCipher::FlagCompressed));
    QVERIFY(packed.size() < 200);
    QCOMPARE(cipher.DecryptBytes(packed), longText);

    // Forced compression also applies to a nine-byte text, where the four-byte length and the zlib
    // framing cost more than they save.
    cipher.setCompressionMode(TextCipher::CompressionAlways);
    const QByteArray forced = cipher.EncryptBytes(shortText);
    QCOMPARE(quint8(forced[1]), quint8(TextCipher::FlagChecksum | TextCipher::FlagCompressed));
    QCOMPARE(cipher.DecryptBytes(forced), shortText);

    // A compressed payload that is not zlib data, or whose length header
    // claims more than it could hold, gives nothing and error 0.
    TextCipher raw(key2);
    raw.setCompressionMode(TextCipher::CompressionNever);
    raw.setIntegrityMode(TextCipher::ProtectionNone);
    // The sizes 11 and 8 are given because the payloads contain zero bytes, at which a plain C
    // string would end. The first claims 5 bytes and goes on with text that is no zlib stream; the
    // second claims 0x7fffffff bytes for a stream of four.
    for (const QByteArray &payload : {QByteArray("\x00\x00\x00\x05garbage", 11),
                                      QByteArray("\x7f\xff\xff\xff\x78\xda\x03\x00", 8)}) {
        // The payload is enciphered as ordinary data and only then marked as compressed. The flags
        // byte lies outside the enciphered body, so it can be set directly, and without integrity
        // nothing stops the payload before it is unpacked.
        QByteArray bad = raw.EncryptBytes(payload, 0x33);
        bad[1] = char(TextCipher::FlagCompressed);
        QVERIFY(raw.DecryptBytes(bad).isEmpty());
        QCOMPARE(raw.lastError(), TextCipher::ErrorNoError);
    }
}

QTEST_GUILESS_MAIN(TestTextCipher)
#include "tst_textcipher.moc"
