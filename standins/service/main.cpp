// velmor-standin-service: the stand-in update service as a program of its own.
#include "standins/service/standinservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Sets up the service from the command line and runs it until the event loop ends. Returns 2 for a
// bad port or catalogue and 1 when listening fails. The catalogue and the folder are set before
// listen, so the first request already finds them.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmor-standin-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in update service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"),
                                             QStringLiteral("JSON file with releases, versions and news."),
                                             QStringLiteral("file"));
    const QCommandLineOption filesOption(QStringLiteral("files"),
                                         QStringLiteral("Folder whose files are served over HTTP."),
                                         QStringLiteral("folder"));
    parser.addOptions({portOption, catalogueOption, filesOption});
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // options that were parsed.
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range is checked before the cast to quint16 further down, which would wrap: 70000 would
    // become 4464.
    if (!ok || port > 65535) {
        err << "invalid port: " << parser.value(portOption) << "\n";
        return 2;
    }

    standin::StandinService service;
    if (parser.isSet(catalogueOption)) {
        standin::Catalogue catalogue;
        QString error;
        if (!standin::Catalogue::fromFile(parser.value(catalogueOption), &catalogue, &error)) {
            err << error << "\n";
            return 2;
        }
        service.setCatalogue(catalogue);
    }
    if (parser.isSet(filesOption))
        service.setFilesFolder(parser.value(filesOption));
    if (!service.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream out(stdout);
    // With --port 0 this line is how the caller learns which port was picked, as endpointUrl uses
    // the port in use.
    out << "listening on " << service.endpointUrl() << "\n";
    // exec blocks from here on, so a program reading this through a pipe would otherwise wait for
    // a line still in the buffer.
    out.flush();
    return app.exec();
}
