#include "operations/simplefilecopier.h"

#include "platform/fileop/entrycopy.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

bool SimpleFileCopier::Run()
{
    const QString source = QDir::toNativeSeparators(Source);
    QString destination = QDir::toNativeSeparators(Destination);
    if (destination.size() > 1 && (destination.endsWith(QLatin1Char('/')) || destination.endsWith(QLatin1Char('\\'))))
        destination.chop(1);
    failures_ = 0;
    firstFailure_.clear();
    names_ = fileop::DestinationNames();
    if (!QFileInfo(source).isDir())
        failed(QStringLiteral("source folder ") + source + QStringLiteral(" not exists"));
    else if (!QDir().mkpath(destination))
        failed(QStringLiteral("unable to create ") + destination);
    else
        CopyFolder(source, destination);
    if (failures_ == 0)
        return true;
    SetError(FileCopyErrorTitle(), QString(), firstFailure_);
    if (failures_ > 1)
        ErrorDetail += QStringLiteral(" (and %1 more)").arg(failures_ - 1);
    return false;
}

void SimpleFileCopier::failed(const QString &text)
{
    qWarning().noquote() << text;
    if (failures_++ == 0)
        firstFailure_ = text;
}

void SimpleFileCopier::CopyFolder(const QString &source, const QString &destination)
{
    // Entries are classified as they are, so a link to a folder is copied
    // as a link and never walked into.
    const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::IgnoreCase);
    QStringList files;
    const QString sep = QDir::separator();
    for (const QString &name : names) {
        const QString from = source + sep + name;
        if (fileop::entryKind(from) != fileop::EntryKind::Folder) {
            files << name;
            continue;
        }
        const QString to = names_.entryPath(destination, name);
        const fileop::HRESULT hr = fileop::makeFolderEntry(to);
        if (fileop::FAILED(hr)) {
            failed(QStringLiteral("unable to create folder ") + to + QStringLiteral(" (") + fileop::hresultText(hr)
                   + QStringLiteral(")"));
            continue;
        }
        CopyFolder(from, to);
    }
    for (const QString &name : qAsConst(files)) {
        const QString from = source + sep + name;
        if (Selector && !Selector->Select(from))
            continue;
        const QString to = names_.entryPath(destination, name);
        fileop::HRESULT hr = fileop::HRESULT_FROM_WIN32(fileop::ERROR_NOT_SUPPORTED);
        switch (fileop::entryKind(from)) {
        case fileop::EntryKind::File: hr = fileop::copyFileEntry(from, to, true); break;
        case fileop::EntryKind::Link: hr = fileop::copyLinkEntry(from, to, true); break;
        default: break;
        }
        if (fileop::FAILED(hr))
            failed(QStringLiteral("unable to copy ") + from + QStringLiteral(" to ") + to + QStringLiteral(" (")
                   + fileop::hresultText(hr) + QStringLiteral(")"));
    }
}
