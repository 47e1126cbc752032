// copy: copies the content of a folder into another, printing progress and
// failure lines for the updater that starts it.
#include "copytool/copytool.h"

#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // Each line is flushed at once: the updater reads them while we run.
    const auto writeRaw = [](const QByteArray &text) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    };
    const auto writeLine = [&](const QByteArray &line) { writeRaw(line + '\n'); };
    return runCopyTool(arguments, writeLine, writeRaw);
}
