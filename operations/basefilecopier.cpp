/*
 * Holds the process-wide copy method, the parameter check that copiers inherit, and the factory
 * that turns the method into a copier. The method is atomic, so one thread may change it while
 * another reads it; a change affects the next copier made, not one that already exists.
 */
#include "operations/basefilecopier.h"

#include "operations/ifileoperationfilecopier.h"
#include "operations/shfileopfilecopier.h"
#include "operations/simplefilecopier.h"
#include "platform/sysinfo.h"

std::atomic<int> copyMethod{0};

bool BaseFileCopier::CheckParameters()
{
    QString detail;
    if (Source.isEmpty())
        detail = QStringLiteral("invalid BaseFileCopier::Source defined");
    else if (Destination.isEmpty())
        detail = QStringLiteral("invalid BaseFileCopier::Destination defined");
    else if (Source.contains(QLatin1Char('*')) || Destination.contains(QLatin1Char('*')))
        detail = QStringLiteral("wildcard not allowed in BaseFileCopier::Source and BaseFileCopier::Destination");
    // An empty detail is the sign of success. Only the first broken rule is reported: an empty
    // Source hides a '*' in Destination.
    if (detail.isEmpty())
        return true;
    HasError = true;
    ErrorDetail = detail;
    return false;
}

BaseFileCopier *CreateFileCopier()
{
    switch (copyMethod.load()) {
    case 0:
        // The copy tool from Vista on, the shell operation before it.
        if (platform::windowsVersion() > 0x7F)
            return new IFileOperationFileCopier;
        return new ShFileOpFileCopier;
    case 1: return new IFileOperationFileCopier;
    case 2: return new ShFileOpFileCopier;
    case 3: return new SimpleFileCopier;
    default: return nullptr;
    }
}

QString FileCopyErrorTitle()
{
    return QStringLiteral("خطا در کپی کردن فایلها");
}
