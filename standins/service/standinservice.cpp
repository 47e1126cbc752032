/*
 * Runs a local HTTP server that answers SOAP calls, a news form and file downloads from a
 * catalogue and a folder, and records the requests it gets. Bytes flow from onNewConnection
 * through onReadyRead, which gathers one request per connection, to handle, which picks a route,
 * applies the behaviour set for the operation and sends the answer. Port, catalogue, folder,
 * behaviours, recorded requests and issued operations share one mutex; buffers and transfers are
 * used without it, by the socket handlers. The lock has to be released before a URL is expanded,
 * since expand reaches port(), which takes it again.
 */
#include "standins/service/standinservice.h"

#include "service/namespaces.h"
#include "standins/service/soapenvelope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QXmlStreamWriter>

#include <memory>

namespace standin {

namespace {

const QString tempuri = QLatin1String(service::serviceNamespace);

// Title, NewsURL and Banners of a news list, inside whatever element holds them.
void writeNewsChildren(QXmlStreamWriter &writer, const CatalogueNews &news,
                       const std::function<QString(const QString &)> &expand)
{
    writeOptional(writer, QStringLiteral("Title"), news.title);
    writeOptional(writer, QStringLiteral("NewsURL"), expand(news.newsUrl));
    // Banners is written even when the list is empty, unlike the two texts above.
    writer.writeStartElement(QStringLiteral("Banners"));
    for (const QString &banner : news.banners) {
        writer.writeStartElement(QStringLiteral("Banner"));
        writeOptional(writer, QStringLiteral("URL"), expand(banner));
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// Strips one pair of quotes and only when both are there; the size test keeps a lone quote from
// counting as both ends.
QByteArray unquoted(QByteArray text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

// The action parameter of a SOAP 1.2 content type, "" when it has none.
QByteArray actionParameter(const QByteArray &contentType)
{
    // For application/soap+xml; action="urn:x" the second part matches, and the 7 characters of
    // "action=" are cut off before the quotes.
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.startsWith("action="))
            return unquoted(item.mid(7));
    }
    return QByteArray();
}

QByteArray fileContentType(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("png"))
        return "image/png";
    return "application/octet-stream";
}

} // namespace

// The server is a child of this object and is deleted with it.
StandinService::StandinService(QObject *parent)
    : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &StandinService::onNewConnection);
}

StandinService::~StandinService() = default;

bool StandinService::listen(quint16 wanted)
{
    if (!server->listen(QHostAddress::LocalHost, wanted))
        return false;
    QMutexLocker lock(&mutex);
    // Asked back from the server because wanted may be 0, in which case the system picks the port.
    listeningPort = server->serverPort();
    return true;
}

quint16 StandinService::port() const
{
    QMutexLocker lock(&mutex);
    return listeningPort;
}

QString StandinService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString StandinService::endpointUrl() const
{
    return baseUrl() + QLatin1String(DefaultEndpointPath);
}

void StandinService::setCatalogue(const Catalogue &value)
{
    QMutexLocker lock(&mutex);
    catalogue = value;
}

void StandinService::setFilesFolder(const QString &folder)
{
    QMutexLocker lock(&mutex);
    filesFolder = folder;
}

// Replaces an earlier behaviour for the same operation. An empty operation name sets the fallback
// that behaviourFor uses when there is no entry of its own.
void StandinService::setBehaviour(const QString &operation, const Behaviour &behaviour)
{
    QMutexLocker lock(&mutex);
    behaviours.insert(operation, behaviour);
}

void StandinService::clearBehaviours()
{
    QMutexLocker lock(&mutex);
    behaviours.clear();
}

// Hands out a copy, so the caller can go through it while new requests are being recorded.
QList<RecordedRequest> StandinService::requests() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

void StandinService::clearRequests()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
}

QMap<QString, OperationRecord> StandinService::operations() const
{
    QMutexLocker lock(&mutex);
    return issued;
}

// Looks for the operation's own entry first, then for the one under the empty name, and else
// returns a default-constructed Behaviour. Requests without an operation, such as file downloads,
// go straight to the fallback.
Behaviour StandinService::behaviourFor(const QString &operation) const
{
    QMutexLocker lock(&mutex);
    if (!operation.isEmpty() && behaviours.contains(operation))
        return behaviours.value(operation);
    return behaviours.value(QString());
}

