// What the window shows beside the card operations: the news line, the
// rotating banners, the newer-updater notice and the new-release balloon.
#include "ui/mainwindow2.h"

#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/stringdownloader.h"
#include "core/urlfilename.h"
#include "core/utility.h"
#include "core/website.h"
#include "platform/sysinfo.h"
#include "platform/tray/systemtray.h"
#include "service/serviceclient.h"
#include "ui/bannerdownloader.h"
#include "ui/form/mainform.h"
#include "ui/outsidetext.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

bool pleaseUpdateFlag = false;
int MainWindow2::newsRetryMs = MainWindow2::defaultNewsRetryMs;

namespace {

// The text of an XML fragment cut out of the news answer: entities and
// character data decoded, so that what is shown is what the service meant.
// A fragment that is no well-formed text stays as it came.
QString xmlText(const QString &fragment)
{
    QXmlStreamReader reader(QStringLiteral("<x>") + fragment + QStringLiteral("</x>"));
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters())
            text += reader.text();
    }
    return reader.hasError() ? fragment : text;
}

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString versionFilePath()
{
    const QString dataPath = Utility::DataPath();
    // Never "/map-ver.txt" at the file system's root.
    if (dataPath.isEmpty())
        return QString();
    return dataPath + (dataPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
           + QStringLiteral("map-ver.txt");
}

} // namespace

void MainWindow2::CheckNewsUpdate()
{
    auto *request = new StringDownloader(this);
    request->url = Utility::ServiceBaseUrl() + QStringLiteral("/GetNews_BannerByAgent");
    request->postData = QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(AppGlobals::ManifestAgentId()));
    connect(request, &StringDownloader::Finished, this, &MainWindow2::NewsResponse);
    request->StartRequest();
}

void MainWindow2::NewsResponse(QString error, QString data)
{
    qDebug().noquote() << error;
    if (auto *request = qobject_cast<StringDownloader *>(sender()))
        request->deleteLater();

    if (data.isEmpty()) {
        // Offline or nothing to say yet: ask again later, until news comes.
        QTimer::singleShot(newsRetryMs, this, &MainWindow2::CheckNewsUpdate);
        return;
    }

    // Texts from the service are shown as plain text, the link only when it
    // leads to a web page.
    const QString title = xmlText(TextBetween(data, QStringLiteral("<Title>"), QStringLiteral("</Title>")));
    const QString link = xmlText(TextBetween(data, QStringLiteral("<NewsURL>"), QStringLiteral("</NewsURL>")));
    if (!title.isEmpty()) {
        // On one line within the window's width, whatever the title's length.
        outsidetext::showInLabel(ui->lbl_news, title, isWebLink(QUrl(link)) ? link : QString());
        ui->lbl_news->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                              | Qt::LinksAccessibleByKeyboard);
        // Links go through openNewsLink, which checks them once more.
        ui->lbl_news->setOpenExternalLinks(false);
    }

    const QString banners = TextBetween(data, QStringLiteral("<Banners>"), QStringLiteral("</Banners>"));
    const QStringList addresses = AllTextBetween(banners, QStringLiteral("<URL>"), QStringLiteral("</URL>"));
    if (addresses.isEmpty())
        return;
    if (Utility::DataPath().isEmpty())
        return;
    for (const QString &encoded : addresses) {
        const QString address = xmlText(encoded);
        const QString fileName = plainFileNameOfUrl(address);
        if (fileName.isEmpty()) {
            qDebug().noquote() << "banner address without a plain file name: " + address;
            continue;
        }
        auto *downloader = new bannerDownloader(this);
        downloader->url = address;
        downloader->fileName = fileName;
        downloader->download();
    }
}

void MainWindow2::openNewsLink(const QString &link)
{
    const QUrl url(link);
    if (isWebLink(url))
        QDesktopServices::openUrl(url);
}

