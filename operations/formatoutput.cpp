/*
 * Reads the output line by line against patterns that must match a whole line. Grants are gathered
 * from each matching line, the probe from the first one, and the identity from the last line that
 * is not blank.
 */
#include "operations/formatoutput.h"

#include <QRegularExpression>

namespace {

QString withoutTrailingBlanks(const QString &line)
{
    // Leading blanks stay, so an indented line matches no pattern.
    int end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

FormatOutput readFormatOutput(const QByteArray &output)
{
    // Whole lines: a pattern's "^" and "$" are not asked where a line ends.
    static const QRegularExpression notKept(QRegularExpression::anchoredPattern(QStringLiteral("grant not kept: (\\S+)")));
    static const QRegularExpression probed(
        QRegularExpression::anchoredPattern(QStringLiteral("probed after the format: (\\S+) (\\S+) (\\S+)")));
    // The greedy label part runs to the last possible quote: a label reading A", volume id 1-1
    // cannot pass off 1-1 as the identity.
    static const QRegularExpression completion(QRegularExpression::anchoredPattern(
        QStringLiteral("Quick format of .* complete, file system FAT32, label \".*\", volume id ([0-9A-Za-z-]+)")));
    const auto word = [](const QString &value) { return value == QLatin1String("none") ? QString() : value; };

    FormatOutput read;
    QString last;
    for (const QString &printed : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const QString line = withoutTrailingBlanks(printed);
        if (line.isEmpty())
            continue;
        last = line;
        const QRegularExpressionMatch kept = notKept.match(line);
        if (kept.hasMatch())
            read.notKept << kept.captured(1);
        const QRegularExpressionMatch found = probed.match(line);
        if (found.hasMatch() && !read.probe)
            read.probe = FormatProbe{word(found.captured(1)), word(found.captured(2)), word(found.captured(3))};
    }
    // Without a match, as for empty output or other text after the completion line, captured(1) is
    // an empty string.
    read.identity = completion.match(last).captured(1);
    return read;
}
