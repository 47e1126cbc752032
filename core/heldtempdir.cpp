#include "core/heldtempdir.h"

#include <QDebug>
#include <QTemporaryDir>

namespace {

// Each try loses only to a clean-up that started in the moment between the
// folder's making and its hold; a few tries are plenty.
constexpr int makeTries = 8;

} // namespace

HeldTempDir::HeldTempDir(const QString &templatePath)
{
    for (int i = 0; i < makeTries; ++i) {
        auto dir = std::make_unique<QTemporaryDir>(templatePath);
        if (!dir->isValid()) {
            error_ = dir->errorString();
            return;
        }
        platform::FolderHold::Outcome outcome;
        hold_ = platform::FolderHold::take(dir->path(), &outcome);
        // Where no hold can be had, the folder serves unheld, as before
        // folders were held.
        const bool unheld = outcome == platform::FolderHold::Outcome::NoLocks
                            || outcome == platform::FolderHold::Outcome::Failed;
        if (unheld)
            qDebug().noquote() << QStringLiteral("temporary folder cannot be held: ") + dir->path();
        if (outcome == platform::FolderHold::Outcome::Taken || unheld) {
            dir_ = std::move(dir);
            return;
        }
        // The clean-up that holds it (or held it) removes it.
        dir->setAutoRemove(false);
    }
    error_ = QStringLiteral("every new folder was taken by another run's clean-up");
}

HeldTempDir::~HeldTempDir()
{
    if (dir_) {
        if (dir_->autoRemove())
            dir_->remove();
        dir_->setAutoRemove(false);
    }
    dir_.reset();
    hold_.release();
}

QString HeldTempDir::path() const
{
    return dir_ ? dir_->path() : QString();
}

bool HeldTempDir::autoRemove() const
{
    return dir_ && dir_->autoRemove();
}

void HeldTempDir::setAutoRemove(bool on)
{
    if (dir_)
        dir_->setAutoRemove(on);
}

bool HeldTempDir::remove()
{
    return dir_ && dir_->remove();
}