QString StandinService::expand(const QString &url) const
{
    QString out = url;
    return out.replace(QLatin1String("{base}"), baseUrl());
}

void StandinService::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Drives file downloads: whenever the socket has sent something, pumpFile tops it up. For
        // a socket without a transfer the call returns at once.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpFile(socket); });
        // Frees what belongs to the connection, including the open file of a download the client
        // broke off. The socket is emitting this signal itself, hence deleteLater.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            if (transfers.contains(socket))
                delete transfers.take(socket).file;
            socket->deleteLater();
        });
        // The entry also serves as a mark: as long as it exists, the connection still waits for
        // its request.
        buffers.insert(socket, QByteArray());
    }
}

void StandinService::onReadyRead(QTcpSocket *socket)
{
    if (!buffers.contains(socket))
        return; // answered already; one request per connection
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    HttpRequest request;
    int consumed = 0;
    // The buffer entry is removed before an answer is written, so bytes that come in later are
    // ignored. The reference to the buffer is dangling from then on, but request holds its own
    // data.
    switch (parseHttpRequest(buffer, &request, &consumed)) {
    case ParseState::Incomplete:
        return;
    case ParseState::Bad:
        buffers.remove(socket);
        socket->write(httpResponse(400, "text/plain", "bad request"));
        socket->disconnectFromHost();
        return;
    case ParseState::Complete:
        buffers.remove(socket);
        handle(socket, request);
        return;
    }
}

// Works in a fixed order: find the route, read the operation and its fields, build the answer,
// record the request, send. Recording comes before sending, so a caller whose client has its
// answer will find the request in requests().
void StandinService::handle(QTcpSocket *socket, const HttpRequest &request)
{
    RecordedRequest record;
    record.http = request;
    const QByteArray path = request.path();
    const QByteArray endpointPath = DefaultEndpointPath;
    const QByteArray newsPath = endpointPath + "/GetNews_BannerByAgent";

    // A method and path that fit none of the tests keep NotAllowed and get a 405 in the normal
    // case, for example a POST to another path.
    enum Route { Soap, News, File, NotAllowed } route = NotAllowed;
    if (request.method == "POST" && path == endpointPath)
        route = Soap;
    else if (request.method == "POST" && path == newsPath)
        route = News;
    else if (request.method == "GET" || request.method == "HEAD")
        route = File;

    SoapRequest soap;
    if (route == Soap) {
        // Parsed before the behaviour is looked up, since the operation name selects the
        // behaviour, and so that the record is filled even when the answer is a canned one.
        soap = parseSoapRequest(request.body);
        record.operation = soap.operation;
        record.soapVersion = soap.version;
        record.fields = soap.fields;
    } else if (route == News) {
        record.operation = QStringLiteral("GetNews_BannerByAgent");
        const QUrlQuery form(QString::fromUtf8(request.body));
        // When a name is repeated, the last value stays, whereas the SOAP reader keeps the first.
        for (const auto &item : form.queryItems(QUrl::FullyDecoded))
            record.fields.insert(item.first, item.second);
    }

    const Behaviour behaviour = behaviourFor(record.operation);
    QByteArray answer;
    QString filePath;
    qint64 fileFirst = 0;
    qint64 fileCount = 0;
    bool silent = false;
    bool close = false;
    // Silent, Close, Raw and Reply apply whatever the route is. The others need the route: a SOAP
    // fault is wrapped in an envelope by answerSoap, and a fault elsewhere becomes a plain 500.
    switch (behaviour.kind) {
    case Behaviour::Silent:
        silent = true;
        break;
    case Behaviour::Close:
        close = true;
        break;
    case Behaviour::Raw:
        answer = behaviour.raw;
        break;
    case Behaviour::Reply:
        answer = httpResponse(behaviour.status, behaviour.contentType, behaviour.body);
        break;
    case Behaviour::Fault:
    case Behaviour::Normal:
    case Behaviour::Slow:
        if (route == Soap)
            answer = answerSoap(request, soap, &record, behaviour);
        else if (behaviour.kind == Behaviour::Fault)
            answer = httpResponse(500, "text/plain; charset=utf-8", behaviour.faultText.toUtf8());
        else if (route == News)
            answer = answerNewsForm(request, &record);
        else if (route == File)
            answer = answerFile(request, &filePath, &fileFirst, &fileCount);
        else
            answer = httpResponse(405, "text/plain", "method not allowed");
        break;
    }

    {
        // The block releases the lock before the signal goes out, so a directly connected slot can
        // call requests() without waiting for a lock held here.
        QMutexLocker lock(&mutex);
        recorded.append(record);
    }
    emit requestReceived(record.operation);

    // The connection stays open without an answer until the other side closes it.
    if (silent)
        return;
    if (close) {
        // Drops the connection at once, without a single byte of an answer.
        socket->abort();
        return;
    }
    if (behaviour.kind == Behaviour::Slow) {
        // trickle sends one byte array, so the file's part is read into memory behind the header
        // here instead of going through sendFile.
        if (!filePath.isEmpty() && fileCount > 0 && request.method != "HEAD") {
            QFile file(filePath);
            if (file.open(QIODevice::ReadOnly) && file.seek(fileFirst))
                answer += file.read(fileCount);
        }
        trickle(socket, answer, behaviour.intervalMs);
        return;
    }
    socket->write(answer);
    // answer holds only the header for a file, and the content follows from disk. A HEAD request
    // gets the same header, with the length a GET would have, and no content.
    if (!filePath.isEmpty() && fileCount > 0 && request.method != "HEAD") {
        sendFile(socket, filePath, fileFirst, fileCount);
        return;
    }
    // Closes only after the bytes already written have gone out, unlike abort.
    socket->disconnectFromHost();
}

