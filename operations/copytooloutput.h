// Reading the copy tool's output lines.
#pragma once

#include <QString>

#include <optional>

// "progress:\t5/10" -> 0.5; a total of 0 (nothing to copy) gives 1; a
// figure that does not fit 64 bits gives nothing.
std::optional<double> CopyToolProgress(const QString &line);
// A line that reports an item that did not arrive whole: "copy failure",
// "invalid copy" or "size check failure" (any letter case).
bool IsCopyToolFailure(const QString &line);
