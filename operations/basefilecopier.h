// Copying a folder's contents into another folder: the copier base, the
// file selector, and the factory that picks a copier by copyMethod.
#pragma once

#include "core/baseasyncworker.h"

#include <atomic>

class BaseFileCopier : public BaseAsyncWorker {
    Q_OBJECT
public:
    QString Source;
    QString Destination;
    // Title of the shell copier's progress; empty selects the built-in one.
    QString ProgressTitle;

    // Both folders given, no '*' in either.
    bool CheckParameters() override;
};

// Answers whether the file at a path is copied.
class FileSelector {
public:
    virtual ~FileSelector() = default;
    virtual bool Select(const QString &path) = 0;
};

// 0 automatic, 1 copy tool, 2 shell operation, 3 built-in; written by the
// settings dialog, read whenever a copier is made.
extern std::atomic<int> copyMethod;

// The copier that copyMethod names (the caller owns it), or null.
BaseFileCopier *CreateFileCopier();

// The title of failed copies, shared by the copiers.
QString FileCopyErrorTitle();
