// The window's ways for users and support staff to look behind it: F1 for
// the help picture, hidden keys for the data folder, the log, the console and
// copying a file into the data folder, and the banner's context menu.
#include "ui/mainwindow2.h"

#include "core/appglobals.h"
#include "core/filedialog.h"
#include "core/logger.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "ui/form/mainform.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QUrl>

namespace {
const QString errorTitle = QStringLiteral("خطا");
} // namespace

// Handles F1 first, then the hidden keys. Neither part calls QMainWindow's own handler, so a key
// that gets this far ends here.
void MainWindow2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        const QString help = QCoreApplication::applicationDirPath() + QStringLiteral("/help.jpg");
        // Tested before opening so that a missing picture gets its own message, apart from a
        // picture the desktop could not open.
        if (!QFileInfo::exists(help)) {
            Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در نمایش فایل راهنما     "));
            LogConsoleOnly(QStringLiteral("Error showing help file"), 0);
        } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help))) {
            Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در نمایش فایل     "));
            LogConsoleOnly(QStringLiteral("Error showing help file"), 0);
        }
    }

    // By key code and modifiers: with Control held, X11 gives the event a
    // control character as its text, not the letter.
    const Qt::KeyboardModifiers hidden = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    // All three modifiers must be held: Ctrl+Alt+O leaves the Shift bit unset, so the masked value
    // differs from hidden and nothing happens. The mask drops other bits, such as the keypad's.
    if ((event->modifiers() & hidden) != hidden)
        return;
    switch (event->key()) {
    case Qt::Key_O:
        copy_file_to_data_path();
        break;
    case Qt::Key_C:
        AppGlobals::ToggleConsole(false);
        break;
    case Qt::Key_P:
        showFilesSlot();
        break;
    case Qt::Key_L: {
        const QString dataPath = Utility::DataPath();
        // With an empty data path the name would become "/log.txt", at the file system's root.
        if (!dataPath.isEmpty())
            openDataFile(dataPath + QStringLiteral("/log.txt"), QStringLiteral("خطا در نمایش فایل لاگ"),
                         QStringLiteral("Error showing log file @ "));
        break;
    }
    default:
        break;
    }
}

// Serves both the log key and showFilesSlot. The URL is appended to logText as it stands, so
// callers end that text with a space. A true result from openUrl only means that the desktop took
// the request.
void MainWindow2::openDataFile(const QString &path, const QString &errorText, const QString &logText)
{
    const QUrl url = QUrl::fromLocalFile(path);
    if (!QDesktopServices::openUrl(url)) {
        Utility::ShowErrorBox(errorTitle, errorText);
        LogConsoleOnly(logText + url.toString(), 0);
    }
}

void MainWindow2::ctxMnu(QPoint pos)
{
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    // Any one modifier is enough here, unlike in keyPressEvent; a plain right click shows nothing.
    if (!(held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return;
    // The menu and its actions go once the menu has closed.
    auto *menu = new QMenu(ui->lblBanner);
    // popup returns while the menu is still open, so the menu lives on the heap and has to delete
    // itself. Without this, each opening would leave another child on the banner label.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *files = menu->addAction(QStringLiteral("Show Files"));
    connect(files, &QAction::triggered, this, &MainWindow2::showFilesSlot);
    QAction *console = menu->addAction(QStringLiteral("Toggle Console"));
    connect(console, &QAction::triggered, this, &MainWindow2::showConsoleSlot);
    menu->popup(ui->lblBanner->mapToGlobal(pos));
}

void MainWindow2::showFilesSlot()
{
    const QString dataPath = Utility::DataPath();
    if (!dataPath.isEmpty())
        openDataFile(dataPath, QStringLiteral("خطا در نمایش دایرکتوری     "),
                     QStringLiteral("Error executing directory "));
}

void MainWindow2::showConsoleSlot()
{
    AppGlobals::ToggleConsole(false);
}

// Copies one chosen file into the data folder under its own name, replacing a file of that name
// without asking. A cancelled dialog or an empty data path ends it silently.
void MainWindow2::copy_file_to_data_path()
{
    const QString chosen = FileDialog::getOpenFileName(this, tr("Copy File to Application Data Directory"),
                                                       FileDialog::startFolder(QStringLiteral("c:\\")),
                                                       tr("all files (*.*)"));
    if (chosen.isEmpty())
        return;
    // One kind of separator lets the test below see a trailing one: "C:\data\" becomes "C:/data/"
    // and gets no second slash.
    QString destination = Utility::DataPath().replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (destination.isEmpty())
        return;
    if (!destination.endsWith(QLatin1Char('/')))
        destination += QLatin1Char('/');
    destination += QFileInfo(chosen).fileName();

    // A file chosen from the data folder itself is already where it belongs:
    // deleting "the old copy" would delete the only one.
    const QString chosenCanonical = QFileInfo(chosen).canonicalFilePath();
    // Canonical paths resolve links and differing spellings of one file. They are empty for a file
    // that does not exist, so without the isEmpty test two missing files would count as the same
    // one and the copy would be skipped.
    const bool alreadyThere = !chosenCanonical.isEmpty() && chosenCanonical == QFileInfo(destination).canonicalFilePath();
    if (!alreadyThere) {
        // QFile::copy never overwrites, so the old file has to go first. The exists test comes
        // before it because remove also returns false when there is nothing to remove.
        if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
            Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در پاک کردن فایل در پوشه ی دیتا     "));
            qCritical().noquote() << "cannot delete file " + destination;
            return;
        }
        if (!QFile::copy(chosen, destination)) {
            Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در کپی کردن فایل در پوشه ی دیتا     "));
            qCritical().noquote() << "cannot copy file " + chosen + " into " + destination;
            return;
        }
    }
    // Also shown when the file was already in the data folder and nothing was copied.
    MessageBox::show(nullptr, QMessageBox::Information, QString(), QStringLiteral("کپی انجام شد     "),
                     QMessageBox::Ok);
}

// Makes sure that the data folder exists, creating it if need be; it copies no file.
void MainWindow2::copyFilesToDataPath()
{
    const QString dataPath = Utility::DataPath();
    // Needed before the QDir below, since an empty path there would mean the working directory,
    // which would pass for an existing data folder.
    if (dataPath.isEmpty()) {
        Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در پیدا کردن مسیر ذخیره بروی کامپیوتر     "));
        LogConsoleOnly(QStringLiteral("Error accesing data path"), 0);
        return;
    }
    QDir dir(dataPath);
    // mkdir creates the last level only, so the parent folder must exist. Its result is not read:
    // the second exists test decides, and also accepts a folder that something else created
    // meanwhile.
    if (!dir.exists())
        dir.mkdir(dataPath);
    if (!dir.exists()) {
        Utility::ShowErrorBox(errorTitle, QStringLiteral("خطا در ساخت مسیر ذخیره بروی کامپیوتر     "));
        LogConsoleOnly(QStringLiteral("datapath dir not exists"), 0);
    }
}
