// Reading 7-Zip's output: progress figures, exit-code texts, and the
// entries of a technical listing that would land outside the target.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Progress figures on standard error: "\r 12%" as the Windows builds redraw
// them, and " 12% 3 - name" after a run of backspaces as the Linux builds
// do. Output is fed as it arrives; a figure split between chunks counts.
// Each byte is looked at once, and only the figure at the start of the
// current line is kept, however long that line grows.
class SevenZipProgressParser {
public:
    // The newest figure as a fraction within 0 to 1, when the output so
    // far shows one other than the last one given.
    std::optional<double> feed(const QByteArray &chunk);

private:
    // Where the reading of the current line's start stands: blanks before
    // the figure, its whole part, its dot, its fraction, or decided (a
    // figure found, no figure there, or text before the first redraw).
    enum class State { Blanks, Whole, Dot, Fraction, Decided };
    State state_ = State::Decided;
    QByteArray number_;     // the figure's digits so far (at most a few dozen)
    bool tooLarge_ = false; // its whole part had more digits than kept
    double last_ = -1;
};

// "warning", "Fatal error", ... or "exit code N".
QString SevenZipExitText(int exitCode);

// Judges the entries of a "7z l -slt -ba" listing, fed line by line as the
// tool prints it. An entry is unsafe when its path is absolute or has a ".."
// segment, when it would be written through an earlier link to a place
// outside the folder, or when it is a link whose target leaves the folder
// (absolute, or climbing, read through the links before it and, once the
// listing is over, through all of them). A "\\" is read both ways, as a
// separator (as Windows builds take it) and as a plain character of a name
// (as Linux builds do): an entry unsafe in either reading is unsafe. Time
// and memory are in proportion to the entries and the links, with no
// pattern compiled per entry.
class ArchiveEntryCheck {
public:
    void addLine(const QString &line);
    // The listing is over: the path of the first unsafe entry found (which
    // may be empty: the folder itself), or nothing when every entry stays
    // inside.
    std::optional<QString> finish();

private:
    struct Entry {
        QString path;           // as listed
        QStringList location;   // where it lands, through the links before it
        QString symbolicTarget; // a symbolic link's target
        QString hardTarget;     // a hard link's target
    };
    // The entries as one reading of "\\" places them.
    struct Reading {
        explicit Reading(bool separates) : backslashSeparates(separates) {}
        bool backslashSeparates;
        std::optional<QString> unsafe;
        // Each symbolic link by where it lands ("a/b"), with its target.
        QHash<QString, QString> links;
        // The links in listing order, judged again once all of them are known.
        QList<Entry> linkEntries;
        void judge(const Entry &entry);
        void finish();
    };
    void endEntry();

    bool inEntry_ = false;
    Entry current_;
    Reading separated_{true};
    Reading plain_{false};
};

// The whole listing at once.
std::optional<QString> FirstUnsafeArchiveEntry(const QString &listing);

// The bytes the entries of a "7z l -slt -ba" listing take once unpacked:
// the sum of their "Size = " figures, fed line by line. A figure that
// cannot be read counts as 0; a sum beyond 64 bits stays at the largest
// figure.
class ArchiveSizeTotal {
public:
    void addLine(const QString &line);
    qint64 total() const { return total_; }

private:
    qint64 total_ = 0;
};
