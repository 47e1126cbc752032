// Copies with the shell's one-call folder copy, run in this process.
#pragma once

#include "operations/basefilecopier.h"

class ShFileOpFileCopier : public BaseFileCopier {
    Q_OBJECT
public:
    bool Run() override;
    bool Stop() override { return false; }
};