// Starts a download whose header has already been written, so a failure can no longer become an
// error status; aborting lets the client notice that the content is missing. On success the
// transfers entry owns the file until pumpFile finishes or the socket disconnects.
void StandinService::sendFile(QTcpSocket *socket, const QString &path, qint64 first, qint64 count)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly) || !file->seek(first)) {
        delete file;
        socket->abort();
        return;
    }
    transfers.insert(socket, {file, count});
    pumpFile(socket);
}

// Keeps a large file out of memory by queueing only as much as the socket is getting rid of. It
// runs once from sendFile and then again on each bytesWritten until nothing remains.
void StandinService::pumpFile(QTcpSocket *socket)
{
    auto it = transfers.find(socket);
    if (it == transfers.end())
        return;
    constexpr qint64 Chunk = 64 * 1024;
    // Refills while less than 256 KiB wait in the socket. For a file of 1 MiB the first call
    // queues four chunks of 64 KiB and leaves 768 KiB for later calls.
    while (it->remaining > 0 && socket->bytesToWrite() < 4 * Chunk) {
        const QByteArray data = it->file->read(qMin(Chunk, it->remaining));
        if (data.isEmpty()) { // the file shrank or cannot be read: the answer cannot be completed
            // The file and the entry go first because abort can emit disconnected right away, and
            // that handler would otherwise delete the file and remove the entry while the iterator
            // is still in use.
            delete it->file;
            transfers.erase(it);
            socket->abort();
            return;
        }
        socket->write(data);
        it->remaining -= data.size();
    }
    if (it->remaining > 0)
        return;
    delete it->file;
    transfers.erase(it);
    // The last chunk has been handed over but may still be queued. The connection is closed once
    // the socket reports that nothing is left to write.
    if (socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
    else
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        });
}

void StandinService::trickle(QTcpSocket *socket, const QByteArray &data, int intervalMs)
{
    // The timer lives with the socket, so a client that gives up ends the trickle too.
    auto *timer = new QTimer(socket);
    // The count is shared because a lambda's own copy would be constant; the pointer keeps it
    // alive as long as the connection exists.
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, data, sent] {
        // Each tick sends one byte, and one further tick closes the connection. 100 bytes at 50 ms
        // take about 5 seconds.
        if (*sent >= data.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(data.mid(*sent, 1));
        ++*sent;
    });
    timer->start(intervalMs);
}

