/*
 * Scans the removable drives, fills the form's drive list and picks a drive when just one is
 * recognised. Run gathers the drives, counts those on which DetectInstalled finds exactly one
 * layout, rebuilds the list and leaves the result in SelectedIndex, to be read after a successful
 * run. With no drive at all it sets an error and fails; with no clear choice it succeeds with -1
 * and a hint.
 */
#include "cards/drivelister.h"

#include "cards/detectinstalled.h"
#include "core/utility.h"
#include "platform/driveroot.h"
#include "platform/volumes.h"
#include "ui/form/mainform.h"

#include <QComboBox>
#include <QToolTip>
#include <QtDebug>

namespace {

struct ListedDrive {
    QString label;
    QString root;
};

} // namespace

DriveLister::DriveLister(QObject *parent) : BaseAsyncWorker(parent) {}

bool DriveLister::CheckParameters() { return true; }

bool DriveLister::Stop() { return false; }

QString DriveLister::DriveLabel(const QString &root, const QString &name, bool readOnly)
{
    // An unlabelled card is listed as its root alone.
    QString label = platform::displayName(root, name);
    if (readOnly)
        label += QStringLiteral(" (Write Protected)");
    return label;
}

bool DriveLister::Run()
{
    Utility::ResetUpdateFields();
    emit StatusChanged(QString::fromUtf8("در حال جستجوی مموری کارت ها"));
    emit ProgressChanged(-1);

    QList<ListedDrive> drives;
    for (const platform::Volume &volume : platform::listVolumes()) {
        if (!volume.ready || !volume.removable)
            continue;
        qDebug().noquote().nospace() << "Found removable drive: " << volume.root;
        drives.append({DriveLabel(volume.root, volume.label, volume.readOnly), volume.root});
    }

    if (drives.isEmpty()) {
        SetError(QString::fromUtf8("مموری کارت متصل به سیستم پیدا نشد"),
                 QString::fromUtf8("هیچ مموری کارتی که به سیستم متصل باشد پیدا نشد") + "\r\n"
                     + QString::fromUtf8("لطفا مموری کارت doded ولمور را به سیستم متصل کرده و دوباره تلاش نمایید"),
                 QStringLiteral("no removable drive found at all"));
        return false;
    }

    int counted = 0;
    int lastCounted = -1;
    for (int i = 0; i < drives.size(); ++i) {
        const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(drives[i].root);
        qDebug().noquote().nospace() << found.size() << " patterns matched in " << drives[i].root;
        // A card with two or more layouts is ambiguous and counts no more than one with none.
        if (found.size() == 1) {
            ++counted;
            lastCounted = i;
        }
        // DetectInstalled hands over ownership, and only the count is needed here.
        qDeleteAll(found);
    }

    QComboBox *list = mainWindowUi->cmb_drv;
    // Clearing and filling would otherwise emit index changes as if the user had chosen a drive.
    // The earlier blocking state is put back afterwards.
    const bool wasBlocked = list->blockSignals(true);
    list->clear();
    for (const ListedDrive &drive : drives)
        list->addItem(drive.label, QVariant(drive.root));
    // No entry is current after the scan, so that choosing any entry, the
    // first one included, is a change that starts the update lookup.
    list->setCurrentIndex(-1);
    list->blockSignals(wasBlocked);

    // Entries were added in the order of drives, so an index into drives is also one into the
    // list. With three drives of which only the second is recognised, SelectedIndex is 1.
    if (counted == 1) {
        SelectedIndex = lastCounted;
        return true;
    }

    SelectedIndex = -1;
    // The middle of the list in its own coordinates; showText wants a screen position, hence
    // mapToGlobal.
    const QPoint centre((list->width() - 1) / 2, (list->height() - 1) / 2);
    QToolTip::showText(list->mapToGlobal(centre),
                       QString::fromUtf8("لطفا درایو مورد نظر را از این مکان انتخاب کنید"), list,
                       QRect(0, 0, 300, 100), 5000);
    return true;
}
