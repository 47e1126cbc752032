/*
 * Reads SOAP requests into an operation name with a flat map of fields, and writes envelopes and
 * faults. parseSoapRequest walks forward through the XML once, from the envelope past its headers
 * to the body's first element and that element's children. In the other direction soapEnvelope
 * writes the frame and lets a callback fill the body; soapFault is built on it. The version
 * number, 1 or 2, ties both sides together, since it selects the envelope namespace and the
 * content type.
 */
#include "standins/service/soapenvelope.h"

#include <QXmlStreamReader>

namespace standin {

// Reports problems through request.error instead of failing. The version is set as soon as the
// envelope's namespace is known, so with a later error the caller can still answer with a fault in
// the client's version; version 0 means that no usable envelope was found.
SoapRequest parseSoapRequest(const QByteArray &body)
{
    SoapRequest request;
    QXmlStreamReader reader(body);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("Envelope")) {
        request.error = QStringLiteral("no SOAP envelope");
        return request;
    }
    const QStringRef envelopeNs = reader.namespaceUri();
    if (envelopeNs == QLatin1String(soap12Envelope))
        request.version = 2;
    else if (envelopeNs == QLatin1String(soap11Envelope))
        request.version = 1;
    else {
        request.error = QStringLiteral("unknown envelope namespace ") + envelopeNs.toString();
        return request;
    }
    bool inBody = false;
    // Each round looks at one child of the envelope. Skipping a header's whole element matters, as
    // the next call would otherwise step into its children.
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri() == envelopeNs && reader.name() == QLatin1String("Header")) {
            reader.skipCurrentElement();
            continue;
        }
        if (reader.namespaceUri() == envelopeNs && reader.name() == QLatin1String("Body")) {
            inBody = true;
            break;
        }
        request.error = QStringLiteral("unexpected element ") + reader.name().toString();
        return request;
    }
    if (!inBody) {
        request.error = QStringLiteral("no SOAP body");
        return request;
    }
    if (!reader.readNextStartElement()) {
        request.error = QStringLiteral("empty SOAP body");
        return request;
    }
    request.operation = reader.name().toString();
    request.operationNamespace = reader.namespaceUri().toString();
    // readElementText also consumes the child's end tag, so the next round lands on its sibling.
    // Nested elements are flattened to their text: <a>1<b>2</b></a> gives a = "12".
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (!request.fields.contains(name))
            request.fields.insert(name, text);
    }
    // The loop also ends when the XML breaks off. The fields read until then stay in the request
    // beside the error.
    if (reader.hasError())
        request.error = reader.errorString();
    return request;
}

QByteArray soapContentType(int version)
{
    return version == 1 ? QByteArray("text/xml; charset=utf-8") : QByteArray("application/soap+xml; charset=utf-8");
}

QByteArray soapEnvelope(int version, const std::function<void(QXmlStreamWriter &)> &writeBody)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    const QString soapNs = QLatin1String(version == 1 ? soap11Envelope : soap12Envelope);
    // Declared ahead of the first element, these prefixes end up on the envelope. The fault codes
    // below spell out "soap:" as text and so rely on this very prefix.
    writer.writeNamespace(soapNs, QStringLiteral("soap"));
    writer.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    writer.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema"), QStringLiteral("xsd"));
    writer.writeStartElement(soapNs, QStringLiteral("Envelope"));
    writer.writeStartElement(soapNs, QStringLiteral("Body"));
    writeBody(writer);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

QByteArray soapFault(int version, bool senderFault, const QString &text)
{
    return soapEnvelope(version, [&](QXmlStreamWriter &writer) {
        const QString soapNs = QLatin1String(version == 1 ? soap11Envelope : soap12Envelope);
        writer.writeStartElement(soapNs, QStringLiteral("Fault"));
        // The two versions differ in shape: 1.1 has faultcode and faultstring without a namespace,
        // while 1.2 nests Value and Text in elements of the envelope's namespace.
        if (version == 1) {
            writer.writeTextElement(QStringLiteral("faultcode"),
                                    senderFault ? QStringLiteral("soap:Client") : QStringLiteral("soap:Server"));
            writer.writeTextElement(QStringLiteral("faultstring"), text);
            writer.writeEmptyElement(QStringLiteral("detail"));
        } else {
            writer.writeStartElement(soapNs, QStringLiteral("Code"));
            writer.writeTextElement(soapNs, QStringLiteral("Value"),
                                    senderFault ? QStringLiteral("soap:Sender") : QStringLiteral("soap:Receiver"));
            writer.writeEndElement();
            writer.writeStartElement(soapNs, QStringLiteral("Reason"));
            writer.writeStartElement(soapNs, QStringLiteral("Text"));
            writer.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("en"));
            writer.writeCharacters(text);
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEmptyElement(soapNs, QStringLiteral("Detail"));
        }
        writer.writeEndElement();
    });
}

void writeOptional(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    if (!text.isEmpty())
        writer.writeTextElement(name, text);
}

} // namespace standin
