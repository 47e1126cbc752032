/*
 * Runs the system's disk check on a card as an external process. Run works out the drive, calls
 * LeaveCard, stops if anotherCardAt objects, and then calls RunChkdsk, a second time with /X if
 * the first run fails. RunChkdsk turns the process outcome into a result and an error text.
 * ExternalProcess belongs to this object and is deleted by both Stop and the destructor.
 */
#include "operations/chkdskmemoryprepairer.h"

#include "operations/cardwaits.h"
#include "operations/externaltools.h"
#include "platform/driveroot.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

namespace {
const QString title = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString failedMessage = QStringLiteral(
    "اسکن دیسک مموری کارت با شکست روبرو شد. لطفا مجددا تلاش نموده و یا از رایانه ی دیگری استفاده نمایید");
} // namespace

ChkdskMemoryPrepairer::~ChkdskMemoryPrepairer()
{
    delete ExternalProcess;
}

QString ChkdskMemoryPrepairer::ProgramPath()
{
    return SystemProgramPath(QStringLiteral("chkdsk"));
}

bool ChkdskMemoryPrepairer::CheckParameters()
{
    const QString path = ProgramPath();
    if (QFileInfo(path).isFile())
        return true;
    ErrorTitle = title;
    ErrorMessage = QStringLiteral(
        "قابلیت اسکن دیسک بروی این رایانه وجود ندارد. لطفا از رایانه ای دیگر استفاده نمایید.");
    ErrorDetail = path + QStringLiteral(" not exists");
    qCritical().noquote() << ErrorDetail;
    return false;
}

bool ChkdskMemoryPrepairer::RunChkdsk(int timeout, const QStringList &arguments)
{
    const ToolRun run = RunSystemProgram(ExternalProcess, ProgramPath(), QStringLiteral("chkdsk.exe"), timeout,
                                         arguments);
    switch (run.outcome) {
    case ToolProcess::Outcome::Exited: return true;
    case ToolProcess::Outcome::NotStarted:
        SetError(title, QStringLiteral("لطفا مجددا تلاش نموده و یا از رایانه ی دیگری استفاده نمایید"),
                 QStringLiteral("error starting chkdsk.exe"));
        break;
    case ToolProcess::Outcome::Crashed: SetError(title, failedMessage, QStringLiteral("chkdsk.exe crashed")); break;
    case ToolProcess::Outcome::TimedOut:
        // Killed at its bound: said as such, not left without a text.
        SetError(title, failedMessage, QStringLiteral("chkdsk.exe timeout"));
        break;
    }
    qCritical().noquote() << ErrorDetail;
    return false;
}

bool ChkdskMemoryPrepairer::Run()
{
    // The drive part: the root of the card that holds DrivePath. What is no
    // card's root goes to the program as given, which refuses it.
    QString drive = platform::rootOfPath(DrivePath);
    if (drive.isEmpty())
        drive = DrivePath;
    LeaveCard(drive);
    const QString another = anotherCardAt(drive);
    if (!another.isEmpty()) {
        SetError(title, QStringLiteral("لطفا مجددا تلاش نموده و یا از رایانه ی دیگری استفاده نمایید"), another);
        qCritical().noquote() << another;
        return false;
    }
    const int timeout = cardWaits().toolSeconds;
    // Failing here means not started, crashed or timed out; a nonzero exit code does not lead to
    // the second run.
    if (RunChkdsk(timeout, {drive, QStringLiteral("/F")}))
        return true;
    // With /X chkdsk dismounts the volume first if it has to, which makes open handles to it
    // invalid. Each run gets the full timeout, so two runs at the default of 300 seconds can take
    // 600.
    return RunChkdsk(timeout, {drive, QStringLiteral("/F"), QStringLiteral("/X")});
}

bool ChkdskMemoryPrepairer::Stop()
{
    // Destroying a QProcess kills the program it is still running.
    delete ExternalProcess;
    // Cleared so that the destructor, or a second Stop, deletes a null pointer and not the freed
    // object.
    ExternalProcess = nullptr;
    return true;
}
