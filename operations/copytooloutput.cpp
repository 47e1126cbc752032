/*
 * Interprets single lines of the copy tool's output, as a progress fraction or as a failure
 * report.
 */
#include "operations/copytooloutput.h"

#include <QRegularExpression>

std::optional<double> CopyToolProgress(const QString &line)
{
    static const QRegularExpression progress(QStringLiteral("progress\\:\\s*(\\d+)/(\\d+)"));
    const QRegularExpressionMatch m = progress.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // A figure beyond 64 bits is unreadable: it must not read as 0 (done).
    bool doneRead = false, totalRead = false;
    const qint64 done = m.captured(1).toLongLong(&doneRead);
    const qint64 total = m.captured(2).toLongLong(&totalRead);
    if (!doneRead || !totalRead)
        return std::nullopt;
    if (total <= 0)
        return 1.0;
    // The bounds keep a count beyond its total at the end of the scale: 3/4 gives 0.75, 12/10
    // gives 1.0.
    return qBound(0.0, double(done) / double(total), 1.0);
}

bool IsCopyToolFailure(const QString &line)
{
    // Only the start of the line counts, so the same words further on, in a file name for
    // instance, are no failure.
    const QString lower = line.toLower();
    return lower.startsWith(QLatin1String("copy failure")) || lower.startsWith(QLatin1String("invalid copy"))
        || lower.startsWith(QLatin1String("size check failure"));
}
