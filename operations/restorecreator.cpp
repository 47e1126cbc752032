/*
 * Surrounds a restore with its checks and its closing step; the copying itself is not done here.
 * CheckParameters judges the two paths and the card's write protection, CardFileSystemShown judges
 * the card's file system, and EndRestoredSet reports a finished restore to the kept sets. Each of
 * them asks platform::volumeHolding again instead of keeping an earlier answer.
 */
#include "operations/restorecreator.h"

#include "operations/archivelocation.h"
#include "operations/cardfolder.h"
#include "operations/keptsets.h"
#include "operations/unprovencard.h"
#include "platform/cardfilesystem.h"
#include "platform/volumes.h"

// The first check that fails sets the error and returns, so one problem is reported at a time. The
// tests for empty paths come first because the later checks work on both paths.
bool RestoreCreator::CheckParameters()
{
    if (PathToRestore.isEmpty()) {
        SetError(QStringLiteral("لطفا درایو صحیح را انتخاب کنید"), QString(),
                 QStringLiteral("PathToRestore not defined"));
        return false;
    }
    if (PathToRestoreFile.isEmpty()) {
        SetError(QStringLiteral("لطفا محل فایل پشتیبان را انتخاب کنید"), QString(),
                 QStringLiteral("PathToRestoreFile not defined"));
        return false;
    }
    // A link on the card's path would lead the copy elsewhere.
    const QString refusal = CardPathRefusal(PathToRestore);
    if (!refusal.isEmpty()) {
        SetError(QStringLiteral("لطفا درایو صحیح را انتخاب کنید"), QString(), refusal);
        return false;
    }
    if (ArchiveLiesOnCard(PathToRestoreFile, PathToRestore)) {
        SetError(QStringLiteral("محل فایل بازیابی غیر قابل قبول است"),
                 QStringLiteral("محل فایل بازیابی نمیتواند بر روی مموری کارتی باشد که بازیابی میشود. لطفا فایل انتخابی "
                                "را بروی هارد دیسک کپی کرده و دوباره تلاش نمایید."),
                 QStringLiteral("zip file location inside the path to backup"));
        return false;
    }
    // Nothing can be written onto a write-protected card.
    const std::optional<platform::Volume> card = platform::volumeHolding(PathToRestore);
    // When no volume is found for the path, the write protection is not judged and the parameters
    // pass.
    if (card && card->readOnly) {
        SetError(QStringLiteral("خطا در نوشتن بروی مموری کارت"),
                 QStringLiteral("لطفا مموری کارت را از حالت فقط خواندنی (read only) خارج نموده و مجددا سعی نمایید."),
                 QStringLiteral("Memorycard is in readonly mode"));
        return false;
    }
    return true;
}

bool RestoreCreator::CardFileSystemShown(const QString &title)
{
    // Only a card is judged: a folder on a fixed disk is not this check's
    // matter.
    const std::optional<platform::Volume> card = platform::volumeHolding(PathToRestore);
    if (!card || !card->removable)
        return true;
    const platform::ShownFileSystem shown = platform::shownFileSystem(*card);
    if (shown.shown)
        return true;
    // The title is the caller's, while the message is worded for a restore from the reason found.
    SetError(title, NotShownMessage(shown, NotShownFor::Restore),
             QStringLiteral("nothing proves the file system of the card at %1: %2").arg(PathToRestore, shown.why));
    return false;
}

void RestoreCreator::EndRestoredSet()
{
    // Without a removable volume at the path, as after a restore into a folder on a fixed disk, no
    // set is ended.
    const std::optional<platform::Volume> card = platform::volumeHolding(PathToRestore);
    if (card && card->removable)
        keptsets::restored(PathToRestoreFile, *card);
}
