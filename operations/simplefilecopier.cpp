#include "operations/simplefilecopier.h"

#include "platform/driveroot.h"
#include "platform/fileop/folderlisting.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

bool SimpleFileCopier::Run()
{
    const QString source = QDir::toNativeSeparators(Source);
    QString destination = QDir::toNativeSeparators(Destination);
    if (destination.size() > 1 && (destination.endsWith(QLatin1Char('/')) || destination.endsWith(QLatin1Char('\\'))))
        destination.chop(1);
    failures_ = 0;
    firstFailure_.clear();
    names_ = fileop::DestinationNames();
    below_.clear();
    renames_.clear();
    fileop::FolderHandle folder;
    if (!QFileInfo(source).isDir())
        failed(QStringLiteral("source folder ") + source + QStringLiteral(" not exists"));
    else if (!QDir().mkpath(destination))
        failed(QStringLiteral("unable to create ") + destination);
    else if (fileop::FAILED(fileop::openFolder(QFile::encodeName(destination), &folder)))
        failed(QStringLiteral("unable to open folder ") + destination);
    else
        CopyFolder(source, destination, folder.get(), false);
    // Even with nothing to rename: what an earlier copy left on the card
    // (names it gave, not yet written out) is on the device before the
    // copy counts as done.
    if (folder.isOpen() && WholeOrAbsent)
        renameWholeFiles(folder.get());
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

// The hidden name a file is written under until it takes its own: short
// enough for any name on FAT, and the same for the same name.
static QByteArray partialName(const QByteArray &name)
{
    return ".velmor-part-" + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16);
}

// The files written whole go onto the device before any takes its name,
// and their names go onto it before the copy counts as done. A file that
// cannot take its name fails the copy; its hidden copy stays for the next
// copy to write over.
void SimpleFileCopier::renameWholeFiles(int destination)
{
    fileop::HRESULT hr = fileop::S_OK;
    if (!renames_.isEmpty())
        hr = fileop::syncFileSystem(destination);
    if (fileop::FAILED(hr)) {
        failed(QStringLiteral("unable to write the copied files onto ") + Destination + QStringLiteral(" (")
               + fileop::hresultText(hr) + QStringLiteral(")"));
        return;
    }
    fileop::FolderHandle opened;
    const QList<QByteArray> *openedPath = nullptr;
    fileop::HRESULT reached = fileop::S_OK;
    for (const Rename &rename : qAsConst(renames_)) {
        if (!openedPath || *openedPath != rename.folder) {
            // Reached from the destination again, without following a link.
            opened.reset();
            reached = fileop::S_OK;
            int at = destination;
            for (const QByteArray &name : rename.folder) {
                fileop::FolderHandle next;
                reached = fileop::makeFolderEntry(at, name, &next);
                if (fileop::FAILED(reached))
                    break;
                opened = std::move(next);
                at = opened.get();
            }
            openedPath = &rename.folder;
        }
        hr = fileop::FAILED(reached)
                 ? reached
                 : fileop::renameEntry(rename.folder.isEmpty() ? destination : opened.get(), rename.from, rename.to);
        if (fileop::FAILED(hr))
            failed(QStringLiteral("unable to give ") + rename.shown + QStringLiteral(" its name (")
                   + fileop::hresultText(hr) + QStringLiteral(")"));
    }
    hr = fileop::syncFileSystem(destination);
    if (fileop::FAILED(hr))
        failed(QStringLiteral("unable to write the copied names onto ") + Destination + QStringLiteral(" (")
               + fileop::hresultText(hr) + QStringLiteral(")"));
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
        if (Stopped && *Stopped)
            break;
        bool madeNow = false;
        fileop::FolderHandle opened;
        const fileop::HRESULT hr = fileop::makeFolderEntry(folder, name, &opened, &madeNow);
        if (fileop::FAILED(hr)) {
            failed(QStringLiteral("unable to create folder ") + to + QStringLiteral(" (") + fileop::hresultText(hr)
                   + QStringLiteral(")"));
            continue;
        }
        below_.append(name);
        CopyFolder(source + sep + entry.name, to, opened.get(), madeNow);
        below_.removeLast();
    }
    QSet<QByteArray> partials;
    for (const fileop::FolderEntry &entry : qAsConst(entries)) {
        if (Stopped && *Stopped) {
            failed(QStringLiteral("copy to ") + destination + QStringLiteral(" stopped"));
            return;
        }
        if (entry.kind == fileop::EntryKind::Folder || platform::isHiddenName(entry.name))
            continue;
        const QString from = source + sep + entry.name;
        if (Selector && !Selector->Select(from))
            continue;
        const QByteArray nativeFrom = nativeSource + '/' + entry.nativeName;
        const QByteArray name = writtenName(entry);
        fileop::HRESULT hr = fileop::HRESULT_FROM_WIN32(fileop::ERROR_NOT_SUPPORTED);
        if (WholeOrAbsent && LeaveSame && entry.kind != fileop::EntryKind::Missing
            && !partials.contains(partialName(name)) && fileop::sameEntry(nativeFrom, folder, name)) {
            ::unlinkat(folder, partialName(name).constData(), 0);
            continue;
        }
        switch (entry.kind) {
        case fileop::EntryKind::File:
            if (WholeOrAbsent) {
                // Two names that land on one (as on FAT): the last copy wins,
                // as when written directly, and takes the name once.
                const QByteArray partial = partialName(name);
                hr = fileop::copyFileEntry(nativeFrom, folder, partial, true);
                if (fileop::SUCCEEDED(hr) && !partials.contains(partial)) {
                    partials.insert(partial);
                    renames_.append({below_, partial, name, destination + sep + spelled(entry, name)});
                }
            } else {
                hr = fileop::copyFileEntry(nativeFrom, folder, name, true);
            }
            break;
        case fileop::EntryKind::Link: hr = fileop::copyLinkEntry(nativeFrom, folder, name, true); break;
        case fileop::EntryKind::Missing: hr = fileop::HRESULT_FROM_WIN32(fileop::ERROR_FILE_NOT_FOUND); break;
        default: break;
        }
        if (fileop::FAILED(hr))
            failed(QStringLiteral("unable to copy ") + from + QStringLiteral(" to ") + destination + sep
                   + spelled(entry, name) + QStringLiteral(" (") + fileop::hresultText(hr) + QStringLiteral(")"));
    }
}