void MainWindow2::rotate_banner()
{
    const QStringList files = Utility::BannerFiles();
    if (files.isEmpty())
        return;
    const int index = int(QRandomGenerator::global()->bounded(quint32(files.size())));
    // Never decoded blindly: a kept file may claim a gigantic picture.
    const QImage banner = bannerDownloader::readBanner(files.at(index));
    if (!banner.isNull())
        ui->lblBanner->setPixmap(QPixmap::fromImage(banner));
}

void MainWindow2::checkLatestUpdate()
{
    qInfo() << "connecting to server ...";
    service::LatestUpdate latest;
    const service::CallResult result = service::getLatestUpdate(&latest);
    if (!result.ok() && !result.noResult) {
        qCritical() << "webservice response Error for GetLatestUpdate:";
        qCritical().noquote() << result.faultText;
        return;
    }
    // An answer without its result element says nothing: nothing changes.
    if (result.noResult)
        return;
    qInfo() << "webservice response OK for GetLatestUpdate";

    const QString updaterVersion = latest.LatestUpdatorVersion;
    QString mapVersion = latest.LatestUpdateVersion;
    if (!updaterVersion.isEmpty())
        pleaseUpdateFlag = AppGlobals::CompareVersions(appVersion, updaterVersion) == -1;

    static const QRegularExpression release(QStringLiteral("20\\d\\d[A-Z]\\d"));
    const QRegularExpressionMatch match = release.match(mapVersion);
    if (match.hasMatch())
        mapVersion = match.captured(0);
    if (mapVersion.isEmpty())
        return;

    const QString path = versionFilePath();
    if (path.isEmpty())
        return;
    QString previous;
    if (QFileInfo::exists(path)) {
        try {
            previous = Utility::ReadTextFile(path);
        } catch (const std::exception &) {
            // Unreadable: as if nothing had been announced yet.
            previous.clear();
        }
    }

    // Without a tray that can show the balloon the release is not marked as
    // announced, so the announcement waits for a later check.
    if (!trayIcon || !trayIcon->canShowMessages())
        return;

    if (previous != mapVersion) {
        const bool english = Utility::IsOlderThanVista();
        const QString title = english ? QStringLiteral("Velmor Navigation") : QStringLiteral("doded ولمور");
        const QString announcement =
            english ? QStringLiteral("A new update for Velmor Navigation Application is published. If you would like "
                                     "to update your Velmor memory card, please connect it to computer and use velmor "
                                     "updater application.")
                    : QStringLiteral(".آپدیت جدیدی برای ولمور منتشر شده است. در صورت تمایل به اپدیت مموری کارت ولمور، "
                                     "لطفا آن را به دستگاه متصل کرده و از برنامه ی آپدیتر استفاده نمایید");
        const QString label = english ? QStringLiteral("Name of new version is:") : QStringLiteral("نام نسخه ی جدید:");
        trayIcon->showMessage(title, announcement + QStringLiteral("\r\n") + label + QStringLiteral("\r\n") + mapVersion,
                              QSystemTrayIcon::Information, 100000);
    }

    QFile::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QTextStream stream(&file);
    stream.setCodec(platform::localCodec());
    stream << mapVersion;
    stream.flush();
    file.commit();
}

void MainWindow2::ShowPleaseUpdate()
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(Utility::IsOlderThanVista() ? QStringLiteral("Notification") : QStringLiteral("اعلان"));
    box.setText(QStringLiteral("نسخه ی جدیدی از نرم افزار بروز رسان ولمور بروی وبسایت موجود است، لطفا نسخه ی جدید را "
                               "دریافت کنید     "));
    QPushButton *download = box.addButton(QStringLiteral("دانلود نسخه ی جدید"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("بعدا"), QMessageBox::RejectRole);
    box.setDefaultButton(download);
    if (MessageBox::execBox(&box) == download)
        QDesktopServices::openUrl(QUrl(productWebSite() + QStringLiteral("/updater")));
}
