// A program that downloads with the Wget worker on a thread of its own, as
// the update does, until it is killed: started by the downloader's tests to
// see that no Wget outlives it.
#include "operations/wgetdownloader.h"

#include <QCoreApplication>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    WgetDownloader downloader;
    downloader.UrlToDownload = arguments.at(1);
    downloader.PathToSave = arguments.at(2);
    if (!downloader.CheckParameters())
        return 3;
    QThread *worker = QThread::create([&downloader] { downloader.Run(); });
    QObject::connect(worker, &QThread::finished, &app, &QCoreApplication::quit);
    worker->start();
    const int code = app.exec();
    worker->wait();
    delete worker;
    return code;
}
