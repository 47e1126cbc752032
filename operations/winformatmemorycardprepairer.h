// Quick-formats the card as FAT32 with the system's format program, keeping
// its label and its small files outside the font, image, photo and sound
// folders: they are saved into a temporary folder and an archive under the
// data folder's "licensebackup" first and copied back once the card is
// ready again.
#pragma once

#include "operations/basefilecopier.h"
#include "operations/memorycardprepairer.h"

class QDateTime;
class QProcess;

class WinFormatMemoryCardPrepairer : public MemoryCardPrepairer {
    Q_OBJECT
public:
    // Chooses the card files that survive a format.
    class WfmcpFileSelector : public FileSelector {
    public:
        // cardRoot: the folder the paths are tested relative to.
        explicit WfmcpFileSelector(const QString &cardRoot = QString());
        // Not below a font, image, photo or sound folder (any letter case)
        // and at most 5 MiB.
        bool Select(const QString &path) override;

        static constexpr qint64 MaxSize = 5242880;

    private:
        QString root_;
    };

    // How a failed Run left the card.
    enum class Failure {
        None,
        // Nothing on the card was changed: the caller may go on with the
        // disk check.
        CardUntouched,
        // The card was (or may have been) erased and the kept files are not
        // back on it: they are in KeptFilesArchive.
        KeptFilesNotRestored,
    };

    ~WinFormatMemoryCardPrepairer() override;

    bool Run() override;
    // Whether the format program exists.
    bool CheckParameters() override;
    // Leaves a running format alone: a half-done format is worse than a
    // slow one.
    bool Stop() override { return true; }

    // One run; true when the program ended normally with exit code 0.
    bool RunFormat(int timeout, const QStringList &arguments);

    QProcess *ExternalProcess = nullptr;
    // Set by every Run, and by a failed CheckParameters.
    Failure FailureKind = Failure::None;
    // The "licensebackup" archive with the kept files, once it is written.
    QString KeptFilesArchive;

    // system32/format of the system folder.
    static QString ProgramPath();
    // The archive name for a format at this moment: "2024-3-7 9-5-2.7z".
    static QString ArchiveName(const QDateTime &when);

private:
    bool fail(Failure kind, const QString &message, const QString &detail);
    bool waitForCard(const QString &root);
};
