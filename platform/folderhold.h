// Holding a folder of ours for as long as a run uses it: a lock on the
// folder's own descriptor, which the clean-ups of other runs test before
// they remove or put back anything of it. The lock goes with the
// descriptor, so a killed run holds nothing; nothing is written into the
// folder for it (a file there would be copied along with its contents).
#pragma once

#include "platform/descriptor.h"

#include <QString>

#include <utility>

namespace platform {

class FolderHold {
public:
    enum class Outcome {
        Taken,    // this object holds the folder now
        Busy,     // another hold has it, of another run or of this one
        Gone,     // no folder of its own at the path (removed meanwhile, a
                  // link, another entry)
        NoLocks,  // its file system keeps no locks: no one can hold it
    };

    FolderHold() = default;

    // Takes the hold of the folder at path, never of what a link there
    // points to. Taken only when, once locked, the folder is still the one
    // at the path: a clean-up may remove it between the opening and the
    // lock.
    static FolderHold take(const QString &path, Outcome *outcome = nullptr);

    bool isHeld() const { return fd_.isOpen(); }
    // The hold ends (with the object too).
    void release() { fd_.reset(); }

private:
    explicit FolderHold(Descriptor fd) : fd_(std::move(fd)) {}

    Descriptor fd_;
};

} // namespace platform
