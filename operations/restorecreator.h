// Restores a card from an archive: the inputs and the check that the
// archive does not lie on the card it is restored onto.
#pragma once

#include "core/baseasyncworker.h"

class RestoreCreator : public BaseAsyncWorker {
    Q_OBJECT
public:
    // The card's root ("/media/u/NAVI/").
    QString PathToRestore;
    // The archive to restore from.
    QString PathToRestoreFile;

    // Both given, the archive not on the card, the card writable.
    bool CheckParameters() override;

protected:
    // Whether the card that holds PathToRestore shows a file system now
    // (platform::shownFileSystem); else the error is set, with title. A
    // card whose signatures a format wiped still mounts and reads as
    // before, but the car cannot read what is restored onto it.
    bool CardFileSystemShown(const QString &title);
    // After a restore that is done: where the archive was a kept set's
    // ("licensebackup"), the owner put its files on this card, and the set
    // ends once the card shows FAT (operations/keptsets.h).
    void EndRestoredSet();
};
