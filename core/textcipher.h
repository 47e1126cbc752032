// A small symmetric cipher with a 64-bit key: two header bytes (version 3,
// flags) and a body chained by XOR with the key bytes, with optional
// compression and a checksum or SHA-1 integrity block. The manifest format.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class TextCipher {
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum Error { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };

    enum Flag : quint8 { FlagCompressed = 0x01, FlagChecksum = 0x02, FlagHash = 0x04 };
    static constexpr quint8 formatVersion = 3;

    TextCipher();
    explicit TextCipher(quint64 key);

    void setKey(quint64 key);
    quint64 key() const { return m_key; }

    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    CompressionMode compressionMode() const { return m_compressionMode; }
    void setIntegrityMode(IntegrityMode mode) { m_integrityMode = mode; }
    IntegrityMode integrityMode() const { return m_integrityMode; }
    Error lastError() const { return m_lastError; }

    QByteArray EncryptBytes(const QByteArray &plain);
    // The same with a given first body byte in place of a random one, so that
    // a writer's output can be reproduced exactly.
    QByteArray EncryptBytes(const QByteArray &plain, quint8 randomByte);
    QByteArray EncryptText(const QString &plain);
    QByteArray DecryptBytes(const QByteArray &cipher);
    QString DecryptToText(const QByteArray &cipher);

private:
    quint64 m_key = 0;
    QVector<quint8> m_keyBytes;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityMode m_integrityMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
};
