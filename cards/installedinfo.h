// One recognised installation of the navigation software on a card, in
// one of its three folder layouts.
#pragma once

#include <QString>
#include <QStringList>

class BaseVelmorInstalledInfo
{
public:
    virtual ~BaseVelmorInstalledInfo() = default;

    virtual QString RootPath() = 0;
    virtual QString InstallPath() = 0;
    // Full path of the newest key file of the key folder, "" when it holds none.
    virtual QString NewestKeyFile() = 0;
    virtual QString Kind() = 0;
    // The text after the version marker, "" when missing or unreadable.
    virtual QString InstalledVersion() = 0;
    virtual QStringList UserFiles() = 0;

    // Key files of folder in listing order, each as folder + separator + name.
    static QStringList ListKeyFiles(const QString &folder);
    // The path with the highest Date score; the first path when none is
    // dated higher; "" for an empty list. A file is read only below
    // cardRoot (see cards::readCardText): one that is not, or cannot be
    // read, is chosen only when none can be.
    static QString SelectNewestKeyFile(const QStringList &keyFiles, const QString &cardRoot = QString());

    // The root of the card the layout was found on: its files are read
    // only below it, through folders that are no links. Empty (a layout
    // made outside the recognition): the layout folder bounds the reading.
    QString CardRoot;

protected:
    QString readingRoot(const QString &layoutPath) const { return CardRoot.isEmpty() ? layoutPath : CardRoot; }
};

// A program folder holding "Map" (Navngo, Velmor, Map, ...).
class VelmorInstalledInfo1 : public BaseVelmorInstalledInfo
{
public:
    VelmorInstalledInfo1(const QString &path, const QString &kind);

    QString RootPath() override;
    QString InstallPath() override;
    QString NewestKeyFile() override;
    QString Kind() override;
    QString InstalledVersion() override;
    QStringList UserFiles() override;

    QString LayoutPath;
    QString LayoutKind;
};

// A card whose root holds "carinfo".
class VelmorInstalledInfo2 : public BaseVelmorInstalledInfo
{
public:
    explicit VelmorInstalledInfo2(const QString &path);

    QString RootPath() override;
    QString InstallPath() override;
    QString NewestKeyFile() override;
    QString Kind() override;
    QString InstalledVersion() override;
    QStringList UserFiles() override;

    QString LayoutPath;
};

// The "MIPS" folder inside "Gps_byd".
class VelmorInstalledInfo3 : public BaseVelmorInstalledInfo
{
public:
    explicit VelmorInstalledInfo3(const QString &path);

    QString RootPath() override;
    QString InstallPath() override;
    QString NewestKeyFile() override;
    QString Kind() override;
    QString InstalledVersion() override;
    QStringList UserFiles() override;

    QString LayoutPath;
};
