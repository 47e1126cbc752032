// Quick-formats the card as FAT32 with the system's format program, keeping
// its label and its small files outside the font, image, photo and sound
// folders: they are saved into a temporary folder and an archive under the
// data folder's "licensebackup" first and copied back once the card is
// ready again, but those that the update writes next (Later).
#pragma once

#include "operations/basefilecopier.h"
#include "operations/keptfiles.h"
#include "operations/keptsets.h"
#include "operations/memorycardprepairer.h"
#include "platform/volumes.h"

#include <QDateTime>

#include <atomic>

#include <memory>
#include <optional>

class QProcess;
class HeldTempDir;

class WinFormatMemoryCardPrepairer : public MemoryCardPrepairer {
    Q_OBJECT
public:
    // Chooses the card files that survive a format.
    class WfmcpFileSelector : public FileSelector {
    public:
        // cardRoot: the folder the paths are tested relative to.
        explicit WfmcpFileSelector(const QString &cardRoot = QString(), const QStringList &keepAlways = {});
        // Not below a font, image, photo or sound folder (any letter case)
        // and at most 5 MiB; a path of keepAlways whatever its size.
        bool Select(const QString &path) override;

        static constexpr qint64 MaxSize = 5242880;

    private:
        QString root_;
        QStringList keepAlways_;
    };

    // How a failed Run left the card.
    enum class Failure {
        None,
        // Nothing on the card was changed: the caller may go on with the
        // disk check.
        CardUntouched,
        // The card was (or may have been) erased and the kept files are not
        // back on it: they are in KeptFilesArchive, and in a temporary
        // folder that a later run puts back (operations/keptfiles.h).
        KeptFilesNotRestored,
        // The format failed after it may have touched the card; the kept
        // files are back on it: the caller may go on with the disk check.
        KeptFilesBack,
        // Another card than Recognised is at the root (changed in the
        // reader's slot): it is untouched, the preparation ends there.
        // Nothing was kept, unless the format ran: then KeptFilesArchive
        // names the set, which stays for the recognised card.
        AnotherCard,
    };

    ~WinFormatMemoryCardPrepairer() override;

    bool Run() override;
    // Takes the kept files ahead of Run, in another thread while the update
    // downloads and unpacks (it only reads the card): the same copy and
    // archive as Run's first steps, into a temporary folder of its own. Run
    // uses them only when nothing on the card changed since they were taken
    // (each entry's name, kind, size, times and file number), and takes
    // them again otherwise. Never at the same time as Run. False when they
    // could not be taken; Run then tries once more and reports why.
    bool KeepFilesAhead();
    // Ends a KeepFilesAhead running in another thread at its next file (or
    // its archive's next poll): the update ended before its preparation.
    // KeepFilesAhead then fails and leaves nothing behind.
    void StopKeepingAhead() { stopAhead_ = true; }
    // Whether the format program exists.
    bool CheckParameters() override;
    // Leaves a running format alone: a half-done format is worse than a
    // slow one.
    bool Stop() override { return true; }

    // One run; true when the program ended normally with exit code 0
    // (NewIdentity is what its last line, the completion line, ends with:
    // "…, label "LABEL", volume id XXXX-XXXX"; none where that line names
    // none). The output is read by readFormatOutput.
    // FailureKind tells a refusal (CardUntouched) from any other failure
    // (KeptFilesNotRestored).
    bool RunFormat(int timeout, const QStringList &arguments);

    // The one exit code that proves the format did nothing: the stand-in's
    // refusal (not a card's root, a real device, not ready, write-protected).
    static constexpr int RefusedExitCode = 3;

    // Card files kept whatever their size: what the recognition needs of
    // the installation (its program, its key files), so that an erased
    // card still reads as the release it held.
    QStringList KeepAlways;
    // What the update writes onto the card once Run's format ended and its
    // files are back: the put-back leaves those kept files to it
    // (keptsets::leftToUpdate). None by default: every kept file goes back.
    keptsets::LaterWrites Later;

    QProcess *ExternalProcess = nullptr;
    // Set by every Run, and by a failed CheckParameters.
    Failure FailureKind = Failure::None;
    // The "licensebackup" archive with the kept files, once it is written.
    QString KeptFilesArchive;
    // The kept set's folder, once it is marked and while it stays
    // (operations/keptsets.h): "" where none stays.
    QString KeptFilesFolder;
    // After Run: the card's root, where it came back after the format (an
    // unlabelled card is mounted after its new identity); DrivePath's card
    // until then.
    QString CardRoot;
    // The identity the format gave the card, when its program named it.
    QString NewIdentity;
    // polkit's actions whose grant the program found that polkit does not
    // keep ("grant not kept: ACTION"): the disk check does not ask the
    // owner for them again.
    QStringList NotKeptFound;

    // system32/format of the system folder.
    static QString ProgramPath();
    // The archive name for a format at this moment: "2024-3-7 9-5-2.7z".
    static QString ArchiveName(const QDateTime &when);

private:
    // The kept files of one card: the "files" tree and, until Run moves it
    // into "licensebackup", their archive, both in folder.
    struct Kept {
        std::unique_ptr<HeldTempDir> folder;
        QString root;
        QString archive;
        QDateTime builtAt;   // when the archive was made: its name
        QByteArray entries;  // the card's entries when taken ahead
        ~Kept();
    };

    // The card at DrivePath when that is exactly a removable card's root.
    std::optional<platform::Volume> cardToFormat() const;
    bool keepFiles(const QString &root, bool ahead, Kept *kept, QString *message, QString *detail);
    bool fail(Failure kind, const QString &message, const QString &detail);
    // Waits for the card known (platform::volumeOfCard: on its medium, or
    // with the format's identity), wherever it is mounted; its root then, or
    // "".
    QString waitForCard(const platform::CardIdentity &known);
    bool putBack(const QString &root, const platform::CardIdentity &known, const QString &folder,
                 const QString &archive, const keptsets::LaterWrites &later);

    std::unique_ptr<Kept> ahead_;
    std::atomic<bool> stopAhead_{false};
};
