// Copies file by file with the engine's primitives; a selector can leave
// files out. Hidden entries are not copied, links are copied as links; a
// name that exists in another letter case is written onto that entry.
#pragma once

#include "operations/basefilecopier.h"
#include "platform/fileop/entrycopy.h"

#include <QList>
#include <QVector>

#include <atomic>

class SimpleFileCopier : public BaseFileCopier {
    Q_OBJECT
public:
    bool Run() override;
    bool CheckParameters() override { return true; }
    bool Stop() override { return false; }

    FileSelector *Selector = nullptr;  // not owned; null copies every file
    // Files are whole or absent under their names, however the copy is cut
    // short (the program killed, the card pulled, the power lost): each is
    // written under a hidden name of its own in its folder (the same for
    // the same name, so a later copy writes over what a cut one left), and
    // takes its name only once every file of the copy is on the device;
    // Run returns true only once the names are on it too.
    bool WholeOrAbsent = false;
    // With WholeOrAbsent: a file or link that the destination already holds
    // exactly as the source is left as it is, not written again, so that
    // the copy needs room only for what is missing or differs there. What
    // a copy cut short left under its hidden name goes then.
    bool LeaveSame = false;
    // Asked before each entry (from any thread); once true, the copy stops
    // and fails.
    const std::atomic<bool> *Stopped = nullptr;

private:
    // A file written under its hidden name, to take its own name at the end.
    struct Rename {
        QList<QByteArray> folder;  // below the destination, names as written
        QByteArray from;
        QByteArray to;
        QString shown;             // the destination path, for the log
    };
    // made: this copy made destination, so that it held nothing before;
    // folder: destination, opened (everything is written through it).
    void CopyFolder(const QString &source, const QString &destination, int folder, bool made);
    void failed(const QString &text);
    void renameWholeFiles(int destination);

    QList<QByteArray> below_;  // the folder CopyFolder writes, as in Rename
    QVector<Rename> renames_;
    // Names are written onto existing spellings, as on FAT.
    fileop::DestinationNames names_;
    int failures_ = 0;
    QString firstFailure_;
};
