#include "ui/mainwindow2.h"

#include "cards/modelupdate.h"
#include "core/appglobals.h"
#include "core/messagebox.h"
#include "core/operationgate.h"
#include "core/programarguments.h"
#include "core/programquit.h"
#include "core/utility.h"
#include "platform/sysinfo.h"
#include "platform/taskbar.h"
#include "platform/tray/systemtray.h"
#include "ui/dialogshowintaskbar.h"
#include "ui/dlgsettings.h"
#include "ui/form/mainform.h"
#include "ui/interfacelanguage.h"
#include "ui/outsidetext.h"
#include "ui/yesnodialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

platform::SystemTray *trayIcon = nullptr;

namespace {
// The form's rich tool tips are pages whose <html> gives every paragraph a
// left-to-right direction, so that in this right-to-left form a sentence
// would read from its middle. They are laid out right to left, paragraph by
// paragraph, with their words, pictures and alignment as they are. The
// tips the window sets itself for texts from outside are left alone: their
// paragraphs take each text's own direction.
void toolTipsRightToLeft(QWidget *window)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QString tip = widget->toolTip();
        if (!tip.startsWith(QLatin1String("<html>")))
            continue;
        QTextDocument page;
        page.setHtml(tip);
        for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
            QTextBlockFormat format = block.blockFormat();
            format.setLayoutDirection(Qt::RightToLeft);
            QTextCursor(block).setBlockFormat(format);
        }
        widget->setToolTip(page.toHtml());
    }
}

// Windows 7 brought progress on the taskbar button.
constexpr int windows7 = 0x0090;

QIcon programIcon()
{
    return QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/velmor.ico"));
}
} // namespace

void MainWindow2::configureApplication()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    interfacelanguage::apply();
}

MainWindow2::MainWindow2(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow2)
{
    ui->setupUi(this);
    toolTipsRightToLeft(this);
    // A missing icon file leaves the window without a picture.
    setWindowIcon(programIcon());
    // Handlers and workers reach the widgets through this pointer; it must be
    // set before any timer, handler or start-up work can run.
    mainWindowUi = ui;

    // What the window shows; the work that goes beyond it waits for startUp.
    rotate_banner();
    updateNewsVisibility();
    updateWindowTitle();
    // Until an update lookup has filled them.
    ui->grdLatestVerStuff->setEnabled(false);
    ui->grdinstallStuff->setEnabled(false);
    // What the card and the service name keeps to the window's width.
    outsidetext::fitList(ui->cmb_drv);
    outsidetext::fitList(ui->cmb_car_model);
    for (QLineEdit *field : {ui->txt_installed_version, ui->txt_releaseDate, ui->txt_car_company})
        outsidetext::fitField(field);
    connect(ui->lblBanner, &QWidget::customContextMenuRequested, this, &MainWindow2::ctxMnu);
    connect(ui->lbl_news, &QLabel::linkActivated, this, &MainWindow2::openNewsLink);
}

MainWindow2::~MainWindow2()
{
    // Nobody may reach the widgets or the tray of a window that is gone.
    if (mainWindowUi == ui)
        mainWindowUi = nullptr;
    if (tray && trayIcon == tray)
        trayIcon = nullptr;
    delete ui;
}

void MainWindow2::startUp()
{
    if (startedUp)
        return;
    startedUp = true;

    // Before anything is logged, so that log.txt holds this run alone.
    deleteRunLog();
    qInfo().noquote() << "App startup at " + QDateTime::currentDateTimeUtc().toString();

    auto *hourly = new QTimer(this);
    connect(hourly, &QTimer::timeout, this, &MainWindow2::checkLatestUpdate);
    auto *banners = new QTimer(this);
    connect(banners, &QTimer::timeout, this, &MainWindow2::rotate_banner);
    QTimer::singleShot(0, this, &MainWindow2::checkLatestUpdate);
    banners->start(bannerIntervalMs);
    hourly->start(latestUpdateIntervalMs);

    CheckNewsUpdate();
    setupTrayIcon();

    const bool resident = hasProgramArgument(QStringLiteral("resident"));
    const bool debug = hasProgramArgument(QStringLiteral("debug"));
    // Started from the start entry: straight into the tray.
    if (resident)
        QTimer::singleShot(1, this, &QWidget::close);
    // A copy started by the user keeps its start entry up to date and looks
    // for the card; one started from the entry itself ("resident") or for
    // diagnostics ("debug") does neither.
    if (!resident && !debug) {
        QTimer::singleShot(200, this, &MainWindow2::addVelmorToStartup);
        QTimer::singleShot(firstDriveScanMs, this, &MainWindow2::on_btn_refr_drvs_clicked);
    }
    if (debug)
        AppGlobals::ShowConsole();
}

