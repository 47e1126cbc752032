// The stand-in update service: answers the service's SOAP calls from a catalogue,
// the news form call, and file downloads; can be told to misbehave; records requests.
#pragma once

#include "standins/service/catalogue.h"
#include "standins/service/httpmessage.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class QFile;
class QTcpServer;
class QTcpSocket;

namespace standin {

struct SoapRequest;

// How the stand-in answers a request.
struct Behaviour
{
    enum Kind {
        Normal, // answer from the catalogue
        Fault,  // a SOAP fault with faultText
        Reply,  // an HTTP answer with status, contentType and body as given
        Raw,    // the bytes of raw as they are, then close
        Close,  // close the connection without answering
        Silent, // keep the connection open and never answer
        Slow    // the Normal answer, one byte every intervalMs
    };
    Kind kind = Normal;
    int soapVersion = 0; // Normal, Fault: 0 answers in the request's version; 1 or 2 forces one
    bool senderFault = false;
    QString faultText = QStringLiteral("Server was unable to process request.");
    int status = 500;
    QByteArray contentType;
    QByteArray body;
    QByteArray raw;
    int intervalMs = 200; // Slow
};

struct RecordedRequest
{
    HttpRequest http;
    QString operation; // SOAP operation, "GetNews_BannerByAgent" for the form call, "" for a file
    int soapVersion = 0;
    QMap<QString, QString> fields; // children of the request element, or the form's fields
};

struct OperationRecord
{
    int operationType = 0;
    QString hostOs;
    QString hostMachineId;
    enum State { Open, Succeeded, Failed } state = Open;
    QMap<QString, QString> failure; // the MarkFailed fields
};

class StandinService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *DefaultEndpointPath = "/myservice.asmx";

    explicit StandinService(QObject *parent = nullptr);
    ~StandinService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;     // http://127.0.0.1:<port>
    QString endpointUrl() const; // baseUrl + endpoint path

    // The calls below may come from any thread.
    void setCatalogue(const Catalogue &catalogue);
    void setFilesFolder(const QString &folder);
    // operation "" : every request without a behaviour of its own (files and form call too).
    void setBehaviour(const QString &operation, const Behaviour &behaviour);
    void clearBehaviours();
    QList<RecordedRequest> requests() const;
    void clearRequests();
    QMap<QString, OperationRecord> operations() const; // by operation id

signals:
    void requestReceived(const QString &operation);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const HttpRequest &request);
    QByteArray answerSoap(const HttpRequest &request, const SoapRequest &soap, RecordedRequest *record,
                          const Behaviour &behaviour);
    QByteArray answerNewsForm(const HttpRequest &request, RecordedRequest *record);
    // A whole answer, or only the header when *path is set: the body is that file's bytes
    // from first on, count of them, sent as the socket drains.
    QByteArray answerFile(const HttpRequest &request, QString *path, qint64 *first, qint64 *count);
    void sendFile(QTcpSocket *socket, const QString &path, qint64 first, qint64 count);
    void pumpFile(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, const QByteArray &data, int intervalMs);
    QByteArray answerOperation(const QString &operation, const QMap<QString, QString> &fields, int version,
                               bool *fault);
    Behaviour behaviourFor(const QString &operation) const;
    QString expand(const QString &url) const;

    QTcpServer *server = nullptr;
    QHash<QTcpSocket *, QByteArray> buffers;
    struct Transfer
    {
        QFile *file;
        qint64 remaining;
    };
    QHash<QTcpSocket *, Transfer> transfers;

    mutable QMutex mutex;
    Catalogue catalogue;
    QString filesFolder;
    QMap<QString, Behaviour> behaviours;
    QList<RecordedRequest> recorded;
    QMap<QString, OperationRecord> issued;
    quint16 listeningPort = 0;
};

} // namespace standin
