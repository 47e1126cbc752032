// The drive scan: fills the main form's drive list with the ready removable
// drives and names the one card to work on when the choice is obvious.
#pragma once

#include "core/baseasyncworker.h"

#include <QString>

class DriveLister : public BaseAsyncWorker
{
    Q_OBJECT
public:
    explicit DriveLister(QObject *parent = nullptr);

    // Runs on the GUI thread: it touches the drive list directly.
    bool Run() override;
    bool CheckParameters() override;
    bool Stop() override;

    // Label of a drive in the list: its root, the volume name in parentheses
    // when it has one, and " (Write Protected)" when it is read-only.
    static QString DriveLabel(const QString &root, const QString &name, bool readOnly);

    // Index in the drive list of the drive to select; -1 for none.
    int SelectedIndex = -1;
};
