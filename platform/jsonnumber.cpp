#include "platform/jsonnumber.h"

#include <cmath>

namespace platform {

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // -2^63 is a double exactly, 2^63 - 1 is not: the upper bound is open.
    // NaN and infinities fail both comparisons or the fraction test.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

} // namespace platform
