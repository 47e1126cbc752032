/*
 * Rewrites outside text character by character, escaping what could break a line or pass for an
 * escape.
 */
#include "standins/diskprep/printed.h"

namespace diskprep {

QString printed(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category kind = c.category();
        if (c != QLatin1Char('\\') && kind != QChar::Other_Control && kind != QChar::Separator_Line
            && kind != QChar::Separator_Paragraph) {
            shown += c;
            continue;
        }
        // Three octal digits per byte: a newline becomes \012, U+2028 becomes \342\200\250.
        for (const char byte : QString(c).toUtf8())
            shown += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    }
    return shown;
}

} // namespace diskprep
