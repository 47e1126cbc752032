// SOAP 1.1 and 1.2 envelopes as an .asmx service reads and writes them.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QXmlStreamWriter>

#include <functional>

namespace standin {

constexpr const char soap11Envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char soap12Envelope[] = "http://www.w3.org/2003/05/soap-envelope";

struct SoapRequest
{
    int version = 0;           // 1: SOAP 1.1, 2: SOAP 1.2, 0: no SOAP envelope
    QString operation;         // local name of the body's first element
    QString operationNamespace;
    QMap<QString, QString> fields; // its children's texts, the first of each name
    QString error;             // why the request could not be read; "" when it could
};

SoapRequest parseSoapRequest(const QByteArray &body);

QByteArray soapContentType(int version);

// An envelope of that version whose body writeBody fills.
QByteArray soapEnvelope(int version, const std::function<void(QXmlStreamWriter &)> &writeBody);

// A fault: Sender/Client when senderFault, else Receiver/Server.
QByteArray soapFault(int version, bool senderFault, const QString &text);

// Writes <name>text</name>, leaving out an empty text as the service does.
void writeOptional(QXmlStreamWriter &writer, const QString &name, const QString &text);

} // namespace standin
