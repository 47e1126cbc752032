#include "operations/simplefilecopier.h"

#include "platform/driveroot.h"
#include "platform/fileop/folderlisting.h"

#include <QDebug>
#include <QDir>
#include <QFile>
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
    fileop::FolderHandle folder;
    if (!QFileInfo(source).isDir())
        failed(QStringLiteral("source folder ") + source + QStringLiteral(" not exists"));
    else if (!QDir().mkpath(destination))
        failed(QStringLiteral("unable to create ") + destination);
    else if (fileop::FAILED(fileop::openFolder(QFile::encodeName(destination), &folder)))
        failed(QStringLiteral("unable to open folder ") + destination);
    else
        CopyFolder(source, destination, folder.get(), false);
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

void SimpleFileCopier::CopyFolder(const QString &source, const QString &destination, int folder, bool made)
{
    // Entries are classified as the listing finds them, so a link to a
    // folder is copied as a link and never walked into.
    const QByteArray nativeSource = QFile::encodeName(source);
    const QByteArray nativeDestination = QFile::encodeName(destination);
    QVector<fileop::FolderEntry> entries;
    const fileop::HRESULT listed = fileop::listFolder(nativeSource, &entries, false);
    if (fileop::FAILED(listed)) {
        failed(QStringLiteral("unable to list folder ") + source + QStringLiteral(" (") + fileop::hresultText(listed)
               + QStringLiteral(")"));
        return;
    }
    // A folder this copy made holds only what it writes: its names are the
    // source's, unless two of those differ only in letter case.
    const bool ownNames = made && !fileop::hasCaseTwins(entries);
    const auto writtenName = [&](const fileop::FolderEntry &entry) {
        return ownNames ? entry.nativeName : names_.entryName(nativeDestination, folder, entry.nativeName);
    };
    const auto spelled = [](const fileop::FolderEntry &entry, const QByteArray &name) {
        return name == entry.nativeName ? entry.name : QFile::decodeName(name);
    };
    const QString sep = QDir::separator();
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        if (entry.kind != fileop::EntryKind::Folder || platform::isHiddenName(entry.name))
            continue;
        const QByteArray name = writtenName(entry);
        const QString to = destination + sep + spelled(entry, name);
        bool madeNow = false;
        fileop::FolderHandle opened;
        const fileop::HRESULT hr = fileop::makeFolderEntry(folder, name, &opened, &madeNow);
        if (fileop::FAILED(hr)) {
            failed(QStringLiteral("unable to create folder ") + to + QStringLiteral(" (") + fileop::hresultText(hr)
                   + QStringLiteral(")"));
            continue;
        }
        CopyFolder(source + sep + entry.name, to, opened.get(), madeNow);
    }
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        if (entry.kind == fileop::EntryKind::Folder || platform::isHiddenName(entry.name))
            continue;
        const QString from = source + sep + entry.name;
        if (Selector && !Selector->Select(from))
            continue;
        const QByteArray nativeFrom = nativeSource + '/' + entry.nativeName;
        const QByteArray name = writtenName(entry);
        fileop::HRESULT hr = fileop::HRESULT_FROM_WIN32(fileop::ERROR_NOT_SUPPORTED);
        switch (entry.kind) {
        case fileop::EntryKind::File: hr = fileop::copyFileEntry(nativeFrom, folder, name, true); break;
        case fileop::EntryKind::Link: hr = fileop::copyLinkEntry(nativeFrom, folder, name, true); break;
        case fileop::EntryKind::Missing: hr = fileop::HRESULT_FROM_WIN32(fileop::ERROR_FILE_NOT_FOUND); break;
        default: break;
        }
        if (fileop::FAILED(hr))
            failed(QStringLiteral("unable to copy ") + from + QStringLiteral(" to ") + destination + sep
                   + spelled(entry, name) + QStringLiteral(" (") + fileop::hresultText(hr) + QStringLiteral(")"));
    }
}
