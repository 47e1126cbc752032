// The program's only main window: it carries the form and serves the core
// and the workers that reach it.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

class Ui_MainWindow2;

class MainWindow2 : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the window and its form, hidden; main shows it.
    explicit MainWindow2(QWidget *parent = nullptr);
    ~MainWindow2() override;

public slots:
    // The start-up work of a copy that may run: main calls it once the
    // single-instance guard has let this copy go on, so that a copy sent
    // away leaves the run log and everything else untouched. Runs once.
    void startUp();
    // Shows, focuses, raises and activates the window (tray, second copy).
    void iconActivated();
    // Blocks until the user closes the box; workers reach it through a
    // blocking queued connection.
    void ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon);
    void on_cmb_car_model_currentIndexChanged(int index);
    void on_new_localserver_connection();
    // The start-with-the-desktop check box: checked registers the start
    // entry, unchecked removes it; a failure is shown, the box keeps its state.
    void on_chk_loadOnStartup_stateChanged(int);
    // Registers the start entry; a failure is logged by the registration.
    void addVelmorToStartup();

private:
    void deleteRunLog();

    Ui_MainWindow2 *ui;
    bool startedUp = false;
};
