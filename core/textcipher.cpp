/*
 * Turns bytes or text into a keyed block that describes itself, and back. Encryption compresses if
 * wanted, computes the integrity block over the result, puts one extra byte in front and chains it
 * all with the key bytes. Decryption undoes these steps in the opposite order, guided by the flags
 * byte and not by the object's own modes. A key must be set first, by constructor or setKey;
 * otherwise both directions return an empty array and set the last error.
 */
#include "core/textcipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtGlobal>

namespace {
quint16 checksum(const QByteArray &data)
{
    return qChecksum(data.constData(), uint(data.size()), Qt::ChecksumIso3309);
}
} // namespace

TextCipher::TextCipher() = default;

TextCipher::TextCipher(quint64 key)
{
    setKey(key);
}

void TextCipher::setKey(quint64 key)
{
    m_key = key;
    // Without this a second key would be appended after the first, and the cipher would go on
    // using the first eight bytes.
    m_keyBytes.clear();
    // Lowest byte first: key 0x0102030405060708 starts with 0x08 and ends with 0x01.
    for (int i = 0; i < 8; ++i)
        m_keyBytes.append(quint8((key >> (8 * i)) & 0xff));
}

QByteArray TextCipher::EncryptBytes(const QByteArray &plain)
{
    // The random byte only makes equal texts differ; the shared generator
    // is not reseeded from the clock for it.
    return EncryptBytes(plain, quint8(QRandomGenerator::global()->generate() & 0xff));
}

QByteArray TextCipher::EncryptBytes(const QByteArray &plain, quint8 randomByte)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    quint8 flags = 0;
    QByteArray payload = plain;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(plain, 9);
        flags |= FlagCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(plain, 9);
        // The compressed size includes the four length bytes of qCompress, so very short input
        // stays as it is.
        if (compressed.size() < plain.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }

    // Covers the payload after compression, so decryption can check it before unpacking.
    QByteArray integrity;
    if (m_integrityMode == ProtectionChecksum) {
        flags |= FlagChecksum;
        integrity.resize(2);
        qToBigEndian<quint16>(checksum(payload), integrity.data());
    } else if (m_integrityMode == ProtectionHash) {
        flags |= FlagHash;
        integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray body = QByteArray(1, char(randomByte)) + integrity + payload;
    // Each byte is mixed with the encrypted byte before it, so the first byte influences the rest.
    // With key bytes 0x01 and 0x02, a body of 0x10 0x10 becomes 0x11, then 0x10 ^ 0x02 ^ 0x11 =
    // 0x03.
    quint8 previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        const quint8 c = quint8(body[i]) ^ m_keyBytes[i % 8] ^ previous;
        body[i] = char(c);
        previous = c;
    }

    m_lastError = ErrorNoError;
    return QByteArray(1, char(formatVersion)) + QByteArray(1, char(flags)) + body;
}

QByteArray TextCipher::EncryptText(const QString &plain)
{
    return EncryptBytes(plain.toUtf8());
}

QByteArray TextCipher::DecryptBytes(const QByteArray &cipher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cipher.size() < 3)
        return QByteArray();
    if (quint8(cipher[0]) != formatVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning("Invalid version or not a cyphertext.");
        return QByteArray();
    }

    const quint8 flags = quint8(cipher[1]);
    QByteArray data = cipher.mid(2);
    quint8 previous = 0;
    for (int i = 0; i < data.size(); ++i) {
        // Kept before data[i] is overwritten, because the next byte needs the encrypted value.
        const quint8 c = quint8(data[i]);
        data[i] = char(c ^ m_keyBytes[i % 8] ^ previous);
        previous = c;
    }
    // The extra first byte goes only now, since the key index counts from it.
    data.remove(0, 1);

    bool intact = true;
    if (flags & FlagChecksum) {
        if (data.size() < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(data.constData());
        data.remove(0, 2);
        intact = stored == checksum(data);
    } else if (flags & FlagHash) {
        if (data.size() < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = data.left(20);
        data.remove(0, 20);
        intact = stored == QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }

    if (flags & FlagCompressed) {
        // Deflate cannot expand more than about 1032:1; a length header that
        // claims more is damage, and would make qUncompress allocate it.
        const quint64 claimed = data.size() >= 4 ? qFromBigEndian<quint32>(data.constData()) : 0;
        // Ten bytes of data allow a claim of up to 11064.
        const quint64 possible = quint64(data.size()) * 1100 + 64;
        data = claimed > possible ? QByteArray() : qUncompress(data);
    }
    m_lastError = ErrorNoError;
    return data;
}

QString TextCipher::DecryptToText(const QByteArray &cipher)
{
    return QString::fromUtf8(DecryptBytes(cipher));
}
