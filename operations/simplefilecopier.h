// Copies file by file with the engine's primitives; a selector can leave
// files out. Hidden entries are not copied, links are copied as links.
#pragma once

#include "operations/basefilecopier.h"

class SimpleFileCopier : public BaseFileCopier {
    Q_OBJECT
public:
    bool Run() override;
    bool CheckParameters() override { return true; }
    bool Stop() override { return false; }

    FileSelector *Selector = nullptr;  // not owned; null copies every file

private:
    void CopyFolder(const QString &source, const QString &destination);
    void failed(const QString &text);

    int failures_ = 0;
    QString firstFailure_;
};
