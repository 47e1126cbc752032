// A temporary folder of ours held (platform/folderhold.h) from its making to
// its removal, so that the start-up clean-up of another copy of the program
// passes over it.
#pragma once

#include "platform/folderhold.h"

#include <QString>

#include <memory>

class QTemporaryDir;

class HeldTempDir {
public:
    // Makes a new folder from templatePath, as QTemporaryDir does, and holds
    // it. A clean-up that takes the new folder before its hold removes it:
    // another one is made then.
    explicit HeldTempDir(const QString &templatePath);
    // Removed while still held (when auto-remove is on), then let go.
    ~HeldTempDir();
    HeldTempDir(const HeldTempDir &) = delete;
    HeldTempDir &operator=(const HeldTempDir &) = delete;

    bool isValid() const { return dir_ != nullptr; }
    // "" when no folder could be made.
    QString path() const;
    QString errorString() const { return error_; }
    bool autoRemove() const;
    void setAutoRemove(bool on);
    // Removes the folder and what it holds; the hold stays until the end.
    bool remove();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    platform::FolderHold hold_;
    QString error_;
};
