/*
 * Composes the Persian sentences an owner reads about a memory card; it only builds text and keeps
 * no state. NotShownMessage first asks ShowsOtherFileSystem: without a nameable file system it
 * hands over to UnprovenCardMessage, otherwise it puts the name in front of advice chosen by
 * purpose. The two kept-files lines insert an archive's path. Latin names and paths pass through
 * platform::isolatedLeftToRight before they join the right-to-left text.
 */
#include "operations/unprovencard.h"

#include "platform/driveroot.h"

QString UnprovenCardMessage()
{
    return QStringLiteral(
        "فایل سیستم مموری کارت قابل تایید نمیباشد. لطفا مموری کارت را از سیستم جدا کرده و سپس دوباره وصل نمایید و "
        "مجددا سعی نمایید. در صورتی که مموری کارت پس از اتصال نمایش داده نشد، انرا با برنامه ی مدیریت دیسک سیستم "
        "فرمت نموده و سپس دوباره تلاش نمایید");
}

// "vfat" is Linux's own name for FAT, so a card of that type that still counts as not shown gets
// the way out of the slot, not a sentence naming FAT as the wrong file system.
bool ShowsOtherFileSystem(const platform::ShownFileSystem &shown)
{
    return !shown.shown && !shown.type.isEmpty() && shown.type != QLatin1String("vfat");
}

namespace {

QString fileSystemName(const QString &type)
{
    if (type == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (type == QLatin1String("ntfs"))
        return QStringLiteral("NTFS");
    // Any other type, "ext4" for instance, is told as it came.
    return type;
}

} // namespace

QString NotShownMessage(const platform::ShownFileSystem &shown, NotShownFor purpose)
{
    if (!ShowsOtherFileSystem(shown))
        return UnprovenCardMessage();
    const QString named = QStringLiteral("فایل سیستم مموری کارت %1 میباشد و نه FAT32. ")
                              .arg(platform::isolatedLeftToRight(fileSystemName(shown.type)));
    switch (purpose) {
    case NotShownFor::UpdateStart:
        return named + QStringLiteral("بروز رسانی، مموری کارت را با فایل سیستم FAT32 فرمت خواهد کرد");
    case NotShownFor::UpdateEnd:
        return named + QStringLiteral("لطفا مموری کارت را با برنامه ی مدیریت دیسک سیستم با فایل سیستم FAT32 فرمت نموده و "
                                      "سپس دوباره تلاش نمایید");
    // Restore takes the text after the switch, which offers both ways: the disk tool or the update
    // first.
    case NotShownFor::Restore: break;
    }
    return named + QStringLiteral("لطفا مموری کارت را با برنامه ی مدیریت دیسک سیستم با فایل سیستم FAT32 فرمت نموده و یا "
                                  "ابتدا بروز رسانی را انجام داده و سپس دوباره تلاش نمایید");
}

QString KeptFilesLine(const QString &archive)
{
    return QStringLiteral("فایلهای نگه داشته شده ی مموری کارت در فایل ") + platform::isolatedLeftToRight(archive)
           + QStringLiteral(" موجود میباشد");
}

QString KeptFilesRestoreLine(const QString &archive)
{
    return QStringLiteral("فایلهای نگه داشته شده ی مموری کارت، از جمله فایلهای کلید نرم افزار ولمور، در فایل %1 موجود "
                          "میباشد. در صورتی که این فایلها متعلق به این مموری کارت میباشند، انها را با دکمه ی بازیابی "
                          "مموری کارت از نسخه ی پشتیبان بروی این مموری کارت بازیابی نموده و سپس دوباره تلاش نمایید")
        .arg(platform::isolatedLeftToRight(archive));
}