void MainWindow2::deleteRunLog()
{
    // log.txt holds the entries of one run; one that cannot go simply stays.
    const QString dataPath = Utility::DataPath();
    if (!dataPath.isEmpty())
        QFile::remove(dataPath + QStringLiteral("/log.txt"));
}

void MainWindow2::updateWindowTitle()
{
    QString title;
    if (Utility::IsOlderThanVista()) {
        ui->btn_refr_drvs->setText(QStringLiteral("R"));
        title = AppGlobals::ManifestEnglishTitle();
    } else {
        title = AppGlobals::ManifestPersianTitle();
    }
    setWindowTitle(title + QStringLiteral(" - ") + appVersionShort);
}

void MainWindow2::updateNewsVisibility()
{
    const bool shown = AppGlobals::ManifestAgentId() == QLatin1String("1");
    ui->label_9->setVisible(shown);
    ui->lbl_news->setVisible(shown);
}

void MainWindow2::setupTrayIcon()
{
    tray = platform::createSystemTray(this);
    trayIcon = tray;
    tray->setIcon(programIcon());
    tray->setToolTip(QStringLiteral("Velmor Navigation Updater"));
    tray->setVisible(true);

    auto *exitAction = new QAction(tr("&Exit"), this);
    connect(exitAction, &QAction::triggered, this, &MainWindow2::onExitAction);
    auto *showAction = new QAction(tr("&Show"), this);
    connect(showAction, &QAction::triggered, this, qOverload<>(&MainWindow2::iconActivated));

    auto *menu = new QMenu(this);
    menu->setLayoutDirection(Qt::LeftToRight);
    menu->addAction(showAction);
    menu->addAction(exitAction);
    tray->setContextMenu(menu);

    connect(tray, &platform::SystemTray::activated, this,
            qOverload<QSystemTrayIcon::ActivationReason>(&MainWindow2::iconActivated));
    connect(tray, &platform::SystemTray::messageClicked, this, qOverload<>(&MainWindow2::iconActivated));
}

void MainWindow2::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        iconActivated();
}

void MainWindow2::iconActivated()
{
    showNormal();
    setFocus();
    raise();
    activateWindow();
}

void MainWindow2::onExitAction()
{
    // A program left through the tray no longer starts with the desktop
    // (the check box's slot removes the entry).
    ui->chk_loadOnStartup->setChecked(false);
    ProgramQuit::whenIdle(0);
}

void MainWindow2::showTrayHintIfNeed()
{
    if (hasProgramArgument(QStringLiteral("resident")) || trayHintShown)
        return;
    // A balloon that no tray can show is kept for a later chance.
    if (!tray || !tray->canShowMessages())
        return;
    if (Utility::IsOlderThanVista())
        tray->showMessage(QStringLiteral("Velmor Navigation"),
                          QStringLiteral("Velmor Updater is running in system tray. To show it again, please click on "
                                         "its icon beside windows clock."),
                          QSystemTrayIcon::Information, 15000);
    else
        tray->showMessage(QStringLiteral("doded ولمور"),
                          QStringLiteral("بروز رسان ولمور در جعبه ابزار ویندوز در حال اجرا است. برای نمایش دوباره ان "
                                         "لطفا روی ایکون آن در کنار ساعت ویندوز کلیک نمایید"),
                          QSystemTrayIcon::Information, 15000);
    trayHintShown = true;
}

void MainWindow2::hideIntoTray()
{
    // Asked now: a start at log-in may come before the desktop's panel.
    if (tray && tray->isSystemTrayAvailable()) {
        hide();
        showTrayHintIfNeed();
    } else {
        showMinimized();
    }
}

