#include "ui/mainwindow2.h"

#include "cards/modelupdate.h"
#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "ui/form/mainform.h"
#include "core/programarguments.h"

#include <QFile>
#include <QTimer>

MainWindow2::MainWindow2(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow2)
{
    ui->setupUi(this);
    // Handlers and workers reach the widgets through this pointer; it must be
    // set before any timer, handler or start-up work can run.
    mainWindowUi = ui;
}

MainWindow2::~MainWindow2()
{
    // Nobody may reach the widgets of a window that is gone.
    if (mainWindowUi == ui)
        mainWindowUi = nullptr;
    delete ui;
}

void MainWindow2::startUp()
{
    if (startedUp)
        return;
    startedUp = true;

    // Before anything is logged, so that log.txt holds this run alone.
    deleteRunLog();

    const bool resident = hasProgramArgument(QStringLiteral("resident"));
    const bool debug = hasProgramArgument(QStringLiteral("debug"));
    if (debug)
        AppGlobals::ShowConsole();

    // A copy started by the user keeps its start entry up to date; one started
    // from the entry itself ("resident") or for diagnostics ("debug") leaves it.
    if (!resident && !debug)
        QTimer::singleShot(200, this, &MainWindow2::addVelmorToStartup);
}

void MainWindow2::deleteRunLog()
{
    // log.txt holds the entries of one run; one that cannot go simply stays.
    const QString dataPath = Utility::DataPath();
    if (!dataPath.isEmpty())
        QFile::remove(dataPath + QStringLiteral("/log.txt"));
}

void MainWindow2::iconActivated()
{
    showNormal();
    setFocus();
    raise();
    activateWindow();
}

void MainWindow2::ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon)
{
    QMessageBox box;
    box.setWindowTitle(Utility::IsOlderThanVista() ? tr("Message") : tr("پیام"));
    box.setIcon(icon);
    box.setInformativeText(message);
    box.setText(subject);
    box.updateGeometry();
    Utility::CenterOnMainWindow(&box);
    box.addButton(QStringLiteral("بستن"), QMessageBox::AcceptRole);
    MessageBox::exec(&box);
}

void MainWindow2::on_cmb_car_model_currentIndexChanged(int index)
{
    ui->txt_ize->clear();
    if (index == -1) {
        ui->txt_ize->setText(QStringLiteral("لطفا از لیست بالا انتخاب کنبد"));
        return;
    }
    ModelUpdate update;
    const QByteArray document = ui->cmb_car_model->itemData(index, Qt::UserRole).toByteArray();
    const qint64 size = update.FromBinaryJson(document) ? update.Size : 0;
    // Decimal megabytes, as the service's sizes are meant.
    if (size != 0)
        ui->txt_ize->setText(QString::number(size / 1000000.0, 'f', 2));
}

void MainWindow2::on_chk_loadOnStartup_stateChanged(int)
{
    if (ui->chk_loadOnStartup->isChecked()) {
        if (!AppGlobals::AddToStartup())
            Utility::ShowErrorBox(QStringLiteral("Error"), QStringLiteral("خطا در ست کردن استارت آپ"));
    } else if (!AppGlobals::RemoveFromStartup()) {
        Utility::ShowErrorBox(QStringLiteral("Error"), QStringLiteral("خطا در حذف کردن استارت آپ"));
    }
}

void MainWindow2::addVelmorToStartup()
{
    AppGlobals::AddToStartup();
}

void MainWindow2::on_new_localserver_connection()
{
    if (appGlobals)
        appGlobals->on_server_newConnection();
}
