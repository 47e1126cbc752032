// Copies file by file with the engine's primitives; a selector can leave
// files out. Hidden entries are not copied, links are copied as links; a
// name that exists in another letter case is written onto that entry.
#pragma once

#include "operations/basefilecopier.h"
#include "platform/fileop/entrycopy.h"

class SimpleFileCopier : public BaseFileCopier {
    Q_OBJECT
public:
    bool Run() override;
    bool CheckParameters() override { return true; }
    bool Stop() override { return false; }

    FileSelector *Selector = nullptr;  // not owned; null copies every file

private:
    // made: this copy made destination, so that it held nothing before;
    // folder: destination, opened (everything is written through it).
    void CopyFolder(const QString &source, const QString &destination, int folder, bool made);
    void failed(const QString &text);

    // Names are written onto existing spellings, as on FAT.
    fileop::DestinationNames names_;
    int failures_ = 0;
    QString firstFailure_;
};
