// Whole numbers read from JSON records that may be damaged or edited by hand.
#pragma once

#include <QJsonValue>
#include <QtGlobal>

#include <optional>

namespace platform {

// The value as a 64-bit integer when it is a JSON number that is whole and
// fits; none otherwise (missing, another type, a fraction, out of range).
// JSON numbers are doubles: one beyond 64 bits cannot be converted.
std::optional<qint64> wholeNumber(const QJsonValue &value);

} // namespace platform
