// The branding manifest beside the program: "VMR:<Persian title>:<English
// title>:<agent id>", enciphered with TextCipher.
#include "core/appglobals.h"
#include "core/textcipher.h"

#include <QCoreApplication>
#include <QFile>

namespace {
// The manifest key is a setting: this built-in value, which every manifest
// writer uses too, unless VELMOR_MANIFEST_KEY gives another (decimal or 0x hex).
constexpr quint64 builtInManifestKey = 0x6d3a91c4e25b07f8ULL;
// Blank text counts as unset and gives the built-in key without a warning.
constexpr char manifestKeyVariable[] = "VELMOR_MANIFEST_KEY";
} // namespace

quint64 AppGlobals::ManifestKey()
{
    const QByteArray text = qgetenv(manifestKeyVariable).trimmed();
    if (!text.isEmpty()) {
        bool ok = false;
        // Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, while "010" is
        // read as octal and gives 8. A value beyond 64 bits fails like any other text and leads to
        // the warning below.
        const quint64 key = text.toULongLong(&ok, 0);
        if (ok)
            return key;
        qWarning("%s is not a number; the built-in manifest key is used.", manifestKeyVariable);
    }
    return builtInManifestKey;
}

QString AppGlobals::ManifestPath()
{
    // The suffix follows the whole file name: "app.exe" has its manifest in "app.exe.mnf".
    return QCoreApplication::applicationFilePath() + QStringLiteral(".mnf");
}

void AppGlobals::DefaultManifest(QStringList &manifest)
{
    manifest = QStringList{
        QStringLiteral("VMR"),
        QStringLiteral("بروزرسان نرم افزار ولمور"),
        QStringLiteral("Velmor Updater"),
        QStringLiteral("1"),
    };
}

// The result has four entries whatever the file holds, and the title and id getters index it on
// that promise. They read and decipher the file on each call.
QStringList AppGlobals::ReadManifest()
{
    QStringList manifest;
    QFile file(ManifestPath());
    if (file.exists()) {
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) {
            data = file.readAll();
            file.close();
        }
        // A file that could not be opened leaves data empty and falls back through the count check
        // below. So does a title containing a colon, which yields five pieces.
        TextCipher cipher(ManifestKey());
        manifest = cipher.DecryptToText(data).split(QLatin1Char(':'));
        if (manifest.size() != 4)
            DefaultManifest(manifest);
    } else {
        DefaultManifest(manifest);
    }
    if (manifest.isEmpty() || manifest.at(0) != QLatin1String("VMR"))
        DefaultManifest(manifest);
    return manifest;
}

QString AppGlobals::ManifestPersianTitle()
{
    return ReadManifest().at(1);
}

QString AppGlobals::ManifestEnglishTitle()
{
    return ReadManifest().at(2);
}

QString AppGlobals::ManifestAgentId()
{
    return ReadManifest().at(3);
}
