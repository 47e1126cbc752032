/*
 * Runs the 7-Zip program and turns its two output streams into results. Standard error goes
 * through a parser that yields progress fractions, while standard output is cut into lines for a
 * caller's function and its end is kept for messages. Listing an archive is such a run whose lines
 * feed both the entry check and the size total. The remaining functions word a failed run, shorten
 * its output and prepare a path as an argument.
 */
#include "operations/sevenziprun.h"

#include "operations/sevenzipoutput.h"

#include <QDebug>

namespace {

// Bytes of standard output kept: at most four per character, and twice that.
constexpr int tailBytes = 8 * 1024;

// Standard output as it arrives: lines to their reader, the end kept.
class OutputReader {
public:
    explicit OutputReader(const std::function<void(const QString &)> &onLine) : onLine_(onLine) {}

    void feed(const QByteArray &chunk)
    {
        tail_ += chunk;
        // Trimming waits until 16384 bytes are passed and then cuts to 8192, so small chunks do
        // not each move the whole buffer.
        if (tail_.size() > 2 * tailBytes)
            tail_.remove(0, tail_.size() - tailBytes);
        if (!onLine_)
            return;
        // Only line feeds end lines: a carriage return can be part of a
        // name or a link's target in a listing.
        int start = 0;
        for (int end; (end = chunk.indexOf('\n', start)) >= 0; start = end + 1) {
            partial_.append(chunk.constData() + start, end - start);
            // Decoded only once the line is complete, so a UTF-8 character split between two
            // chunks is still read correctly.
            onLine_(QString::fromUtf8(partial_));
            partial_.clear();
        }
        partial_.append(chunk.constData() + start, chunk.size() - start);
    }

    // Hands over a last line that had no line feed; without this call it would be lost.
    void finish()
    {
        if (onLine_ && !partial_.isEmpty())
            onLine_(QString::fromUtf8(partial_));
        partial_.clear();
    }

    QByteArray tail() const { return tail_.right(tailBytes); }

private:
    // A reference, not a copy: the function given to the constructor has to outlive the reader.
    const std::function<void(const QString &)> &onLine_;
    QByteArray partial_;
    QByteArray tail_;
};

} // namespace

SevenZipRun RunSevenZip(QProcess *process, const QString &program, const QStringList &arguments,
                        const std::function<void(double)> &progress,
                        const std::function<void(const QString &)> &outputLine, const ToolLimits &limits)
{
    SevenZipRun run;
    ToolProcess tool(process, QProcess::StandardError);
    qDebug().noquote() << program << arguments.join(QLatin1Char(' '));
    if (!tool.start(program, arguments, limits))
        return run;
    SevenZipProgressParser parser;
    OutputReader output(outputLine);
    // Set before readUntilFinished, which does not return until the run is over.
    tool.readOtherChannel([&](const QByteArray &chunk) { output.feed(chunk); });
    run.outcome = tool.readUntilFinished([&](const QByteArray &chunk) {
        if (const auto fraction = parser.feed(chunk); fraction && progress)
            progress(*fraction);
    });
    output.finish();
    run.exitCode = tool.exitCode();
    run.outputTail = output.tail();
    qDebug().noquote() << QStringLiteral("7z.exe exited with exit code ") + QString::number(run.exitCode)
            + QStringLiteral(" and ") + ToolProcess::outcomeText(run.outcome) + QStringLiteral(" exit");
    return run;
}

// A run that did not start feeds no line and leaves unpackedSize at 0, so look at run before
// relying on the other fields.
SevenZipListing ListSevenZipEntries(QProcess *process, const QString &program, const QString &archiveArgument,
                                    const ToolLimits &limits)
{
    ArchiveEntryCheck check;
    ArchiveSizeTotal size;
    SevenZipListing listing;
    listing.run = RunSevenZip(process, program, {"l", "-slt", "-ba", archiveArgument}, {},
                              [&check, &size](const QString &line) {
                                  check.addLine(line);
                                  size.addLine(line);
                              },
                              limits);
    listing.unsafeEntry = check.finish();
    listing.unpackedSize = size.total();
    return listing;
}

QString SevenZipEndText(const SevenZipRun &run, const ToolLimits &limits)
{
    // TimedOut alone does not tell silence from work no longer wanted, so endNow is asked again,
    // ahead of the plain timeout text.
    if (run.outcome == ToolProcess::Outcome::TimedOut && limits.endNow && limits.endNow())
        return QStringLiteral("7z.exe stopped: its work is not needed any more");
    if (run.outcome == ToolProcess::Outcome::TimedOut)
        return QStringLiteral("7z.exe timed out: no progress for %1 seconds").arg(limits.silenceMs / 1000.0);
    // Every other outcome ends up here, even a normal finish, so call this only for runs that
    // failed to end by themselves.
    return QStringLiteral("7z.exe crashed");
}

QString SevenZipOutputTail(const SevenZipRun &run)
{
    // The byte cut may split a character at the front of a long tail; taking the last 1024
    // characters drops that damaged start.
    return QString::fromUtf8(run.outputTail).right(1024);
}

QString SevenZipPathArgument(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')) || path.startsWith(QLatin1Char('@')))
        return QStringLiteral("./") + path;
    return path;
}
