// Text and system helpers of Utility.
#include "core/utility.h"

#include "platform/sysinfo.h"

#include <QByteArray>
#include <QDebug>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

namespace {
const char versionMarkerTag[] = "IranKovimar";

// Cuts at the first NUL byte, so "ab\0cd\n" gives "ab" without its terminator. The returned string
// owns its characters, which lets TakeLines pass in raw views of its buffer.
QString decodeLine(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}
} // namespace

// Returns the shortest text between the tag, with an optional "." and "@" after it, and a "+" that
// a word character follows: "IranKovimar.@12+a" gives "12". The captured text cannot span a line
// feed, so both ends must be on one line.
QString Utility::ExtractTaggedValue(const QString &text, const QString &tag)
{
    // The tag is a pattern of its own on purpose (callers pass plain words).
    const QRegularExpression expression(tag + QStringLiteral("\\.?@?(.*?)\\+\\w+"));
    // The tag goes in unescaped, so it can make the whole pattern invalid.
    if (!expression.isValid())
        return QString();
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString Utility::ReadVersionMarker(const QString &path)
{
    // Answered here because ReadTextFile would throw for an empty path.
    if (path.isEmpty())
        return QString();
    return ExtractVersionMarker(ReadTextFile(path));
}

QString Utility::ExtractVersionMarker(const QString &text)
{
    return ExtractTaggedValue(text, QLatin1String(versionMarkerTag));
}

QString Utility::TakeLine(QByteArray &buffer)
{
    const int cr = buffer.indexOf('\r');
    const int lf = buffer.indexOf('\n');
    // Without a terminator the line is not complete yet: it waits for the
    // next chunk of output.
    if (cr < 0 && lf < 0)
        return QString();
    // The earlier terminator ends the line, so "ab\r\n" takes two calls: "ab\r" first, then "\n"
    // alone.
    const int end = (cr < 0) ? lf : (lf < 0) ? cr : std::min(cr, lf);
    const QByteArray line = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return decodeLine(line);
}

QStringList Utility::TakeLines(QByteArray &buffer, bool atEnd)
{
    // One pass and one removal: a chunk of many short lines costs time in
    // proportion to its size, not to its size times its lines.
    QStringList lines;
    const char *data = buffer.constData();
    const int size = buffer.size();
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            // The view copies nothing and stays valid because the buffer is not changed before the
            // final remove.
            lines << decodeLine(QByteArray::fromRawData(data + start, i + 1 - start));
            start = i + 1;
        }
    }
    if (atEnd && start < size) {
        lines << decodeLine(QByteArray::fromRawData(data + start, size - start));
        start = size;
    }
    // For "a\r\nb" the lines are "a\r" and "\n", start is 3 and "b" stays; with atEnd "b" is
    // handed out too and the buffer ends up empty.
    buffer.remove(0, start);
    return lines;
}

QString Utility::ReverseString(const QString &text)
{
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QUuid Utility::MachineGuid()
{
    QString text = platform::machineIdText();
    if (text.isEmpty())
        text = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // QUuid gives the null id for text it cannot parse, so a malformed machine id ends up the same
    // as an empty one.
    return QUuid(text);
}

QString Utility::WindowsVersionName(int version)
{
    switch (version) {
    case 0x0001: return QStringLiteral("WV_32s");
    case 0x0002: return QStringLiteral("WV_95");
    case 0x0003: return QStringLiteral("WV_98");
    case 0x0004: return QStringLiteral("WV_Me");
    case 0x0010: return QStringLiteral("WV_NT");
    case 0x0020: return QStringLiteral("WV_2000");
    case 0x0030: return QStringLiteral("WV_XP");
    case 0x0040: return QStringLiteral("WV_2003");
    case 0x0080: return QStringLiteral("WV_VISTA");
    case 0x0090: return QStringLiteral("WV_WINDOWS7");
    case 0x00a0: return QStringLiteral("WV_WINDOWS8");
    case 0x00b0: return QStringLiteral("WV_WINDOWS8_1");
    case 0x00c0: return QStringLiteral("WV_WINDOWS10");
    case 0x0100: return QStringLiteral("WV_CE");
    case 0x0200: return QStringLiteral("WV_CENET");
    case 0x0300: return QStringLiteral("WV_CE_5");
    case 0x0400: return QStringLiteral("WV_CE_6");
    case 0x0f00: return QStringLiteral("WV_CE_based");
    // An unlisted value comes out as bare hex digits: 0x00d0 gives "d0".
    default: return QString::number(version, 16);
    }
}

QString Utility::CurrentWindowsVersionName()
{
    return WindowsVersionName(platform::windowsVersion());
}

bool Utility::IsOlderThanVista()
{
    // The limit lies just below 0x0080, the value named WV_VISTA; the CE values from 0x0100 up
    // count as not older.
    return platform::windowsVersion() <= 0x007f;
}

int Utility::PrintBackTrace()
{
    const QVector<void *> frames = platform::captureStack(64);
    for (int i = 0; i < frames.size(); ++i) {
        std::printf("[%3d] = %p\n", i, frames[i]);
        qDebug() << i;
        qDebug() << frames[i];
    }
    const quint32 hash = platform::stackHash(frames);
    std::printf("backTraceHash = %08x\n", hash);
    qDebug() << hash;
    return 0;
}

QString TextBetween(const QString &text, const QString &open, const QString &close)
{
    // Both searches start at the beginning, so "]a[b]" gives "" although a pair follows. Equal
    // markers are found at the same place and give "" too.
    const int start = text.indexOf(open);
    const int end = text.indexOf(close);
    if (start < 0 || end < 0 || end < start)
        return QString();
    const int from = start + open.size();
    // Overlapping markers ("abc" between "ab" and "bc"): nothing lies between.
    return end > from ? text.mid(from, end - from) : QString();
}

QStringList AllTextBetween(const QString &text, const QString &open, const QString &close)
{
    QStringList found;
    int position = 0;
    for (;;) {
        const int start = text.indexOf(open, position);
        // Starting one past position skips the close marker that ended the previous text, so each
        // round moves forward. In "[a][b]" the first round leaves position at 2 and the second
        // finds 3 and 5. Equal markers are shared between neighbours: "|a|b|" gives "a" and "b".
        const int end = text.indexOf(close, position + 1);
        if (start < 0 || end < 0 || end < start)
            break;
        const int from = start + open.size();
        found << (end > from ? text.mid(from, end - from) : QString());
        position = end;
    }
    return found;
}
