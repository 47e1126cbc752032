/*
 * Checks a backup's inputs before any work starts: a card path, an archive path, no objection to
 * the card's path, and an archive that is not on that card. CheckParameters stops at the first
 * broken rule and reports only that one through SetError.
 */
#include "operations/backupcreator.h"

#include "operations/archivelocation.h"
#include "operations/cardfolder.h"

bool BackupCreator::CheckParameters()
{
    if (PathToBackup.isEmpty()) {
        SetError(QStringLiteral("لطفا درایو صحیح را انتخاب کنید"), QString(), QStringLiteral("PathToBackup not defined"));
        return false;
    }
    if (PathToBackupFile.isEmpty()) {
        SetError(QStringLiteral("لطفا محل فایل پشتیبان را انتخاب کنید"), QString(),
                 QStringLiteral("PathToBackupFile not defined"));
        return false;
    }
    // A link on the card's path would lead the copy elsewhere.
    const QString refusal = CardPathRefusal(PathToBackup);
    if (!refusal.isEmpty()) {
        SetError(QStringLiteral("لطفا درایو صحیح را انتخاب کنید"), QString(), refusal);
        return false;
    }
    // Tested last, when both paths are known to be non-empty and the card's path has passed its
    // own check.
    if (ArchiveLiesOnCard(PathToBackupFile, PathToBackup)) {
        SetError(QStringLiteral("محل فایل پشتیبان غیر قابل قبول است"),
                 QStringLiteral("محل ذخیره ی فایل پشتیبان نمیتواند در روی مموری کارت باشد. لطفا محلی بر روی هارد دیسک "
                                "برای ذخیره ی فایل پشتیبان انتخاب نمایید."),
                 QStringLiteral("zip file location inside the path to backup"));
        return false;
    }
    return true;
}
