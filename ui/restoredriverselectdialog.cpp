/*
 * Lists the ready removable volumes once, at construction, and leaves the picked one's root in
 * SelectedDrive when the dialog is accepted.
 */
#include "ui/restoredriverselectdialog.h"

#include "cards/drivelister.h"
#include "platform/volumes.h"

#include "ui_restoredriverselectdialog.h"

#include <QDebug>
#include <QIcon>

RestoreDriverSelectDialog::RestoreDriverSelectDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_RestoreDriverSelectDialog)
{
    ui->setupUi(this);
    for (const platform::Volume &volume : platform::listVolumes()) {
        if (!volume.ready || !volume.removable)
            continue;
        qDebug().noquote() << "found removable drive: " + volume.root;
        // The first entry added to an empty list becomes current by itself, which enables Continue
        // until the index is reset below.
        ui->cmb_drv->addItem(QIcon(), DriveLister::DriveLabel(volume.root, volume.label, volume.readOnly),
                             volume.root);
    }
    ui->lblNoDriveToShow->setVisible(ui->cmb_drv->count() == 0);
    // Nothing is chosen for the user, so Continue starts disabled.
    ui->cmb_drv->setCurrentIndex(-1);
}

RestoreDriverSelectDialog::~RestoreDriverSelectDialog()
{
    delete ui;
}

void RestoreDriverSelectDialog::setOperationWord(const QString &word)
{
    // The first call uses up the placeholder, so a later one finds nothing to replace.
    ui->lblInform->setText(ui->lblInform->text().replace(QStringLiteral("_op_"), word));
}

void RestoreDriverSelectDialog::on_btnCancel_clicked(bool)
{
    reject();
}

void RestoreDriverSelectDialog::on_btnContinue_clicked(bool)
{
    // The root is the entry's user data, not its visible label; it is stored before accept() ends
    // the dialog.
    SelectedDrive = ui->cmb_drv->currentData(Qt::UserRole).toString();
    accept();
}

void RestoreDriverSelectDialog::on_cmb_drv_currentIndexChanged(int index)
{
    ui->btnContinue->setEnabled(index != -1);
}
