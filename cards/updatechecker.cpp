/*
 * Runs one update lookup from start to end on a worker thread: it recognises the card, reads its
 * key file and installed version, asks the service, compares the two releases and fills the form.
 * Widgets are touched only inside functions handed to postToForm or readFromForm. A step that
 * fails sets an error, with a text for the user and a detail text, and ends the run with false.
 * Card listings are shared up to the last card reading and dropped before the service call.
 */
#include "cards/updatechecker.h"

#include "cards/detectinstalled.h"
#include "cards/formcalls.h"
#include "cards/keyfiles.h"
#include "cards/modelupdate.h"
#include "core/utility.h"
#include "platform/driveroot.h"
#include "platform/listingcache.h"
#include "service/serviceclient.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegExp>
#include <QtDebug>

#include <exception>
#include <optional>

namespace {

// Frees the recognised layouts when the run ends, on every path.
struct OwnedLayouts {
    // The raw pointers belong to this struct and stay valid until Run returns. It must not be
    // copied, as a second copy would delete the same layouts again.
    QList<BaseVelmorInstalledInfo *> list;
    ~OwnedLayouts() { qDeleteAll(list); }
};

QString invalidCardMessage(const QString &drive)
{
    // A mount path read inside Persian text must keep its own order.
    return QString::fromUtf8("مموری کارت نصب شده در درایو ") + platform::isolatedLeftToRight(drive)
           + QString::fromUtf8(" یک مموری کارت معتبر حاوی doded ولمور نیست. لطفا یک مموری کارت معتبر "
                               "در درایو قرار دهید یا یک درایو از لیست موجود انتخاب نمایید.");
}

// The card's identity name: the key file's name up to its first ".".
QString licenseName(const QString &keyFilePath)
{
    const QString name = platform::lastSegment(keyFilePath);
    // The first dot counts, not the last: "/card/Map/AB12.v2.key" gives "AB12".
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

} // namespace

std::pair<bool, double> ParseVersion(const QString &text)
{
    // ASCII digits only: \d would take Persian and Arabic-Indic digits too,
    // which toInt then reads as 0.
    QRegExp release(QStringLiteral("([0-9]{4})[hH]([0-9])"), Qt::CaseSensitive, QRegExp::RegExp);
    if (release.indexIn(text, 0) == -1)
        return {false, 0.0};
    // The pattern lets through only four digits and one digit, so neither conversion can fail or
    // overflow.
    const int year = release.cap(1).toInt(nullptr, 10);
    const int half = release.cap(2).toInt(nullptr, 10);
    return {true, year + half * 0.1};
}

UpdateChecker::UpdateChecker(QObject *parent) : BaseAsyncWorker(parent) {}

// There is nothing to check ahead of time; the drive is read from the form inside Run.
bool UpdateChecker::CheckParameters() { return true; }

// Run looks at no stop request, so a started lookup goes on to its own end.
bool UpdateChecker::Stop() { return false; }

bool UpdateChecker::Run()
{
    qDebug() << "WebserviceClient started";

    // 1. A clean form; the whole window stays disabled until the handler ends.
    Utility::ResetUpdateFields();
    cards::postToForm([] {
        mainWindowUi->grpCurrentVer->setEnabled(true);
        mainWindowUi->grdLatestVerStuff->setEnabled(false);
        // The install group is enabled again only after both releases could be parsed.
        mainWindowUi->grdinstallStuff->setEnabled(false);
        mainWindowUi->centralWidget->setEnabled(false);
    });

    emit StatusChanged(QString::fromUtf8("در حال جستجو داخل مموری کارت"));
    emit ProgressChanged(-1);

    // Fetched once, so the recognition and the card error messages speak of the same drive.
    const QString drive = cards::readFromForm<QString>(
        [] { return mainWindowUi->cmb_drv->currentData(Qt::UserRole).toString(); });
    qDebug().noquote().nospace() << "Selected Drive: " << drive;

    // The card is read once for the recognition, its key file and version.
    std::optional<platform::ListingCache> listings;
    // Held in an optional so that the cache can end before the function does; an early return ends
    // it as well.
    listings.emplace();
    OwnedLayouts layouts{DetectInstalled(drive)};
    qDebug().noquote().nospace() << "Factories Matched: " << layouts.list.size() << " :";
    for (int i = 0; i < layouts.list.size(); ++i) {
        BaseVelmorInstalledInfo *match = layouts.list[i];
        qDebug().noquote().nospace() << i << ": " << match->RootPath() + " (" + match->Kind() + ")";
    }
    // Exactly one layout must match. None means the card is not known, and with two there is no
    // rule here for choosing; the detail text then ends in "matched: 2".
    if (layouts.list.size() != 1) {
        SetError(QString::fromUtf8("مموری کارت نامعتبر"), invalidCardMessage(drive),
                 QStringLiteral("invalid number of velmor patterns matched: ")
                     + QString::number(layouts.list.size(), 10));
        return false;
    }

    emit StatusChanged(QString::fromUtf8("در حال برقراری ارتباط با سرور"));
    // Borrowed from layouts, which deletes it.
    BaseVelmorInstalledInfo *layout = layouts.list.first();
    const QString kind = layout->Kind();
    qDebug().noquote().nospace() << "used factory id: " << kind;

    // A path is no proof that the file can be read: when none of the key files can be, the first
    // one is returned. The reading below therefore has its own failure path.
    const QString keyFile = layout->NewestKeyFile();
    service::LicRequest request;
    bool keyRead = false;
    if (!keyFile.isEmpty()) {
        try {
            // Sent as it is: only a plain file of the card, of a key file's size.
            request.LicContent = cards::readCardText(layout->CardRoot, keyFile, cards::maxKeyFileBytes);
            // Set only after a reading that did not throw, so a missing and an unreadable key file
            // end in the same error. A readable but empty file counts as read.
            keyRead = true;
        } catch (const std::exception &) {
            qWarning().noquote() << "key file unreadable:" << keyFile;
        }
    }
    if (!keyRead) {
        SetError(QString::fromUtf8("مموری کارت نامعتبر"), invalidCardMessage(drive),
                 QStringLiteral("no (valid) key file found"));
        return false;
    }

    request.LicName = licenseName(keyFile);
    // The test ignores letter case; the fixed kinds "carinfo" and "byd" both give "1".
    request.Type = kind.toLower().contains(QLatin1String("android")) ? QStringLiteral("2")
                                                                     : QStringLiteral("1");
    // Must run while the listings are still held, since it may list the key folder again. An empty
    // result does not end the run here, but only when the version is parsed after the answer.
    const QString installed = layout->InstalledVersion();
    listings.reset();
    // The text is captured by value because the function may run on the GUI thread after this one
    // has moved on.
    cards::postToForm([installed] { mainWindowUi->txt_installed_version->setText(installed); });

    qInfo() << "connecting to server ...";
    service::LicContents answer;
    const service::CallResult call = service::getLicContents(request, &answer);
    if (!call.ok()) {
        // An answer without a result carries no fault text of its own.
        const QString fault = call.noResult ? QString() : call.faultText;
        qCritical() << "webservice response Error:";
        qCritical().noquote() << fault;
        // The user sees a fixed text; the detail keeps the last 1024 characters of the fault, or
        // all of a shorter one.
        SetError(QString::fromUtf8("خطا در برقراری ارتباط با سرور"),
                 QString::fromUtf8("در برقراری ارتباط با سرورهای شرکت کویمار مشکلی پیش امد، لطفا اندکی "
                                   "صبر کرده و مجددا سعی نمایید"),
                 QStringLiteral("webservice response Error:") + fault.right(1024));
        return false;
    }
    qDebug() << "Webservice Response OK";

    const QString latest = answer.ReleaseName;
    // Shown before it is parsed, so the form has the server's text even when its format is refused
    // below.
    cards::postToForm([latest] { mainWindowUi->txt_releaseDate->setText(latest); });

    const std::pair<bool, double> installedNumber = ParseVersion(installed);
    const std::pair<bool, double> latestNumber = ParseVersion(latest);
    // The installed version is tested first, so when neither can be parsed the error names the
    // card's.
    if (!installedNumber.first) {
        qCritical().noquote().nospace() << "unable to parse " << installed;
        SetError(QString::fromUtf8("خطا در فرمت اطلاعات"),
                 QString::fromUtf8("متاسفانه خطایی رخ داده است و نرم افزار قادر به بروز رسانی این مموری "
                                   "کارت نمیباشد، لطفا با تیم پشتیبانی تماس حاصل فرمایید"),
                 QStringLiteral("invalid existing version: ") + installed);
        return false;
    }
    if (!latestNumber.first) {
        qCritical().noquote().nospace() << "unable to parse " << latest;
        SetError(QString::fromUtf8("خطا در فرمت اطلاعات دریافتی"),
                 QString::fromUtf8("متاسفانه اطلاعات دریافتی از سرور قابل قبول نمیباشد، لطفا دوباره سعی "
                                   "نمایید و در صورت پابرجا ماندن مشکل با تیم پشتیبانی تماس حاصل فرمایید"),
                 QStringLiteral("invalid update version: ") + latest);
        return false;
    }

    qDebug().noquote().nospace() << "Existing version on memory card is " << installed
                                 << " parsed as " << installedNumber.second;
    qDebug().noquote().nospace() << "Latest version on server is " << latest << " parsed as "
                                 << latestNumber.second;
    // An equal or newer card gets only a notice: 2023.2 on the card against 2023.1 or 2023.2 from
    // the server. The run goes on, so the form is filled and the result is true in this case too.
    if (installedNumber.second >= latestNumber.second) {
        emit ShowMessageBox(QString::fromUtf8("نرم افزار شما به روز میباشد"),
                            QString::fromUtf8("نرم افزار ولمور روی مموری کارت به روز میباشد و نیاز به "
                                              "نصب بروز رسانی ندارید"),
                            QMessageBox::Information);
        qDebug() << "update_version <= existing_version, no update required";
    }

    const QString brand = answer.CarBrand;
    cards::postToForm([brand] {
        mainWindowUi->grdinstallStuff->setEnabled(true);
        mainWindowUi->txt_car_company->setText(brand);
    });

    QList<QPair<QString, QByteArray>> entries;
    for (const service::ModelUpdateEntry &entry : answer.UpdateFiles) {
        const QString model = entry.CarModel.trimmed();
        // The trimmed name goes into both the visible text and the stored document, so the two
        // agree. The document is in the form that ModelUpdate::FromBinaryJson reads back.
        entries.append({model, modelUpdateDocument(model, entry.Url, entry.Size, entry.Md5hash)});
    }
    cards::postToForm([entries] {
        QComboBox *list = mainWindowUi->cmb_car_model;
        // Adding the first item to an empty combo box makes it current and would signal a choice
        // nobody made.
        const bool wasBlocked = list->blockSignals(true);
        for (const auto &entry : entries)
            list->addItem(entry.first, QVariant(entry.second));
        // Leaves no model selected; it must come before the signals are restored, or the change
        // would be signalled.
        list->setCurrentIndex(-1);
        // Puts back the earlier state instead of unblocking outright, in case the signals were
        // blocked already.
        list->blockSignals(wasBlocked);
    });
    return true;
}