// Checks from the outside in, and the first failure decides the answer. Without a usable envelope
// there is no version to write a fault in, so that case gets a plain 400. A configured fault comes
// before the remaining checks and so also answers requests that would fail them.
QByteArray StandinService::answerSoap(const HttpRequest &request, const SoapRequest &soap, RecordedRequest *record,
                                      const Behaviour &behaviour)
{
    if (soap.version == 0)
        return httpResponse(400, "text/plain; charset=utf-8", soap.error.toUtf8());
    // A version set in the behaviour changes only the answer; the request is still judged by its
    // own version below.
    const int version = behaviour.soapVersion ? behaviour.soapVersion : soap.version;
    const QByteArray contentType = soapContentType(version);
    if (behaviour.kind == Behaviour::Fault)
        return httpResponse(500, contentType, soapFault(version, behaviour.senderFault, behaviour.faultText));
    if (!soap.error.isEmpty())
        return httpResponse(500, contentType, soapFault(version, true, soap.error));
    if (soap.operationNamespace != tempuri)
        return httpResponse(500, contentType,
                            soapFault(version, true, QStringLiteral("Unknown namespace ") + soap.operationNamespace));
    // SOAP 1.1 carries the action in a header of its own, SOAP 1.2 as a parameter of the content
    // type.
    const QByteArray action =
        soap.version == 1 ? unquoted(request.header("SOAPAction")) : actionParameter(request.header("Content-Type"));
    // A missing action is accepted. One that is given must be the namespace directly followed by
    // the operation name.
    if (!action.isEmpty() && action != (tempuri + soap.operation).toUtf8())
        return httpResponse(500, contentType,
                            soapFault(version, true,
                                      QStringLiteral("Server did not recognize the value of HTTP Header SOAPAction: ") +
                                          QString::fromUtf8(action)));
    bool fault = false;
    const QByteArray body = answerOperation(soap.operation, record->fields, version, &fault);
    return httpResponse(fault ? 500 : 200, contentType, body);
}

