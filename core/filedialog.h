// File dialogs through one door: the Linux rules for their folders and
// suffixes in one place, and answers that a test gives in advance.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>

class FileDialog {
public:
    // What a dialog asked, recorded while answers are scripted.
    struct Request {
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString title;
        QString folder;        // the folder it opens in
        QString proposedFile;  // the preselected file, "" for none
        QStringList nameFilters;
        QString defaultSuffix;
    };

    // The folder a dialog opens in: a Windows drive path such as "c:\" and a
    // folder that does not exist become the home folder.
    static QString startFolder(const QString &wanted);
    // The user's desktop folder, or the home folder when there is none.
    static QString desktopFolder();
    // The suffix a save dialog adds to a name typed without one: that of the
    // first name filter's first pattern ("7z" for "Archives (*.7z)").
    static QString suffixOfFilter(const QString &nameFilter);

    // Runs a dialog its caller has set up; returns the chosen file, "" when
    // it was cancelled. A save dialog without a default suffix gets that of
    // its first name filter, and its folder goes through startFolder.
    static QString exec(QFileDialog *dialog);
    // An open dialog for one existing file.
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter);

    // --- For tests ---
    // From now on no dialog is shown: each takes the next queued path ("" :
    // cancelled; none queued: cancelled) and is recorded. A save dialog adds
    // its default suffix to a queued name without one, as it would to a name
    // the user typed.
    static void scriptAnswers(const QStringList &paths = {});
    static void addAnswer(const QString &path);
    static void stopScripting();
    static bool isScripted();
    static QList<Request> takeRequests();
};
