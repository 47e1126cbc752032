// Holding a folder of ours for as long as a run uses it: a lock on the
// folder's own descriptor, which the clean-ups of other runs test before
// they remove or put back anything of it. The lock goes with the
// descriptor, so a killed run holds nothing; nothing is written into the
// folder for it (a file there would be copied along with its contents).
// Where the folder's file system keeps no locks (a network home folder
// without its lock service), the hold is a lock on a file named after the
// folder in this user's private runtime folder, the one local sockets use.
#pragma once

#include "platform/descriptor.h"

#include <QByteArray>
#include <QString>

namespace platform {

class FolderHold {
public:
    enum class Outcome {
        Taken,    // this object holds the folder now
        Busy,     // another hold has it, of another run or of this one
        Gone,     // no folder of its own at the path (removed meanwhile, a
                  // link, another entry)
        NoLocks,  // no hold of any kind can be had here: neither its file
                  // system nor the runtime folder keeps locks, or there is
                  // no runtime folder; no one can hold it
        Failed,   // the folder is there, but could not be opened or its
                  // hold could not be made (too many open files, a full
                  // runtime folder)
    };

    FolderHold() = default;
    ~FolderHold() { release(); }
    FolderHold(FolderHold &&other) noexcept;
    FolderHold &operator=(FolderHold &&other) noexcept;
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    // Takes the hold of the folder at path, never of what a link there
    // points to. Taken only when, once locked, the folder is still the one
    // at the path: a clean-up may remove it between the opening and the
    // lock.
    static FolderHold take(const QString &path, Outcome *outcome = nullptr);

    bool isHeld() const { return folder_.isOpen(); }
    // The hold ends (with the object too).
    void release();

    // For tests: the lock of a folder's own descriptor fails with
    // folderLockError, as on a file system that keeps no locks, and the
    // making of the runtime folder's lock file with lockFileError (0: as
    // the system answers). Applies to every later take in this process.
    static void refuseLocks(int folderLockError, int lockFileError = 0);

private:
    Outcome takeLockFile(quint64 device, quint64 inode);

    Descriptor folder_;
    Descriptor lockFile_;   // only where the folder itself takes no lock
    QByteArray lockPath_;   // removed with the hold
};

} // namespace platform