void MainWindow2::closeEvent(QCloseEvent *event)
{
    if (closingForReal) {
        event->accept();
        return;
    }
    // Asked and answered already: the window goes once the operation is over.
    if (closeAfterOperation) {
        event->ignore();
        return;
    }
    if (ui->chk_loadOnStartup->isChecked()) {
        event->ignore();
        hideIntoTray();
        return;
    }
    DialogShowInTaskbar question;
    Utility::CenterOnMainWindow(&question);
    if (MessageBox::exec(&question) == 1) {
        // Its slot registers the start entry.
        ui->chk_loadOnStartup->setChecked(true);
        event->ignore();
        hideIntoTray();
        return;
    }
    // While an operation's work runs the card may be being prepared or
    // written: the window stays and shows it, and goes with the program once
    // the operation is over and the user has closed its result dialog
    // (OnProcessFinished3 holds the requests until then).
    if (OperationGate::isOperationRunning()) {
        event->ignore();
        closeAfterOperation = true;
        const QPointer<MainWindow2> window(this);
        OperationGate::whenIdle([window] {
            if (!window)
                return;
            window->closeAfterOperation = false;
            window->closingForReal = true;
            window->close();
            ProgramQuit::whenIdle(0);
        });
        return;
    }
    closingForReal = true;
    event->accept();
    ProgramQuit::whenIdle(0);
}

void MainWindow2::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        toolTipsRightToLeft(this);
    } else if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The window stays on the taskbar; only the balloon is shown.
        showTrayHintIfNeed();
    }
    QMainWindow::changeEvent(e);
}

void MainWindow2::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
}

void MainWindow2::SetStatus(QString stat)
{
    QMetaObject::invokeMethod(ui->lbl_status, "setText", Qt::QueuedConnection, Q_ARG(QString, stat));
}

void MainWindow2::SetProgressDouble(double prg)
{
    // Workers report often; a change that would not show is dropped here.
    if (qAbs(prg - lastProgress) < 0.0001)
        return;
    lastProgress = prg;
    if (!taskbarProgress)
        taskbarProgress = new platform::TaskbarProgress(this);

    if (prg >= 0) {
        ui->statusProgressBar->setRange(0, 10000);
        ui->statusProgressBar->setValue(int(prg * 10000));
    } else {
        ui->statusProgressBar->setRange(0, 0);
        ui->statusProgressBar->setValue(0);
    }
    if (platform::windowsVersion() >= windows7) {
        taskbarProgress->setVisible(prg >= 0);
        taskbarProgress->setValue(prg >= 0 ? int(prg * 100) : 0);
    }
}

void MainWindow2::SetProgress(int prg)
{
    if (prg < 0) {
        ui->statusProgressBar->setRange(0, 0);
        ui->statusProgressBar->setValue(0);
    } else {
        ui->statusProgressBar->setRange(0, 100);
        ui->statusProgressBar->setValue(prg);
    }
}

void MainWindow2::IndeterminantChanged(bool isIndeterminant)
{
    ui->statusProgressBar->setRange(0, isIndeterminant ? 0 : 100);
    ui->statusProgressBar->setValue(0);
}

void MainWindow2::ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon)
{
    YesNoDialog dialog;
    dialog.setWindowTitle(Utility::IsOlderThanVista() ? tr("Message") : tr("پیام"));
    dialog.setIcon(icon);
    dialog.setMessage(message);
    dialog.setSubject(subject);
    dialog.updateGeometry();
    Utility::CenterOnMainWindow(&dialog);
    dialog.addButton(QStringLiteral("بستن"), QDialogButtonBox::AcceptRole);
    MessageBox::exec(&dialog);
}

void MainWindow2::on_btn_Settings_clicked()
{
    DlgSettings settings;
    Utility::CenterOnMainWindow(&settings);
    MessageBox::exec(&settings);
}

void MainWindow2::on_cmb_car_model_currentIndexChanged(int index)
{
    ui->txt_ize->clear();
    if (index == -1) {
        ui->txt_ize->setText(QStringLiteral("لطفا از لیست بالا انتخاب کنبد"));
        return;
    }
    // The size as far as the record's reading gets: a record that lacks a
    // key after "Size" (its digest) still has its size read.
    ModelUpdate update;
    update.FromBinaryJson(ui->cmb_car_model->itemData(index, Qt::UserRole).toByteArray());
    const qint64 size = update.Size;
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
