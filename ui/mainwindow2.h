// The program's only main window: it carries the form, its tray icon, the
// status line and progress, the diagnostics keys, the news and banners and
// the newer-updater notice, and serves the core and the workers that reach it.
#pragma once

#include "ui/handlers/operationresult.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QSystemTrayIcon>

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QPoint;
class QShowEvent;
class QTimer;
class Ui_MainWindow2;
class BaseGuiHandler;

namespace platform {
class SystemTray;
class TaskbarProgress;
} // namespace platform

// The window's tray icon; null until the window's start-up made it.
extern platform::SystemTray *trayIcon;
// Set while the service names an updater newer than this program: every
// operation slot then shows the newer-updater notice instead. GUI thread only.
extern bool pleaseUpdateFlag;

class MainWindow2 : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the window and its form, hidden; main shows it.
    explicit MainWindow2(QWidget *parent = nullptr);
    ~MainWindow2() override;

    // What the application object needs before the window exists: the
    // program ends only through its quit paths (the tray's exit, a close the
    // user confirms, a newer copy's request), never because the last visible
    // window closed, as a message box does while the window is in the tray;
    // and the toolkit's texts and directions follow the interface's language.
    static void configureApplication();

    // Asks the service for the newest updater and map release: sets
    // pleaseUpdateFlag and announces a new release once in a tray balloon.
    // Blocks for at most the call's time limit.
    void checkLatestUpdate();

    // Waits before the news is asked for again after an empty answer.
    static int newsRetryMs;
    static constexpr int defaultNewsRetryMs = 60000;
    static constexpr int bannerIntervalMs = 10000;
    static constexpr int latestUpdateIntervalMs = 3600000;
    // The first drive scan of a normal start, after the window is built.
    static constexpr int firstDriveScanMs = 500;

    // The operations' starts, behind their slots: each refuses while an
    // operation runs and, with the newer-updater notice, while a newer
    // updater is published.
    // The drive scan.
    void on_btn_refr_drvs_clicked_async();
    // The update lookup for the drive list's current entry (index unused).
    void on_cmb_drv_currentIndexChanged_async(int index);
    // The card update; a car model must be chosen first.
    void on_btn_download_install_clicked_async();
    void on_btn_backup_clicked_async();
    void on_btn_restor_clicked_async();

signals:
    // Connected to each operation handler's stop slot; never emitted here.
    void ProgressStopped();

public slots:
    // The start-up work of a copy that may run: main calls it once the
    // single-instance guard has let this copy go on, so that a copy sent
    // away leaves the run log alone and starts no timer, tray icon or
    // request. Runs once.
    void startUp();

    // A double click on the tray icon restores the window; other clicks do
    // nothing here (the context menu opens by itself).
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    // The tray menu's exit: removes the start entry, then ends the program
    // once no operation's work runs.
    void onExitAction();
    // Shows, focuses, raises and activates the window (tray, second copy).
    void iconActivated();
    void copy_file_to_data_path();
    void changeEvent(QEvent *e) override;
    void on_btn_refr_drvs_clicked();
    void copyFilesToDataPath();
    // Shows one of the banner folder's pictures, chosen at random.
    void rotate_banner();
    void on_cmb_drv_currentIndexChanged(int index);
    void on_cmb_car_model_currentIndexChanged(int index);
    void on_btn_download_install_clicked();
    void on_btn_backup_clicked();
    void on_btn_restor_clicked();
    // The status line, changed once control is back in the event loop.
    void SetStatus(QString stat);
    void SetProgress(int prg);
    // Blocks until the user closes the dialog; workers reach it through a
    // blocking queued connection.
    void ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon);
    // A fraction 0..1, or the busy state for a negative value.
    void SetProgressDouble(double prg);
    // Connected by nothing: a plain box for the result, then the window
    // enabled.
    void OnProcessFinished2(OperationResult result);
    // The end of every operation: progress and status reset, the window
    // enabled (once the operations it chains have ended), the drive to
    // select selected, the result dialog; takes both objects over.
    void OnProcessFinished3(BaseGuiHandler *handler, OperationResult *result);
    // Connected by nothing.
    void OnDriveListerProcessFinished(BaseGuiHandler *, OperationResult *) {}
    void NewsResponse(QString error, QString data);
    void IndeterminantChanged(bool isIndeterminant);
    void ShowPleaseUpdate();
    void CheckNewsUpdate();
    void on_btn_Settings_clicked();
    // The start-with-the-desktop check box: checked registers the start
    // entry, unchecked removes it; a failure is shown, the box keeps its state.
    void on_chk_loadOnStartup_stateChanged(int);
    // Registers the start entry; a failure is logged by the registration.
    void addVelmorToStartup();
    void on_new_localserver_connection();
    void ctxMnu(QPoint pos);
    void showFilesSlot();
    void showConsoleSlot();
    // The tray balloon that says where the program went, once per run.
    void showTrayHintIfNeed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // Opens the news link, only for http and https.
    void openNewsLink(const QString &link);

private:
    void setupTrayIcon();
    void updateNewsVisibility();
    void updateWindowTitle();
    void deleteRunLog();
    // Out of sight into the tray where the desktop has one; where it has
    // none, minimised, so that the user can always get the window back.
    void hideIntoTray();
    void openDataFile(const QString &path, const QString &errorText, const QString &logText);
    // Shows the newer-updater notice when one is published; true then.
    bool refusedForNewerUpdater();

    double lastProgress = 0.0;
    Ui_MainWindow2 *ui;
    platform::TaskbarProgress *taskbarProgress = nullptr;
    bool trayHintShown = false;
    bool closingForReal = false;
    // A close waits for the operation's end and its result dialog.
    bool closeAfterOperation = false;
    bool startedUp = false;
    platform::SystemTray *tray = nullptr;
};
