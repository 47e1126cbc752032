/*
 * Turns Wget's printed lines into numbers and texts, without any state between calls.
 * ParseWgetLine sorts a line into size, progress or other, reading the received amount with
 * ParseWgetAmount. The caller keeps the total from the size line and passes it with each progress
 * line to WgetReceived and WgetFraction, which fall back on the percentage where a figure is
 * missing. The exit-code functions give English text for details and Persian text for the user.
 */
#include "operations/wgetoutput.h"

#include <QRegularExpression>

#include <cmath>

qint64 ParseWgetAmount(const QString &text)
{
    static const QRegularExpression amount(QStringLiteral("^(\\d+(\\.\\d+)?)([KMGT]?)$"));
    const QRegularExpressionMatch m = amount.match(QString(text).remove(QLatin1Char(',')));
    if (!m.hasMatch())
        return -1;
    const QString unit = m.captured(3);
    double factor = 1;
    // The factor grows by 1024 a round until the unit matches: "1.5M" passes K at 1024, stops at
    // 1048576 and gives 1572864.
    for (const char u : {'K', 'M', 'G', 'T'}) {
        factor *= 1024;
        if (unit != QLatin1Char(u))
            continue;
        // A figure past the 64-bit range is unreadable, never cast.
        const double value = m.captured(1).toDouble() * factor;
        // The bound is 2^63, the first value a qint64 cannot hold; casting it would be undefined.
        return std::isfinite(value) && value < 9223372036854775808.0 ? qint64(value) : -1;
    }
    // No unit: a plain count, read whole so that large counts stay exact.
    bool ok = false;
    // A fraction without a unit, such as "12.5", passes the pattern but is no whole number, and so
    // gives -1.
    const qint64 plain = m.captured(1).toLongLong(&ok);
    return ok ? plain : -1;
}

WgetLine ParseWgetLine(const QString &rawLine)
{
    static const QRegularExpression size(QStringLiteral("^Length:\\s+(\\d+)\\s+"));
    static const QRegularExpression progress(QStringLiteral("(\\d+)%\\s*\\[([^\\]]+)\\]\\s+(\\S+)(\\s+\\S+)?"));
    WgetLine result;
    const QString line = rawLine.trimmed();
    QRegularExpressionMatch m = size.match(line);
    // A length too large for 64 bits leaves the kind at Other. "Length: unspecified" does not
    // match at all, so the caller's total stays unknown.
    if (m.hasMatch()) {
        bool ok = false;
        const qint64 total = m.captured(1).toLongLong(&ok);
        if (ok) {
            result.kind = WgetLine::Size;
            result.total = total;
        }
        return result;
    }
    m = progress.match(line);
    if (m.hasMatch()) {
        result.kind = WgetLine::Progress;
        result.percent = m.captured(1).toInt();
        result.bytes = ParseWgetAmount(m.captured(3));
        // The group includes the white space before the speed; where the line ends after the
        // amount it is empty.
        result.speed = m.captured(4).trimmed();
    }
    return result;
}

qint64 WgetReceived(const WgetLine &progress, qint64 total)
{
    if (progress.bytes >= 0)
        return progress.bytes;
    if (total <= 0)
        return 0;
    // Divided before it is multiplied: a total near 2^63 does not overflow.
    const qint64 percent = qBound(0, progress.percent, 100);
    // The remainder is handled apart to keep what the first division drops: for 1050 bytes at 37
    // percent, 10 * 37 + 50 * 37 / 100 = 370 + 18 = 388.
    return total / 100 * percent + total % 100 * percent / 100;
}

double WgetFraction(const WgetLine &progress, qint64 total)
{
    if (total <= 0 || progress.bytes < 0)
        return qBound(0, progress.percent, 100) / 100.0;
    // Bounded because the bar's amount is rounded: "2.00M" reads as 2097152, which is more than a
    // total of 2096000.
    return qBound(0.0, double(progress.bytes) / double(total), 1.0);
}

QString WgetStatus(qint64 bytes, qint64 total, const QString &speed)
{
    const auto mb = [](qint64 n) { return QString::number(double(n) / 1048576.0, 'f', 2); };
    // All three values go in by one arg call, so a "%1" inside the speed would not be replaced in
    // turn.
    return QStringLiteral("%1 MB/%2 MB @%3")
        .arg(mb(bytes), mb(total), speed.isEmpty() ? QStringLiteral("-") : speed)
        .trimmed();
}

QString WgetExitText(int exitCode)
{
    switch (exitCode) {
    case 1: return QStringLiteral("Generic error code");
    case 2: return QStringLiteral("Parse error");
    case 3: return QStringLiteral("File I/O error");
    case 4: return QStringLiteral("Network failure");
    case 5: return QStringLiteral("SSL verification failure");
    case 6: return QStringLiteral("Username/password authentication failure");
    case 7: return QStringLiteral("Protocol errors");
    case 8: return QStringLiteral("Server issued an error response");
    case 0x40010004: return QStringLiteral("The application is forced to shut down");
    default: return QStringLiteral("exit code ") + QString::number(exitCode);
    }
}

QString WgetExitMessage(int exitCode)
{
    switch (exitCode) {
    case 3: return QStringLiteral("خطا در نوشتن / خواندن فایل");
    case 4: return QStringLiteral("خطای شبکه");
    case 5: return QStringLiteral("خطای اس اس ال");
    case 7: return QStringLiteral("خطای پروتوکل");
    case 8: return QStringLiteral("خطای سرور");
    // Codes 1, 2 and 6 end here as well, leaving only the English detail to tell them apart.
    default: return QString();
    }
}
