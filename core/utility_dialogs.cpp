// Dialog and main-window helpers of Utility.
#include "core/utility.h"
#include "core/website.h"

#include "core/appglobals.h"
#include "core/messagebox.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>

const char serviceEndpointUrl[] = "http://127.0.0.1:8080/myservice.asmx";

void Utility::ShowErrorBox(QString title, QString text)
{
    // A text that already ends in blanks is only topped up: one trailing blank gets three more.
    while (!text.endsWith(QLatin1String("    ")))
        text += QLatin1Char(' ');

    QCoreApplication *app = QCoreApplication::instance();
    // The lambda holds its own copies of title and text, since this call may have returned before
    // the box opens.
    if (app && QThread::currentThread() != app->thread()) {
        // Windows live on the GUI thread; the caller does not wait for the box.
        QMetaObject::invokeMethod(
            app, [title, text] { MessageBox::show(nullptr, QMessageBox::Critical, title, text, QMessageBox::Ok); },
            Qt::QueuedConnection);
        return;
    }
    MessageBox::show(nullptr, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

// The environment is read again on each call, and the result has no trailing slash, so the
// operation joins with a single one.
QString Utility::ServiceBaseUrl()
{
    // Callers append "/<operation>".
    return addressSetting("VELMOR_SERVICE_URL", serviceEndpointUrl);
}

void Utility::CenterOnMainWindow(QWidget *widget)
{
    if (!mainWindow || !widget)
        return;
    const QRect main = mainWindow->geometry();
    const int mainHalfWidth = (main.width() - 1) / 2;
    const int mainHalfHeight = (main.height() - 1) / 2;

    int halfWidth = 0;
    int halfHeight = 0;
    // A message box has no final size before it is shown.
    if (qobject_cast<QMessageBox *>(widget)) {
        const QSize hint = widget->sizeHint();
        halfWidth = hint.width() / 2;
        halfHeight = hint.height() / 2;
    } else {
        const QRect own = widget->geometry();
        halfWidth = (own.width() - 1) / 2;
        halfHeight = (own.height() - 1) / 2;
    }
    // Half sizes are offset from the frame's corner: a main window 801 wide with its frame at x
    // 100 and a widget 201 wide give 100 + 400 - 100 = 400.
    const QPoint frame = mainWindow->frameGeometry().topLeft();
    widget->move(frame.x() + mainHalfWidth - halfWidth, frame.y() + mainHalfHeight - halfHeight);
}
