/*
 * Runs file dialogs through exec, which either shows the dialog or, while scripting is on, records
 * what it would have asked and answers from a queue. Queue, records and the on/off flag sit in one
 * process-wide Script, and its mutex is held wherever they are touched. Scripting has to be
 * switched on before the dialog runs, and the records taken before stopScripting, which discards
 * them.
 */
#include "core/filedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
struct Script {
    QMutex mutex;
    bool active = false;
    QStringList answers;
    QList<FileDialog::Request> requests;
};

Script &script()
{
    static Script instance;
    return instance;
}

// A name typed without a suffix gets the dialog's default one.
QString withSuffix(const QString &path, const QString &suffix)
{
    // An empty path has to stay empty because it means cancelled. Text after the last dot counts
    // as a suffix, so "report.2019" is left as it is.
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}
} // namespace

QString FileDialog::startFolder(const QString &wanted)
{
    // The Windows start folders ("c:\") name nothing here.
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    if (wanted.isEmpty() || drivePath.match(wanted).hasMatch() || !QFileInfo(wanted).isDir())
        return QDir::homePath();
    return wanted;
}

QString FileDialog::desktopFolder()
{
    return startFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString FileDialog::suffixOfFilter(const QString &nameFilter)
{
    QString patterns = nameFilter;
    // The last pair of parentheses counts: "Disk (old) (*.img *.bin)" leaves "*.img *.bin", whose
    // first pattern gives "img". Without a pair the whole text is read as patterns.
    const int open = nameFilter.lastIndexOf(QLatin1Char('('));
    const int close = nameFilter.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        patterns = nameFilter.mid(open + 1, close - open - 1);
    const QString first = patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    // Wildcards and further dots are refused, so "*", "*.*" and "*.tar.gz" give an empty result
    // and no suffix is added.
    static const QRegularExpression plainSuffix(QStringLiteral("^\\*\\.([^*?\\[\\]./\\\\]+)$"));
    const QRegularExpressionMatch match = plainSuffix.match(first);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString FileDialog::exec(QFileDialog *dialog)
{
    // Windows' save dialog adds the filter's suffix by itself; here the
    // dialog must be told.
    if (dialog->acceptMode() == QFileDialog::AcceptSave && dialog->defaultSuffix().isEmpty())
        dialog->setDefaultSuffix(suffixOfFilter(dialog->nameFilters().value(0)));

    Script &s = script();
    {
        // The lock ends with this block, before the real dialog opens: its event loop may run code
        // that needs the same non-recursive mutex.
        QMutexLocker lock(&s.mutex);
        if (s.active) {
            Request request;
            request.mode = dialog->acceptMode();
            request.title = dialog->windowTitle();
            request.folder = dialog->directory().absolutePath();
            const QString proposed = dialog->selectedFiles().value(0);
            if (!proposed.isEmpty() && !QFileInfo(proposed).isDir())
                request.proposedFile = proposed;
            request.nameFilters = dialog->nameFilters();
            request.defaultSuffix = dialog->defaultSuffix();
            s.requests.append(request);
            // Answers leave in the order they were queued.
            const QString answer = s.answers.isEmpty() ? QString() : s.answers.takeFirst();
            return request.mode == QFileDialog::AcceptSave ? withSuffix(answer, request.defaultSuffix) : answer;
        }
    }
    if (dialog->exec() != QDialog::Accepted)
        return QString();
    return dialog->selectedFiles().value(0);
}

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                    const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return exec(&dialog);
}

void FileDialog::scriptAnswers(const QStringList &paths)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    // Set even for an empty list, which makes each following dialog count as cancelled.
    s.active = true;
    // Replaces answers still queued, whereas addAnswer appends; earlier records stay.
    s.answers = paths;
}

void FileDialog::addAnswer(const QString &path)
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = true;
    s.answers.append(path);
}

void FileDialog::stopScripting()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    s.active = false;
    s.answers.clear();
    s.requests.clear();
}

bool FileDialog::isScripted()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    return s.active;
}

QList<FileDialog::Request> FileDialog::takeRequests()
{
    Script &s = script();
    QMutexLocker lock(&s.mutex);
    QList<Request> taken;
    // The swap empties the shared list, so the next call returns only later requests.
    taken.swap(s.requests);
    return taken;
}
