// Static helpers shared by the whole program: drives, data folder, temporary
// folders, file search, digests, text files, system texts and the few calls
// that reach the main window from outside it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <stdexcept>

class HeldTempDir;
class QByteArray;
class QWidget;

// What ReadTextFile throws when a file cannot be opened. Callers catch it
// (as std::exception or as this type); it never leaves a slot.
class TextFileError : public std::runtime_error {
public:
    explicit TextFileError(const QString &path);
    QString path() const { return m_path; }

private:
    QString m_path;
};

class Utility : public QObject {
    Q_OBJECT
public:
    explicit Utility(QObject *parent = nullptr);

    // --- Drives, folders and files ---

    // The root of the drive that holds the given path or volume root
    // (absolute, with a trailing "/"); "" for "".
    static QString DriveRoot(QString drive);
    // Whether the drive that holds the given path is a removable volume.
    static bool IsRemovableDrive(const QString &drive);
    // The program's data folder, made (one level) when missing; "" when it
    // cannot be made (the user is told once per call).
    static QString DataPath();
    // A new, auto-removing temporary folder owned by the caller, below
    // TempFolderBase(), held for its whole life; its path() is empty when it
    // could not be made.
    static HeldTempDir *NewTempDir();
    // Where the large temporary copies go: $XDG_CACHE_HOME/velmor-renew
    // (default ~/.cache/velmor-renew), not /tmp, which is RAM on many
    // systems; below the home folder when the cache folder is unknown.
    static QString TempFolderBase();
    // The name every temporary folder of this program starts with.
    static QString TempFolderPrefix();
    // The folders below TempFolderBase() named as this program's temporary
    // folders (links left out), of this run and of earlier ones.
    static QStringList OwnTempFolders();
    static QString ReplaceExtension(QString path, QString newExtension);
    // The files below folder (subfolders included, hidden entries left out,
    // links to folders not followed) whose names match one of the wildcard
    // patterns. Callers pass the data folder: names from the service are
    // only ever looked up there.
    static QStringList FindFiles(const QStringList &patterns, const QString &folder);
    // The banner pictures of the manifest's agent, sorted by name.
    static QStringList BannerFiles();
    // The banner folder: data folder + agent id + "_banners"; "" without a
    // data folder.
    static QString BannerFolder();
    // 32 lower-case hex digits, or "" when the file cannot be read.
    static QString FileMd5(const QString &path);
    // The whole text, decoded in the local 8-bit code page unless it starts
    // with a byte-order mark. Throws TextFileError when it cannot be opened.
    static QString ReadTextFile(const QString &path);
    // Bytes already read, decoded as ReadTextFile decodes a file.
    static QString DecodeText(const QByteArray &bytes);

    // --- Texts and the system ---

    static QString ExtractTaggedValue(const QString &text, const QString &tag);
    // The text after "IranKovimar" in the file; "" for an empty path.
    // Throws TextFileError like ReadTextFile.
    static QString ReadVersionMarker(const QString &path);
    // The text after "IranKovimar" in a text already read.
    static QString ExtractVersionMarker(const QString &text);
    // Removes the first complete line (terminator included: up to the first
    // CR or LF) from the buffer and returns it; a partial line stays in the
    // buffer and "" is returned until its end arrives.
    static QString TakeLine(QByteArray &buffer);
    // Every complete line of the buffer, in order, each as TakeLine gives it;
    // the partial last line stays, unless atEnd (the output is over) hands
    // it out too.
    static QStringList TakeLines(QByteArray &buffer, bool atEnd = false);
    static QString ReverseString(const QString &text);
    static QUuid MachineGuid();
    static QString WindowsVersionName(int version);
    static QString CurrentWindowsVersionName();
    static bool IsOlderThanVista();
    static int PrintBackTrace();

    // --- Dialogs and the main window ---

    // Modal critical box with one OK button; the text is padded to end in
    // four blanks. From another thread the box is handed to the GUI thread
    // and the call returns at once.
    static void ShowErrorBox(QString title, QString text);
    // serviceEndpointUrl: the built-in endpoint unless VELMOR_SERVICE_URL is set.
    static QString ServiceBaseUrl();
    static void CenterOnMainWindow(QWidget *widget);
    // Empties the update fields of the main form and resets its groups. From
    // a worker thread it is carried out on the GUI thread and the caller
    // waits, so the caller's later queued updates come after it.
    static void ResetUpdateFields();
};

// The text between the first open and the first close marker ("" when
// either is missing or close comes first).
QString TextBetween(const QString &text, const QString &open, const QString &close);
// Every text between successive open/close marker pairs.
QStringList AllTextBetween(const QString &text, const QString &open, const QString &close);

// The built-in service endpoint (overridden by VELMOR_SERVICE_URL).
extern const char serviceEndpointUrl[];