// Each branch copies what it needs under the lock, releases it and only then builds the XML. Sets
// *fault when the result is a fault and otherwise leaves it alone, so the caller has to initialise
// it.
QByteArray StandinService::answerOperation(const QString &operation, const QMap<QString, QString> &fields,
                                           int version, bool *fault)
{
    const auto expander = [this](const QString &url) { return expand(url); };
    // Wraps the content in an element named after the operation, for example GetNewsListResponse.
    // The default namespace declared on it also covers the children that are written without a
    // prefix.
    const auto answer = [&](const std::function<void(QXmlStreamWriter &)> &writeContent) {
        return soapEnvelope(version, [&](QXmlStreamWriter &writer) {
            writer.writeStartElement(operation + QLatin1String("Response"));
            writer.writeDefaultNamespace(tempuri);
            writeContent(writer);
            writer.writeEndElement();
        });
    };
    // May run with the lock still held, because building a fault needs none of the guarded
    // members.
    const auto failWith = [&](bool sender, const QString &text) {
        *fault = true;
        return soapFault(version, sender, text);
    };

    QMutexLocker lock(&mutex);
    if (operation == QLatin1String("GetLicContents")) {
        const CatalogueLicense *license = catalogue.findLicense(fields.value(QStringLiteral("LicName")),
                                                                fields.value(QStringLiteral("LicContent")),
                                                                fields.value(QStringLiteral("Type")));
        if (!license)
            return failWith(false, QStringLiteral("Server was unable to process request. ---> Unknown key file."));
        // findLicense returns a pointer into the catalogue, which setCatalogue may replace as soon
        // as the lock is gone, hence the copy.
        const CatalogueLicense found = *license;
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            writer.writeStartElement(QStringLiteral("GetLicContentsResult"));
            writeOptional(writer, QStringLiteral("MapCodeName"), found.mapCodeName);
            writeOptional(writer, QStringLiteral("MapCodeID"), found.mapCodeId);
            writeOptional(writer, QStringLiteral("CarBrand"), found.carBrand);
            writeOptional(writer, QStringLiteral("ReleaseName"), found.releaseName);
            // A license without the key omits the element altogether, while an empty list still
            // writes an empty UpdateFiles.
            if (found.hasUpdateFiles) {
                writer.writeStartElement(QStringLiteral("UpdateFiles"));
                for (const CatalogueModelUpdate &update : found.updateFiles) {
                    writer.writeStartElement(QStringLiteral("ModelUpdate"));
                    writeOptional(writer, QStringLiteral("CarModel"), update.carModel);
                    writeOptional(writer, QStringLiteral("Url"), expand(update.url));
                    writer.writeTextElement(QStringLiteral("Size"), QString::number(update.size));
                    writeOptional(writer, QStringLiteral("Md5hash"), update.md5hash);
                    writer.writeEndElement();
                }
                writer.writeEndElement();
            }
            writer.writeEndElement();
        });
    }
    if (operation == QLatin1String("GetLatestUpdate")) {
        const Catalogue copy = catalogue;
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            // Leaves the response element without a result, which differs from a result whose
            // texts are empty.
            if (!copy.hasLatestUpdate)
                return;
            writer.writeStartElement(QStringLiteral("GetLatestUpdateResult"));
            writeOptional(writer, QStringLiteral("LatestUpdateVersion"), copy.latestUpdateVersion);
            writeOptional(writer, QStringLiteral("LatestUpdatorVersion"), copy.latestUpdatorVersion);
            writer.writeEndElement();
        });
    }
    if (operation == QLatin1String("GetNewsList") || operation == QLatin1String("GetNewsListdorvale") ||
        operation == QLatin1String("GetNews_BannerByAgent")) {
        bool present = catalogue.hasNewsList;
        CatalogueNews news = catalogue.newsList;
        // This operation takes its news by the "id" field; the other two share the one general
        // list. An unknown id leaves present false, and the response then has no result.
        if (operation == QLatin1String("GetNews_BannerByAgent")) {
            present = catalogue.newsByAgent.contains(fields.value(QStringLiteral("id")));
            news = catalogue.newsByAgent.value(fields.value(QStringLiteral("id")));
        }
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            if (!present)
                return;
            writer.writeStartElement(operation + QLatin1String("Result"));
            writeNewsChildren(writer, news, expander);
            writer.writeEndElement();
        });
    }
    if (operation == QLatin1String("Insert_log") || operation == QLatin1String("Insert_logNew")) {
        const int result = catalogue.insertLogResult;
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            writer.writeTextElement(operation + QLatin1String("Result"), QString::number(result));
        });
    }
    if (operation == QLatin1String("GetModelFiles")) {
        const QList<CatalogueModelFile> files = catalogue.modelFiles;
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            writer.writeStartElement(QStringLiteral("GetModelFilesResult"));
            for (const CatalogueModelFile &file : files) {
                writer.writeStartElement(QStringLiteral("ModelFilesList"));
                writeOptional(writer, QStringLiteral("ModelName"), file.modelName);
                writeOptional(writer, QStringLiteral("Version"), file.version);
                // Written even when empty, unlike the texts around it.
                writer.writeTextElement(QStringLiteral("ModelDate"), file.modelDate);
                writeOptional(writer, QStringLiteral("Filename"), file.filename);
                writeOptional(writer, QStringLiteral("Content"), QString::fromLatin1(file.content.toBase64()));
                writer.writeEndElement();
            }
            writer.writeEndElement();
        });
    }
    if (operation == QLatin1String("NewOperation")) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        OperationRecord record;
        record.operationType = fields.value(QStringLiteral("operationType")).toInt();
        record.hostOs = fields.value(QStringLiteral("hostOs"));
        record.hostMachineId = fields.value(QStringLiteral("hostMachineId"));
        // Stored before the answer is built, so that a client can mark the operation as soon as it
        // knows the id.
        issued.insert(id, record);
        lock.unlock();
        return answer([&](QXmlStreamWriter &writer) {
            writer.writeTextElement(QStringLiteral("NewOperationResult"), id);
        });
    }
    if (operation == QLatin1String("MarkSuccess") || operation == QLatin1String("MarkFailed")) {
        const QString id = fields.value(QStringLiteral("operationId"));
        // This test must come before the lookup below, since operator[] would add an entry for an
        // unknown id.
        if (!issued.contains(id))
            return failWith(false, QStringLiteral("Server was unable to process request. ---> Unknown operation id ") + id);
        // The reference leads into issued, so the changes have to be finished before the lock is
        // released. Marking the same id again overwrites the state.
        OperationRecord &record = issued[id];
        if (operation == QLatin1String("MarkSuccess")) {
            record.state = OperationRecord::Succeeded;
        } else {
            record.state = OperationRecord::Failed;
            // Keeps the whole set of fields as sent, operationId included.
            record.failure = fields;
        }
        lock.unlock();
        return answer([](QXmlStreamWriter &) {});
    }
    return failWith(true, QStringLiteral("Unknown operation ") + operation);
}

