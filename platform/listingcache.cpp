#include "platform/listingcache.h"

#include "platform/driveroot.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

PathKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return PathKind::File;
    if (S_ISDIR(mode))
        return PathKind::Folder;
    return PathKind::Other;
}

PathKind statKind(const QByteArray &native)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return PathKind::Missing;
    return kindOfMode(st.st_mode);
}

// One reading of a folder. Kinds that the listing leaves open (links, file
// systems without entry types) are asked once, when first needed.
class Listing {
public:
    explicit Listing(const QString &folder) : native_(QFile::encodeName(folder))
    {
        // An empty path is the current folder, as for QDir.
        if (native_.isEmpty())
            native_ = ".";
        if (!native_.endsWith('/'))
            native_ += '/';
        DIR *dir = ::opendir(native_.constData());
        if (!dir)
            return;
        opened_ = true;
        while (const dirent *d = ::readdir(dir)) {
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            Item item;
            item.name = QFile::decodeName(name);
            item.length = item.name.size();
            switch (d->d_type) {
            case DT_REG: item.kind = PathKind::File; break;
            case DT_DIR: item.kind = PathKind::Folder; break;
            case DT_LNK: item.link = true; item.resolved = false; break;
            case DT_UNKNOWN: item.resolved = false; break;
            default: item.kind = PathKind::Other; break;
            }
            items_.push_back(std::move(item));
        }
        ::closedir(dir);
    }

    bool opened() const { return opened_; }

    // Index of the entry spelled exactly so, -1 when there is none.
    int find(const QString &name) const
    {
        const int length = name.size();
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].length == length && items_[i].name == name)
                return int(i);
        }
        return -1;
    }

    // The first in code-point order of the names equal to name ignoring
    // letter case. Equal names have equal lengths, which is tested first.
    QString findNoCase(const QString &name) const
    {
        const int length = name.size();
        const QString *best = nullptr;
        for (const Item &item : items_) {
            if (item.length == length && item.name.compare(name, Qt::CaseInsensitive) == 0
                && (!best || item.name < *best))
                best = &item.name;
        }
        return best ? *best : QString();
    }

    PathKind kindAt(int index) const
    {
        const Item &item = items_[size_t(index)];
        if (!item.resolved) {
            const QByteArray path = native_ + QFile::encodeName(item.name);
            struct stat st;
            if (!item.link) {
                // A file system without entry types: the entry itself first.
                if (::lstat(path.constData(), &st) != 0)
                    item.kind = PathKind::Missing;
                else if (S_ISLNK(st.st_mode))
                    item.link = true;
                else
                    item.kind = kindOfMode(st.st_mode);
            }
            if (item.link)
                item.kind = statKind(path);
            item.resolved = true;
        }
        return item.kind;
    }

    // Whether the entry itself is a symbolic link (known once kindAt asked).
    bool isLinkAt(int index) const
    {
        kindAt(index);
        return items_[size_t(index)].link;
    }

    // Visible names of one kind, in a folder listing's default order: by
    // the lower-cased name, ties in listing order.
    QStringList visible(PathKind kind, const NameFilter *filter) const
    {
        std::vector<std::pair<QString, const QString *>> chosen;
        for (size_t i = 0; i < items_.size(); ++i) {
            const QString &name = items_[i].name;
            if (isHiddenName(name) || (filter && !filter->matches(name)) || kindAt(int(i)) != kind)
                continue;
            // A link is never one of the card's files: what it names may lie
            // anywhere on the computer.
            if (kind == PathKind::File && isLinkAt(int(i)))
                continue;
            chosen.emplace_back(name.toLower(), &name);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList names;
        names.reserve(int(chosen.size()));
        for (const auto &c : chosen)
            names.append(*c.second);
        return names;
    }

private:
    struct Item {
        QString name;
        int length = 0;
        mutable PathKind kind = PathKind::Missing;
        mutable bool resolved = true;
        mutable bool link = false;
    };
    QByteArray native_;
    std::vector<Item> items_;
    bool opened_ = false;
};

