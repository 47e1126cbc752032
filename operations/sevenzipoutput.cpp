#include "operations/sevenzipoutput.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<double> SevenZipProgressParser::feed(const QByteArray &chunk)
{
    static const QRegularExpression figure(QStringLiteral("^\\s*(\\d+(\\.\\d+)?)%"));
    pending_ += chunk;
    std::optional<double> newest;
    int start = 0;
    for (int i = 0; i <= pending_.size(); ++i) {
        const bool end = i == pending_.size();
        if (!end && pending_[i] != '\r' && pending_[i] != '\n' && pending_[i] != '\b')
            continue;
        // The unfinished last segment counts too: its figure is whole once
        // the percent sign has arrived. A figure counts only where 7-Zip
        // redrew its line, never in text before the first redraw.
        if (start > 0 || redrawn_) {
            const QString segment = QString::fromUtf8(pending_.mid(start, i - start));
            const QRegularExpressionMatch m = figure.match(segment);
            if (m.hasMatch())
                newest = m.captured(1).toDouble() / 100.0;
        }
        if (!end)
            start = i + 1;
    }
    redrawn_ = redrawn_ || start > 0;
    pending_.remove(0, start);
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

bool isAbsoluteName(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter());
}

QStringList segments(const QString &path)
{
    return path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
}

// Whether the segments, read from depth `depth`, ever climb above the root.
bool climbsOut(const QStringList &parts, int depth)
{
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            --depth;
        else if (part != QLatin1String("."))
            ++depth;
        if (depth < 0)
            return true;
    }
    return false;
}

} // namespace

QString FirstUnsafeArchiveEntry(const QString &listing)
{
    QString path;
    const QStringList lines = listing.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Path = "))) {
            path = line.mid(7);
            if (isAbsoluteName(path) || segments(path).contains(QLatin1String("..")))
                return path;
            continue;
        }
        if (!line.startsWith(QLatin1String("Symbolic Link = ")) && !line.startsWith(QLatin1String("Hard Link = ")))
            continue;
        const QString target = line.mid(line.indexOf(QLatin1String(" = ")) + 3);
        if (target.isEmpty())
            continue;
        // A symbolic link's target is read from the entry's own folder, a
        // hard link's from the archive's root.
        const bool symbolic = line.startsWith(QLatin1String("Symbolic"));
        const int depth = symbolic ? qMax(0, segments(path).size() - 1) : 0;
        if (isAbsoluteName(target) || climbsOut(segments(target), depth))
            return path;
    }
    return QString();
}
