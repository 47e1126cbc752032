// Questions about a card's folders answered from one listing of each.
// While a ListingCache lives on a thread, every folder that the questions
// below read on that thread is listed once, and later questions about it
// (existence, kinds, files, names in any letter case) come from that
// listing. Without one, each question reads the card afresh.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace platform {

class ListingCache {
public:
    ListingCache();
    ~ListingCache();
    ListingCache(const ListingCache &) = delete;
    ListingCache &operator=(const ListingCache &) = delete;

    struct Data;

private:
    Data *data_;  // null when an outer cache already serves this thread
};

// Wildcard name filters as a folder listing takes them ("*.key"): the whole
// name must match one of them, letter case ignored. Compiled once: filters
// that only differ in letter case count once, "*" + text becomes a test of
// the name's ending, anything else one pattern. An empty list accepts
// every name.
class NameFilter {
public:
    explicit NameFilter(const QStringList &wildcards);
    bool matches(const QString &name) const;

private:
    QStringList endings_;
    QRegularExpression pattern_;
    bool everything_;
    bool usesPattern_ = false;
};

enum class PathKind { Missing, File, Folder, Other };

// What path names, links followed: a file, a folder, something else, or
// nothing (a broken link is nothing).
PathKind pathKind(const QString &path);

// The names of folder's regular files that are not hidden and that filter
// accepts, by name ignoring letter case; empty when the folder is missing
// or unreadable. A link to a file is no file of the folder: its content
// may lie anywhere.
QStringList visibleFiles(const QString &folder, const NameFilter *filter = nullptr);

// The names of folder's sub-folders (links to folders included) that are
// not hidden, in the same order.
QStringList visibleFolders(const QString &folder);

// The spelling on disk of the entry name in folder, hidden ones included:
// name itself when it is there, else the first in code-point order of the
// names equal to it ignoring letter case; "" when there is none.
QString entryNoCase(const QString &folder, const QString &name);

} // namespace platform
