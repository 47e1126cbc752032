// Process-wide values of the program and the AppGlobals services object.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QApplication;
class QLocalServer;
class QMainWindow;

// The application-wide services; one object, made by main and never deleted.
// Everything but the single-instance slot and CheckSingleInstance is static.
class AppGlobals : public QObject {
    Q_OBJECT
public:
    AppGlobals();

    // Console window
    static void InitConsole();
    static void ShowConsole();
    static void HideConsole();
    static bool IsConsoleVisible();
    static void ToggleConsole(bool hideOnly);

    // Single-instance guard
    static int CompareVersions(QString a, QString b);
    bool CheckSingleInstance();

    // Start-with-the-desktop entries
    static void CopyProgramFiles(QString source, QString destination);
    static bool AddToStartup();
    static bool RemoveFromStartup();

    // Branding manifest
    static QStringList ReadManifest();
    static void DefaultManifest(QStringList &manifest);
    static QString ManifestPersianTitle();
    static QString ManifestEnglishTitle();
    static QString ManifestAgentId();

    // Where the manifest is looked for: the program file with ".mnf" appended.
    static QString ManifestPath();
    // The key manifests are enciphered with (see manifestKey in manifest.cpp).
    static quint64 ManifestKey();

public slots:
    void on_server_newConnection();
};

// Declared beside AppGlobals; never created.
class tmp : public QObject {
    Q_OBJECT
};

extern QString appVersion;        // "1.4.8.91"
extern QString appVersionShort;   // "1.4.8"
extern QStringList keyFileNameFilters;
extern QString keyFileNamePattern;
extern bool debugMode;
extern QApplication *application;
extern AppGlobals *appGlobals;
// The MainWindow2 object, seen through its base: core reaches its slots by
// name (QMetaObject::invokeMethod) and never includes the user interface.
extern QMainWindow *mainWindow;
extern QLocalServer *runGuardServer;
