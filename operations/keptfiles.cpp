#include "operations/keptfiles.h"

#include "core/utility.h"
#include "operations/simplefilecopier.h"
#include "platform/driveroot.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace keptfiles {

namespace {

const QString markerName = QStringLiteral("pending.json");

QString markerOf(const QString &folder)
{
    return platform::joinPath(folder, markerName);
}

} // namespace

QString filesFolder(const QString &folder)
{
    return platform::joinPath(folder, QStringLiteral("files"));
}

bool markPending(const QString &folder, const platform::Volume &card, const QString &archive)
{
    const QJsonObject marker{{QStringLiteral("root"), card.root},
                             {QStringLiteral("label"), card.label},
                             {QStringLiteral("device"), card.device},
                             {QStringLiteral("archive"), archive}};
    QSaveFile out(markerOf(folder));
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(marker).toJson()) > 0 && out.commit();
}

void unmark(const QString &folder)
{
    QFile::remove(markerOf(folder));
}

bool isPending(const QString &folder)
{
    return QFileInfo(markerOf(folder)).isFile();
}

std::optional<Pending> pendingAt(const QString &folder)
{
    QFile in(markerOf(folder));
    // A marker is a few hundred bytes; anything larger is no marker of ours.
    if (!QFileInfo(in.fileName()).isFile() || !in.open(QIODevice::ReadOnly) || in.size() > 65536)
        return std::nullopt;
    const QJsonObject marker = QJsonDocument::fromJson(in.readAll()).object();
    Pending pending;
    pending.folder = folder;
    pending.root = marker.value(QStringLiteral("root")).toString();
    pending.label = marker.value(QStringLiteral("label")).toString();
    pending.device = marker.value(QStringLiteral("device")).toString();
    pending.archive = marker.value(QStringLiteral("archive")).toString();
    if (pending.root.isEmpty())
        return std::nullopt;
    return pending;
}

QList<Pending> pendingFolders()
{
    QList<Pending> found;
    const QString base = Utility::TempFolderBase();
    if (base.isEmpty())
        return found;
    const QFileInfoList entries = QDir(base).entryInfoList({Utility::TempFolderPrefix() + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (const std::optional<Pending> pending = pendingAt(entry.filePath()))
            found << *pending;
    }
    return found;
}

PutBack putBack(const Pending &pending, QString *detail)
{
    const std::optional<platform::Volume> card = platform::volumeAtRoot(pending.root);
    PutBack outcome = PutBack::NotThisCard;
    QString reason;
    if (!card || !card->ready) {
        reason = QStringLiteral("the card is not ready at ") + pending.root;
    } else if (card->label != pending.label || card->device != pending.device) {
        reason = QStringLiteral("another card is at ") + pending.root;
    } else {
        outcome = PutBack::Failed;
        if (card->readOnly) {
            reason = QStringLiteral("the card at ") + pending.root + QStringLiteral(" is write-protected");
        } else {
            SimpleFileCopier back;
            back.Source = filesFolder(pending.folder);
            back.Destination = card->root;
            if (back.Run()) {
                qInfo().noquote() << QStringLiteral("kept files put back onto ") + card->root;
                unmark(pending.folder);
                if (!QDir(pending.folder).removeRecursively())
                    qInfo().noquote() << QStringLiteral("failed to remove temp dir ") + pending.folder;
                return PutBack::Done;
            }
            reason = back.ErrorDetail;
        }
    }
    if (detail)
        *detail = QStringLiteral("kept files not put back (") + reason + QStringLiteral("), they are in ")
                  + pending.archive;
    qWarning().noquote() << QStringLiteral("kept files not put back: ") + reason;
    return outcome;
}

bool putBackPending(const QString &root, QString *detail)
{
    const QString wanted = root.isEmpty() ? QString() : platform::normalizeRoot(root);
    bool ok = true;
    for (const Pending &pending : pendingFolders()) {
        if (!wanted.isEmpty() && platform::normalizeRoot(pending.root) != wanted)
            continue;
        QString why;
        if (putBack(pending, &why) == PutBack::Failed) {
            ok = false;
            if (detail)
                *detail = why;
        }
    }
    return ok;
}

} // namespace keptfiles
