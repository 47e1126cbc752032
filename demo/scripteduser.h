// The demo's user: drives the real main window and its dialogs with mouse
// clicks and key presses, as someone at the screen would, through a whole
// card update with a backup: the scan, the car model, the update, the backup
// question and its save dialog, the result dialog (saved as a picture), and
// the end of the program through its own close question. On request it also
// saves the main window as it stands once the card was found and looked up.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class MainWindow2;
class Ui_MainWindow2;
class QWidget;

class ScriptedUser : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QString carModel;        // the entry to choose in the car-model list
        QString backupFile;      // typed into the save dialog
        QString screenshotFile;  // the result dialog, as PNG
        QString windowFile;      // the main window once the card was found, as PNG; empty: none
    };

    // What the user saw and did; it outlives the window and the user.
    struct Outcome
    {
        bool allDone = false;   // every step, the close question last
        QString failure;        // the first step that went wrong
        QString shownBefore;    // the installed version the window showed
        QString shownAfter;
        QString resultText;     // the result dialog's texts
        bool resultSuccess = false;
    };

    ScriptedUser(MainWindow2 *window, Plan plan, Outcome *outcome);

    // Begins at once; the program ends by the user's close when all went
    // well, else at the first step that failed.
    void start();

private:
    struct Step
    {
        QString what;
        // True once the step may act; it may look at the open dialog.
        std::function<bool()> ready;
        std::function<void()> act;
        int timeoutMs = 60000;
        // Whether a dialog may be open while the step waits.
        bool dialogs = false;
    };

    void tick();
    void fail(const QString &why);
    void add(const QString &what, std::function<bool()> ready, std::function<void()> act, int timeoutMs = 60000,
             bool dialogs = false);
    // Runs action from the event loop, so that a dialog it opens (whose own
    // loop keeps this user's timer going) never blocks the steps.
    void post(std::function<void()> action);
    void click(QWidget *widget);
    void reportStatus();
    bool idle() const;
    bool stableFor(int ms, bool condition);

    MainWindow2 *window_;
    Ui_MainWindow2 *ui_;
    Plan plan_;
    QTimer timer_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    QElapsedTimer stepClock_;
    QElapsedTimer stableClock_;
    bool pending_ = false;
    Outcome *outcome_;
    QString lastStatus_;
    QPointer<QWidget> answered_;
    QPointer<QWidget> stray_;
    QElapsedTimer strayClock_;
};