// Gives the same news as the SOAP call, but as a bare NewsList document. The agent's id comes from
// the record, which handle has already filled from the form.
QByteArray StandinService::answerNewsForm(const HttpRequest &, RecordedRequest *record)
{
    QMutexLocker lock(&mutex);
    const QString agent = record->fields.value(QStringLiteral("id"));
    const bool present = catalogue.newsByAgent.contains(agent);
    const CatalogueNews news = catalogue.newsByAgent.value(agent);
    lock.unlock();
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("NewsList"));
    writer.writeDefaultNamespace(tempuri);
    // An unknown agent gets status 200 with an empty NewsList.
    if (present)
        writeNewsChildren(writer, news, [this](const QString &url) { return expand(url); });
    writer.writeEndElement();
    writer.writeEndDocument();
    return httpResponse(200, "text/xml; charset=utf-8", body);
}

// Returns only the header when a file is found and reports through path, first and count which
// bytes have to follow. For 404 and 416 it returns a whole answer and leaves path empty, which
// tells handle that there is no content to send.
QByteArray StandinService::answerFile(const HttpRequest &request, QString *path, qint64 *first, qint64 *count)
{
    QString folder;
    {
        QMutexLocker lock(&mutex);
        folder = filesFolder;
    }
    const QByteArray notFound = httpResponse(404, "text/html; charset=utf-8", "<html><body>404 Not Found</body></html>");
    // path() is already decoded, so "%2e%2e" arrives here as ".." and is refused, and an encoded
    // slash separates segments like a plain one. Empty parts are dropped: "//a" means "a".
    const QStringList segments = QString::fromUtf8(request.path()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (folder.isEmpty() || segments.isEmpty() || segments.contains(QStringLiteral("..")) ||
        segments.contains(QStringLiteral(".")))
        return notFound;
    // Both paths are compared in canonical form, with links resolved, so a link that leads out of
    // the folder gives a 404. The slash added in the comparison keeps a root "/data/files" from
    // matching "/data/files-old/a".
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(root + QLatin1Char('/') + segments.join(QLatin1Char('/')));
    const QString canonical = info.canonicalFilePath();
    if (root.isEmpty() || !info.isFile() || !canonical.startsWith(root + QLatin1Char('/')))
        return notFound;

    const qint64 total = info.size();
    qint64 from = 0;
    qint64 to = total - 1;
    int status = 200;
    const QByteArray range = request.header("Range").trimmed();
    // A header with another unit or with several ranges is ignored, and the whole file is sent
    // with status 200.
    if (range.startsWith("bytes=") && !range.contains(',')) {
        const QByteArray spec = range.mid(6);
        const int dash = spec.indexOf('-');
        bool okFrom = true;
        bool okTo = true;
        // With 1000 bytes, "-200" gives 800 to 999, and "-5000" starts at 0 because of the qMax.
        if (dash == 0) { // the last n bytes
            from = qMax<qint64>(0, total - spec.mid(1).toLongLong(&okTo));
        } else if (dash > 0) {
            // With 1000 bytes, "900-" keeps the end at 999, "100-199" gives 100 bytes, and
            // "900-5000" is cut to 999.
            from = spec.left(dash).toLongLong(&okFrom);
            if (dash + 1 < spec.size())
                to = qMin(total - 1, spec.mid(dash + 1).toLongLong(&okTo));
        }
        // An empty file ends up here with each range that is tried, as from is never below a total
        // of 0. The answer names the total, so the client can ask again.
        if (dash < 0 || !okFrom || !okTo || from >= total || from > to)
            return httpResponse(416, "text/plain", QByteArray(), {{"Content-Range", "bytes */" + QByteArray::number(total)}});
        status = 206;
    }
    QList<QPair<QByteArray, QByteArray>> extra{{"Accept-Ranges", "bytes"}};
    if (status == 206) {
        extra.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                                           QByteArray::number(total)});
    }
    *path = canonical;
    *first = from;
    *count = total > 0 ? to - from + 1 : 0;
    // The length is that of the part being sent, not of the file: 100 for "100-199".
    return httpHead(status, fileContentType(canonical), *count, extra);
}

} // namespace standin