// The cache key of a folder: its path without doubled or trailing
// separators, so that "R//Map/" and "R/Map" are one folder.
QString folderKey(const QString &folder)
{
    QString key;
    key.reserve(folder.size());
    for (const QChar c : folder) {
        if (c == QLatin1Char('/') && key.endsWith(QLatin1Char('/')))
            continue;
        key.append(c);
    }
    if (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

} // namespace

struct ListingCache::Data {
    QHash<QString, std::shared_ptr<const Listing>> listings;
};

namespace {

thread_local ListingCache::Data *activeCache = nullptr;

std::shared_ptr<const Listing> listingOf(const QString &folder)
{
    if (!activeCache)
        return std::make_shared<const Listing>(folder);
    const QString key = folderKey(folder);
    std::shared_ptr<const Listing> &listing = activeCache->listings[key];
    if (!listing)
        listing = std::make_shared<const Listing>(key);
    return listing;
}

// The folder a path lies in and its last name; false for a path whose last
// name is no entry of a folder ("/", ".", "..").
bool splitPath(const QString &path, QString *folder, QString *name)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    *name = clean.mid(slash + 1);
    if (name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String(".."))
        return false;
    *folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : clean.left(slash));
    return true;
}

} // namespace

ListingCache::ListingCache() : data_(activeCache ? nullptr : new Data)
{
    if (data_)
        activeCache = data_;
}

ListingCache::~ListingCache()
{
    if (!data_)
        return;
    activeCache = nullptr;
    delete data_;
}

NameFilter::NameFilter(const QStringList &wildcards) : everything_(wildcards.isEmpty())
{
    QStringList others, alternatives;
    for (const QString &wildcard : wildcards) {
        const QString ending = wildcard.mid(1);
        if (wildcard.startsWith(QLatin1Char('*')) && !ending.contains(QLatin1Char('*'))
            && !ending.contains(QLatin1Char('?')) && !ending.contains(QLatin1Char('['))) {
            if (!endings_.contains(ending, Qt::CaseInsensitive))
                endings_ << ending;
        } else if (!others.contains(wildcard, Qt::CaseInsensitive)) {
            others << wildcard;
            alternatives << QRegularExpression::wildcardToRegularExpression(wildcard);
        }
    }
    if (alternatives.isEmpty())
        return;
    usesPattern_ = true;
    pattern_.setPattern(alternatives.join(QLatin1Char('|')));
    pattern_.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    pattern_.optimize();
}

bool NameFilter::matches(const QString &name) const
{
    if (everything_)
        return true;
    for (const QString &ending : endings_) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return usesPattern_ && pattern_.match(name).hasMatch();
}

PathKind pathKind(const QString &path)
{
    QString folder, name;
    if (activeCache && splitPath(path, &folder, &name)) {
        const std::shared_ptr<const Listing> listing = listingOf(folder);
        // A folder that can be passed but not read is asked directly.
        if (listing->opened()) {
            const int index = listing->find(name);
            return index < 0 ? PathKind::Missing : listing->kindAt(index);
        }
    }
    return statKind(QFile::encodeName(path));
}

QStringList visibleFiles(const QString &folder, const NameFilter *filter)
{
    return listingOf(folder)->visible(PathKind::File, filter);
}

QStringList visibleFolders(const QString &folder)
{
    return listingOf(folder)->visible(PathKind::Folder, nullptr);
}

QString entryNoCase(const QString &folder, const QString &name)
{
    if (!activeCache) {
        // One question needs no listing when the spelling is right.
        struct stat st;
        if (::lstat(QFile::encodeName(joinPath(folder, name)).constData(), &st) == 0)
            return name;
    }
    const std::shared_ptr<const Listing> listing = listingOf(folder);
    if (listing->find(name) >= 0)
        return name;
    if (!listing->opened() && activeCache) {
        struct stat st;
        if (::lstat(QFile::encodeName(joinPath(folder, name)).constData(), &st) == 0)
            return name;
    }
    return listing->findNoCase(name);
}

} // namespace platform
