#include "operations/sevenzipoutput.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Digits of a figure kept: past these a whole part reads as "too large" and
// further fraction digits change nothing that shows.
constexpr int keptDigits = 32;

bool isBlank(char c)
{
    // \s of the figure's pattern, less the line ends that separate lines.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> SevenZipProgressParser::feed(const QByteArray &chunk)
{
    std::optional<double> newest;
    for (const char c : chunk) {
        if (c == '\r' || c == '\n' || c == '\b') {
            // A redraw: the next line may start with a figure. Text before
            // the first redraw never counts.
            state_ = State::Blanks;
            number_.clear();
            tooLarge_ = false;
            continue;
        }
        switch (state_) {
        case State::Decided:
            break;
        case State::Blanks:
            if (isDigit(c)) {
                state_ = State::Whole;
                number_.append(c);
            } else if (!isBlank(c)) {
                state_ = State::Decided;
            }
            break;
        case State::Whole:
        case State::Fraction:
            if (isDigit(c)) {
                if (state_ == State::Whole && number_ == "0")
                    number_.clear(); // leading zeros say nothing
                if (number_.size() < keptDigits)
                    number_.append(c);
                else if (state_ == State::Whole)
                    tooLarge_ = true;
            } else if (c == '.' && state_ == State::Whole) {
                state_ = State::Dot;
                number_.append(c);
            } else {
                if (c == '%') {
                    const double percent = tooLarge_ ? 100.0 : number_.toDouble();
                    newest = std::isfinite(percent) ? qBound(0.0, percent / 100.0, 1.0) : 1.0;
                }
                state_ = State::Decided;
            }
            break;
        case State::Dot:
            state_ = isDigit(c) ? State::Fraction : State::Decided;
            if (state_ == State::Fraction)
                number_.append(c);
            break;
        }
    }
    if (!newest || *newest == last_)
        return std::nullopt;
    last_ = *newest;
    return newest;
}

QString SevenZipExitText(int exitCode)
{
    switch (exitCode) {
    case 1: return QStringLiteral("warning");
    case 2: return QStringLiteral("Fatal error");
    case 7: return QStringLiteral("Command line error");
    case 8: return QStringLiteral("Not enough memory for operation");
    case 255: return QStringLiteral("User stopped the process");
    default: return QStringLiteral("exit code ") + QString::number(exitCode);
    }
}

namespace {

// Links followed in one walk before it is given up as a loop.
constexpr int maxLinkHops = 40;

bool isAbsoluteName(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter());
}

// The segments of a path, "/" (and "\\" when it separates) between them,
// empty ones and "." left out.
QStringList segments(const QString &path, bool backslashSeparates)
{
    QStringList parts;
    int start = 0;
    for (int i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/') && (!backslashSeparates || path[i] != QLatin1Char('\\')))
            continue;
        const QStringRef part = path.midRef(start, i - start);
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part.toString();
        start = i + 1;
    }
    return parts;
}

// Walks the segments from the folder `at` (inside the target folder),
// following the symbolic links known so far, as the file system would once
// they exist. followLast: the last segment is followed too when it is a
// link. False when the walk leaves the target folder (or loops).
bool walk(QStringList &at, const QStringList &path, const QHash<QString, QString> &links, bool followLast,
          bool backslashSeparates)
{
    QStringList todo(path.crbegin(), path.crend()); // next segment last
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeLast();
        if (part == QLatin1String("..")) {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at << part;
        if (links.isEmpty() || (todo.isEmpty() && !followLast))
            continue;
        const auto link = links.constFind(at.join(QLatin1Char('/')));
        if (link == links.cend())
            continue;
        if (++hops > maxLinkHops || isAbsoluteName(*link))
            return false;
        at.removeLast(); // read from the link's own folder
        const QStringList target = segments(*link, backslashSeparates);
        for (auto it = target.crbegin(); it != target.crend(); ++it)
            todo << *it;
    }
    return true;
}

} // namespace

void ArchiveEntryCheck::addLine(const QString &rawLine)
{
    QString line = rawLine;
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.startsWith(QLatin1String("Path = "))) {
        endEntry();
        inEntry_ = true;
        current_ = Entry();
        current_.path = line.mid(7);
    } else if (inEntry_ && line.startsWith(QLatin1String("Symbolic Link = "))) {
        current_.symbolicTarget = line.mid(16);
    } else if (inEntry_ && line.startsWith(QLatin1String("Hard Link = "))) {
        current_.hardTarget = line.mid(12);
    }
}

void ArchiveEntryCheck::endEntry()
{
    if (!inEntry_)
        return;
    inEntry_ = false;
    separated_.judge(current_);
    plain_.judge(current_);
}

void ArchiveEntryCheck::Reading::judge(const Entry &listed)
{
    if (unsafe)
        return;
    Entry entry = listed;
    const auto refuse = [&] { unsafe = entry.path; };
    const bool bs = backslashSeparates;
    const QStringList parts = segments(entry.path, bs);
    if (isAbsoluteName(entry.path) || parts.contains(QLatin1String("..")))
        return refuse();
    // Its folders as they stand once the entries before it are written: an
    // earlier link among them moves it elsewhere.
    if (!parts.isEmpty() && !walk(entry.location, parts.mid(0, parts.size() - 1), links, true, bs))
        return refuse();
    if (!parts.isEmpty())
        entry.location << parts.last();
    if (!entry.hardTarget.isEmpty()) {
        // A hard link's target is read from the archive's root.
        QStringList at;
        if (isAbsoluteName(entry.hardTarget) || !walk(at, segments(entry.hardTarget, bs), links, true, bs))
            return refuse();
    }
    if (entry.symbolicTarget.isEmpty())
        return;
    // A symbolic link is read from its own folder; one that would stand
    // for the target folder itself is read from outside it.
    QStringList at = entry.location.mid(0, entry.location.size() - 1);
    if (entry.location.isEmpty() || isAbsoluteName(entry.symbolicTarget)
        || !walk(at, segments(entry.symbolicTarget, bs), links, true, bs))
        return refuse();
    links.insert(entry.location.join(QLatin1Char('/')), entry.symbolicTarget);
    linkEntries << entry;
}

void ArchiveEntryCheck::Reading::finish()
{
    // Once every link exists, each link's target is read through all of
    // them: a later link can turn an earlier target into one that leaves.
    for (const Entry &link : qAsConst(linkEntries)) {
        if (unsafe)
            break;
        QStringList at = link.location.mid(0, link.location.size() - 1);
        if (!walk(at, segments(link.symbolicTarget, backslashSeparates), links, true, backslashSeparates))
            unsafe = link.path;
    }
}

std::optional<QString> ArchiveEntryCheck::finish()
{
    endEntry();
    separated_.finish();
    plain_.finish();
    return separated_.unsafe ? separated_.unsafe : plain_.unsafe;
}

std::optional<QString> FirstUnsafeArchiveEntry(const QString &listing)
{
    ArchiveEntryCheck check;
    int start = 0;
    while (start <= listing.size()) {
        int end = listing.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = listing.size();
        check.addLine(listing.mid(start, end - start));
        start = end + 1;
    }
    return check.finish();
}

void ArchiveSizeTotal::addLine(const QString &line)
{
    if (!line.startsWith(QLatin1String("Size = ")))
        return;
    bool ok = false;
    const qint64 size = line.midRef(7).trimmed().toLongLong(&ok);
    if (!ok || size < 0)
        return;
    total_ = size > std::numeric_limits<qint64>::max() - total_ ? std::numeric_limits<qint64>::max() : total_ + size;
}
