// The update of a simulated card from start to end: archives served by the
// stand-in service, the disk check and format stand-in (or misbehaving
// programs found through "windir"), the real 7-Zip, Wget and copy tool.
// Every failure row, and that nothing reaches the card before it is ready.
#include "cards/detectinstalled.h"
#include "cards/modelupdate.h"
#include "core/heldtempdir.h"
#include "core/messagebox.h"
#include "core/utility.h"
#include "fixtures/cards/cardarchives.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardimage.h"
#include "fixtures/cards/cardtree.h"
#include "fixtures/cards/smallvolume.h"
#include "operations/basefilecopier.h"
#include "operations/cardwaits.h"
#include "operations/fakescript.h"
#include "operations/freespace.h"
#include "operations/ifileoperationfilecopier.h"
#include "operations/archivefilerestorecreator.h"
#include "operations/keptfiles.h"
#include "operations/memoryupdater.h"
#include "operations/unprovencard.h"
#include "operations/tempfolder.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/winformatmemorycardprepairer.h"
#include "platform/driveroot.h"
#include "platform/folderhold.h"
#include "platform/localsocket.h"
#include "standins/service/standinthread.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <type_traits>

using namespace cardtree;

// One signal serves every caller: MemoryUpdater declares no StatusChanged of
// its own that a BaseAsyncWorker pointer would miss.
static_assert(std::is_same<decltype(&MemoryUpdater::StatusChanged), void (BaseAsyncWorker::*)(QString)>::value,
              "MemoryUpdater must emit the worker base's StatusChanged");

namespace {

const QString downloadStatus = QStringLiteral("در حال دانلود فایل");
const QString checkStatus = QStringLiteral("در حال چک کردن فایل دانلود شده");
const QString updateStatus = QStringLiteral("در حال به روز رسانی مموری کارت، لطفا صبر کنید");
const QString prepareStatus = QStringLiteral("در حال اماده سازی مموری کارت");
const QString againStatus = QStringLiteral("در حال شناسایی دوباره مموری کارت");
const QString remountStatus = QStringLiteral("در حال شناسایی مجدد مموری کارت");
const QString backupStatus = QStringLiteral("در حال تهییه ی نسخه ی پشتیبان");

const QString serverDataTitle = QStringLiteral("خطا در اطلاعات دریافتی از سرور");
const QString serverDataMessage = QStringLiteral("خطا در اطلاعات دریافتی از سرور، لطفا مجددا تلاش نمایید");
const QString cardContentTitle = QStringLiteral("ایراد در محتویات مموری کارت");
const QString cardContentMessage = QStringLiteral(
    "لطفا در صورتی که نسخه ی پشتیبان تهییه کرده اید انرا بازیابی نموده و دوباره تلاش نمایید و در غیر این صورت با "
    "تیم پشتیبانی تماس حاصل فرمایید");
const QString prepareTitle = QStringLiteral("خطا در اماده سازی مموری کارت");
const QString notMountedMessage = QStringLiteral(
    "لطفا مموری کارت را از سیستم جدا کرده و سپس دوباره وصل نمایید و در صورت لزوم از پشتیبان بازیابی نمایید و "
    "دوباره تلاش نمایید");
const QString extractTitle = QStringLiteral("خطا در اکسترکت کردن فایلها");

const QString recogniseTitle = QStringLiteral("خطا در شناسایی مموری کارت");
const QString touchedAdvice = QStringLiteral("مموری کارت ممکن است ناقص باشد. لطفا بروز رسانی را دوباره انجام دهید");

// The advice of a failure after the card was touched, naming the backup and
// the kept files' archive when given.
QString adviceNaming(const QString &backup, const QString &archive)
{
    QString advice = touchedAdvice;
    if (!backup.isEmpty())
        advice += QStringLiteral(" و یا در صورت لزوم نسخه ی پشتیبان ") + platform::isolatedLeftToRight(backup)
                  + QStringLiteral(" را بازیابی نمایید");
    if (!archive.isEmpty())
        advice += QStringLiteral("\r\nفایلهای نگه داشته شده ی مموری کارت در فایل ")
                  + platform::isolatedLeftToRight(archive) + QStringLiteral(" موجود میباشد");
    return advice;
}

const qint64 tooBigToKeep = WinFormatMemoryCardPrepairer::WfmcpFileSelector::MaxSize + 1;
const QByteArray newKey = keyText(QStringLiteral("20240101000000"), QStringLiteral("1400h1"));

// The update's own statuses among everything forwarded (Wget's lines too).
QStringList ownStatuses(const QSignalSpy &spy)
{
    const QStringList own{downloadStatus, checkStatus, updateStatus, prepareStatus,
                          againStatus,    remountStatus, backupStatus};
    QStringList out;
    for (const auto &args : spy) {
        if (own.contains(args.at(0).toString()))
            out << args.at(0).toString();
    }
    return out;
}

QStringList allTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

// Short waits for the card and its tools, in the test and in its children.
void setTestWaits()
{
    CardWaits waits;
    waits.toolSeconds = 20;
    waits.comebackMs = 5000;
    waits.settleMs = 0;
    waits.pollMs = 10;
    waits.quickPollMs = 10;
    setCardWaits(waits);
}

// Copy-tool copiers that run tool in place of our copy tool.
std::function<BaseFileCopier *()> copierRunning(const QString &tool)
{
    return [tool]() {
        auto *copier = new IFileOperationFileCopier;
        copier->ToolPath = tool;
        return copier;
    };
}

// The folder of each layout's installation below the card root.
QString installFolder(const QString &kind)
{
    if (kind == "carinfo")
        return "";
    if (kind == "byd")
        return "Gps_byd/MIPS";
    if (kind == "navigator")
        return "Map";
    if (kind == "velmor_android")
        return "Velmor";
    return kind;
}

// Names that differ only in letter case within one folder of the tree.
QStringList caseTwins(const QStringList &tree)
{
    QStringList twins;
    QHash<QString, QString> seen;
    for (QString entry : tree) {
        entry = entry.left(entry.endsWith('/') ? entry.size() - 1 : entry.lastIndexOf(' '));
        const QString folded = entry.toCaseFolded();
        if (seen.contains(folded) && seen.value(folded) != entry)
            twins << seen.value(folded) + " / " + entry;
        seen.insert(folded, entry);
    }
    return twins;
}

// The files of tree that root does not hold byte for byte.
QStringList differences(const QString &root, const Tree &tree)
{
    QStringList differ;
    for (const auto &entry : tree) {
        const QString path = root + "/" + entry.first;
        if (!QFileInfo(path).isFile() || readFile(path) != entry.second)
            differ << entry.first;
    }
    return differ;
}

} // namespace

class TestMemoryUpdater : public QObject {
    Q_OBJECT

    standin::StandinThread standin;
    QTemporaryDir *m_tmp = nullptr;
    QString m_card;    // the card's folder, without a trailing "/"
    QString m_served;  // the stand-in's files
    QString m_data;    // the program's data folder
    ModelUpdate m_info;

    // Packs tree into the served folder under name; the archive's MD5.
    QString serve(const QString &name, const Tree &tree)
    {
        const QString source = m_tmp->filePath("pack-" + QString::number(qHash(name)));
        QDir(source).removeRecursively();
        if (!QDir().mkpath(source) || !write(source, tree))
            return QString();
        SevenzipExeArchiveCreator creator;
        creator.SourceDir = source;
        creator.ArchivePath = m_served + "/" + name;
        QFile::remove(creator.ArchivePath);
        if (!creator.CheckParameters() || !creator.Run())
            return QString();
        return md5Of(creator.ArchivePath);
    }

    QString urlFor(const QString &encodedPath) const { return standin.service()->baseUrl() + encodedPath; }

    bool publishCard(const QJsonObject &extra = {})
    {
        QJsonObject entry{{"root", m_card}, {"label", "NAVI"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry.insert(it.key(), it.value());
        return writeCardTable({entry});
    }

    // A Navngo card: a program too large to survive the format, a small
    // file and a large one beside it.
    bool writeNavngoCard()
    {
        return write(m_card, installation("Navngo")) && writeFile(m_card + "/Navngo/Navngo.exe", "MZ", tooBigToKeep)
               && writeFile(m_card + "/notes.txt", "notes") && writeFile(m_card + "/extra/big.bin", "", tooBigToKeep)
               && publishCard();
    }

    Tree navngoUpdate() const { return {{"Navngo.exe", "MZ new"}, {"MAP/NEW.key", newKey}}; }

    // system32/<name> of a system folder of our own: a script with body, or
    // the stand-in under that name when body is empty.
    void systemProgram(const QString &name, const QByteArray &body)
    {
        const QString system32 = m_tmp->filePath("windir/system32");
        QVERIFY(QDir().mkpath(system32));
        if (body.isEmpty())
            QVERIFY(QFile::link(VELMOR_BIN_DIR "/standins/system32/" + name, system32 + "/" + name));
        else
            QVERIFY(!writeScript(system32 + "/" + name, body).isEmpty());
        qputenv("windir", m_tmp->filePath("windir").toUtf8());
    }

    // A script line that writes this card, not ready, as the card table.
    QByteArray cardGoesAway() const
    {
        return "printf '[{\"root\": \"" + m_card.toUtf8() + "\", \"ready\": false}]' > \"$VELMOR_CARDS\"\n";
    }

    void prepare(MemoryUpdater &updater, const QString &url, const QString &md5)
    {
        m_info.Url = url;
        m_info.Md5 = md5;
        updater.VelmorRootDir = m_card + "/";
        updater.UpdateInfo = &m_info;
    }

    QList<standin::RecordedRequest> fileRequests() const
    {
        QList<standin::RecordedRequest> files;
        for (const auto &request : standin.service()->requests()) {
            if (request.operation.isEmpty())
                files << request;
        }
        return files;
    }

    // The card reads as exactly one installation of this version.
    QString cardVersion() const
    {
        const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(m_card + "/");
        const QString version = found.size() == 1 ? found.first()->InstalledVersion() : QString::number(found.size());
        qDeleteAll(found);
        return version;
    }

    // A copy tool that runs the real one, then misbehaves: body.
    QString fakeCopyTool(const QByteArray &body)
    {
        return writeScript(m_tmp->filePath("copy-tool"),
                           "'" VELMOR_BIN_DIR "/external tools/ifileop copy/copy' \"$1\" \"$2\"\n" + body);
    }

    // The stand-in format, then body.
    QByteArray standinFormatThen(const QByteArray &body) const
    {
        return "'" VELMOR_BIN_DIR "/standins/system32/format' \"$@\"\n" + body;
    }

    // Runs the update of the card in a child process of this test, which a
    // misbehaving tool may kill; copyTool replaces the copy tool when given.
    // The child's exit status: its kill shows as a crash.
    QProcess::ExitStatus runUpdateChild(const QString &url, const QString &md5, const QString &copyTool)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--update-child", m_card + "/", url, md5, copyTool});
        if (!child.waitForFinished(120000))
            child.kill();
        child.waitForFinished();
        return child.exitStatus();
    }

    // A Navngo card on medium m1, identity 1111-1111, whose update was
    // killed by the format program format; url and md5: the update's.
    void updateKilledByFormat(const QByteArray &format, QString *url, QString *md5)
    {
        QVERIFY(writeNavngoCard());
        QVERIFY(publishCard({{"medium", "m1"}, {"uuid", "1111-1111"}, {"size", 4000000000.0}}));
        systemProgram("format", format);
        *md5 = serve("u.7z", navngoUpdate());
        *url = urlFor("/u.7z");
        QCOMPARE(runUpdateChild(*url, *md5, QString()), QProcess::CrashExit);
        qunsetenv("windir");
    }

    // Waits until the files that the format keeps, taken while the update
    // downloads and unpacks, are archived in their temporary folder.
    static bool keptAheadArchived()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            for (const QString &entry : tempEntries()) {
                if (QFileInfo::exists(tempBase() + "/" + entry + "/kept.7z"))
                    return true;
            }
            QThread::msleep(10);
        }
        return false;
    }

    // Runs this test program as another process with arguments; its
    // standard output, or "" when it did not end well.
    QString runChild(const QStringList &arguments) const
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(120000))
            child.kill();
        child.waitForFinished();
        const bool ended = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        return ended ? QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed() : QString();
    }

    // The shell line that runs a second copy's start-up clean-up once,
    // recording into report what it saw.
    static QByteArray startupOnce(const QString &report)
    {
        const QByteArray quoted = "'" + QFile::encodeName(report) + "'";
        return "[ -e " + quoted + " ] || '" + QFile::encodeName(QCoreApplication::applicationFilePath())
               + "' --startup-child " + quoted + "\n";
    }

    // Waits until the stand-in's format lets the card be ready again.
    bool cardReady() const
    {
        const auto volume = platform::volumeAtRoot(m_card);
        return volume && volume->ready;
    }

    bool m_mounted = false;  // m_card is a small volume of its own

    // A process of this test that holds folder until told to end, as a
    // running copy of the program holds its folders; folder locks refused
    // there when asked.
    std::unique_ptr<QProcess> holdInChild(const QString &folder, bool refuseFolderLocks)
    {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"--hold-child", folder};
        if (refuseFolderLocks)
            arguments << "no-folder-locks";
        child->start(QCoreApplication::applicationFilePath(), arguments);
        if (!child->waitForStarted() || !child->waitForReadyRead(60000)
            || child->readAllStandardOutput().trimmed() != "held")
            return nullptr;
        return child;
    }

    static void endChild(QProcess *child)
    {
        child->closeWriteChannel();
        if (!child->waitForFinished(60000))
            child->kill();
        child->waitForFinished();
    }

    // A set of kept files of this card not back on it yet, in a folder of
    // its own below the temporary folders' base: file (in the card's root)
    // holding notes.
    QString pendingSet(const QString &name, const QString &archive, const QByteArray &notes,
                       const QString &file = "notes.txt")
    {
        const QString folder = tempBase() + "/" + Utility::TempFolderPrefix() + name;
        if (!writeFile(keptfiles::filesFolder(folder) + "/" + file, notes)
            || !keptfiles::markPending(folder, *platform::volumeAtRoot(m_card), archive))
            return QString();
        return folder;
    }

    // The lock file in the runtime folder that holds folder where the
    // folder's own file system keeps no locks.
    static QString lockFileOf(const QString &folder)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            return QString();
        return platform::privateRuntimePath(QStringLiteral("velmor-hold-%1-%2")
                                                .arg(quint64(info.st_dev), 0, 16)
                                                .arg(quint64(info.st_ino), 0, 16));
    }

    QString m_blocker;  // a folder at a lock file's name, removed at the end

private slots:
    void initTestCase()
    {
        MessageBox::scriptAnswers();
        QVERIFY(standin.start());
        m_data = Utility::DataPath();
        QVERIFY(!m_data.isEmpty());
        setTestWaits();
    }

    void init()
    {
        m_tmp = new QTemporaryDir;
        m_card = m_tmp->filePath("card");
        m_served = m_tmp->filePath("served");
        QVERIFY(QDir().mkpath(m_served));
        QVERIFY(QDir().mkpath(m_card));
        standin.service()->setFilesFolder(m_served);
        standin.service()->clearBehaviours();
        standin.service()->clearRequests();
        QDir(m_data).removeRecursively();
        QVERIFY(QDir().mkpath(m_data));
        QDir(tempBase()).removeRecursively();
        qputenv("VELMOR_DISKPREP_AWAY_MS", "50");
        m_info.Url.clear();
        m_info.Md5.clear();
    }

    void cleanup()
    {
        platform::FolderHold::refuseLocks(0);
        if (!m_blocker.isEmpty())
            QDir(m_blocker).removeRecursively();
        m_blocker.clear();
        if (m_mounted)
            smallvolume::unmount(m_card);
        m_mounted = false;
        copyMethod = 0;
        qunsetenv("windir");
        CardWaits waits = cardWaits();
        waits.comebackMs = 5000;
        setCardWaits(waits);
        delete m_tmp;
        m_tmp = nullptr;
    }

    void addresses_data();
    void addresses();
    void fullUpdate_data();
    void fullUpdate();
    void backupFirst();
    void archiveAlreadyPresent();
    void damagedArchiveFetchedAgain();
    void interruptedDownloadContinued();
    void cardChangedWhileDownloading_data();
    void cardChangedWhileDownloading();
    void formatFailsDiskCheckPath();
    void cardChangedAfterThePreparation_data();
    void cardChangedAfterThePreparation();
    void grantNotKeptToldToTheDiskCheck();
    void formatErasesThenFails();
    void secondCopyDuringUpdate_data();
    void secondCopyDuringUpdate();
    void interruptedUpdateFinished_data();
    void interruptedUpdateFinished();
    void putBackCutShort_data();
    void putBackCutShort();
    void releaseFilesLeftToTheCopy_data();
    void releaseFilesLeftToTheCopy();
    void setWhoseFormatDidNotEnd_data();
    void setWhoseFormatDidNotEnd();
    void keptFilesOfAnotherCard_data();
    void keptFilesOfAnotherCard();
    void wipedCardNeverDone_data();
    void wipedCardNeverDone();
    void wayOutEndsInAFinishedUpdate();
    void exfatCardMadeFat32_data();
    void exfatCardMadeFat32();
    void setEndsWithTheOwnersNewerFile_data();
    void setEndsWithTheOwnersNewerFile();
    void setFollowsItsCardThroughAFormat();
    void noMediumNoFormat_data();
    void noMediumNoFormat();
    void persistentFormatFailure();
    void heldBackFilesGone();
    void nearlyFullCard_data();
    void nearlyFullCard();
    void keptFilesInUse_data();
    void keptFilesInUse();
    void withoutFolderLocks_data();
    void withoutFolderLocks();
    void cardAwayWithKeptFiles_data();
    void cardAwayWithKeptFiles();
    void everySetThatStaysNamed_data();
    void everySetThatStaysNamed();
    void roomOnTheCard_data();
    void roomOnTheCard();
    void anotherCardBeforePreparation_data();
    void anotherCardBeforePreparation();
    void failures_data();
    void failures();
};

void TestMemoryUpdater::addresses_data()
{
    // The archive's name follows the one rule for names in addresses
    // (tested with it); here the address Wget is given.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("address");  // with the number 42
    const QString h = "http://h/u/";
    QTest::newRow("plain") << h + "a.7z" << h + "a.7z?rnd=42";
    QTest::newRow("encoded blank") << h + "my%20map.7z" << h + "my%20map.7z?rnd=42";
    QTest::newRow("with a query") << h + "a.7z?token=x" << h + "a.7z?token=x&rnd=42";
    QTest::newRow("empty query") << h + "a.7z?" << h + "a.7z?rnd=42";
    QTest::newRow("query ending in &") << h + "a.7z?t=1&" << h + "a.7z?t=1&rnd=42";
    QTest::newRow("fragment") << h + "a.7z?t=1#part" << h + "a.7z?t=1&rnd=42#part";
    QTest::newRow("a raw ? starts the query") << h + "a?.7z" << h + "a?.7z&rnd=42";
    QTest::newRow("no name") << h << h + "?rnd=42";
}

void TestMemoryUpdater::addresses()
{
    QFETCH(QString, url);
    QFETCH(QString, address);
    QCOMPARE(MemoryUpdater::DownloadAddress(url, 42), address);
}

void TestMemoryUpdater::fullUpdate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("served");   // the archive's name
    QTest::addColumn<QString>("urlPath");  // as the address spells it
    for (const char *kind : {"carinfo", "byd", "navigator", "velmor_android", "velmor_android_info", "Navngo",
                             "MobileNavigator", "Litenav", "Polnav6", "Velmor", "Zerezu", "Navitel"})
        QTest::newRow(kind) << kind << "update.7z" << "/update.7z?token=abc";
    // Saved, checked and unpacked under exactly the decoded name; a file of
    // a similar name is left alone (brackets are never part of a name).
    QTest::newRow("Navngo, name with blanks") << "Navngo" << "u 1 x.7z" << "/u%201%20x.7z";
}

// A card of each layout is formatted, its small files kept, and updated;
// a program too large to be kept does not stop the update, and what the
// archive spells in another letter case lands in the card's own folders.
void TestMemoryUpdater::fullUpdate()
{
    QFETCH(QString, kind);
    QFETCH(QString, served);
    QFETCH(QString, urlPath);
    const QString folder = installFolder(kind);
    const QString prefix = folder.isEmpty() ? QString() : folder + "/";
    const Tree installed = installation(kind);
    QVERIFY(write(m_card, installed));
    Tree update;
    for (const auto &entry : installation(kind, "1400h1", "NEW.key")) {
        QString path = entry.first.mid(prefix.size());
        if (entry.first.endsWith(".exe"))
            QVERIFY(writeFile(m_card + "/" + entry.first, "MZ", tooBigToKeep));
        path.replace(QRegularExpression("^Map/"), "MAP/").replace(QRegularExpression("^carinfo/"), "CarInfo/");
        update << qMakePair(path, entry.first.endsWith(".key") ? newKey : entry.second);
    }
    update << qMakePair(QString("Sound/new.wav"), QByteArray("wav"));
    QVERIFY(writeFile(m_card + "/notes.txt", "notes"));
    QVERIFY(writeFile(m_card + "/extra/big.bin", "", tooBigToKeep));
    QVERIFY(publishCard());
    QFile decoy(m_data + "/u1 x.7z");
    QVERIFY(decoy.open(QIODevice::WriteOnly) && decoy.write("decoy") == 5);
    decoy.close();
    const QString md5 = serve(served, update).toUpper();
    QVERIFY(!md5.isEmpty());
    const QStringList temps = tempEntries();

    MemoryUpdater updater;
    prepare(updater, urlFor(urlPath), " " + md5 + " ");
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    QSignalSpy baseStatus(static_cast<BaseAsyncWorker *>(&updater), &BaseAsyncWorker::StatusChanged);
    QSignalSpy byName(&updater, SIGNAL(StatusChanged(QString)));
    QSignalSpy progress(&updater, &BaseAsyncWorker::ProgressChanged);
    QVERIFY2(updater.CheckParameters(), qPrintable(updater.ErrorDetail));
    QVERIFY2(updater.Run(), qPrintable(updater.ErrorDetail));
    QVERIFY(!updater.HasError);

    QCOMPARE(ownStatuses(status),
             (QStringList{downloadStatus, checkStatus, updateStatus, prepareStatus, remountStatus, updateStatus}));
    QCOMPARE(allTexts(baseStatus), allTexts(status));
    QCOMPARE(allTexts(byName), allTexts(status));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toDouble(), -1.0);
    for (const auto &args : progress)
        QVERIFY(args.at(0).toDouble() == -1.0 || (args.at(0).toDouble() >= 0 && args.at(0).toDouble() <= 1));

    // The card holds its one installation in the new version.
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(m_card + "/");
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()->InstalledVersion(), QString("1400h1"));
    qDeleteAll(found);
    const QStringList tree = listTree(m_card);
    QCOMPARE(caseTwins(tree), QStringList());
    // Formatted: the large file went, the small ones stayed.
    QVERIFY(!tree.contains("extra/big.bin " + QString::number(tooBigToKeep)));
    QVERIFY(tree.contains("notes.txt 5"));
    const QString keyFolder = prefix + (kind == "carinfo" ? "carinfo/" : "Map/");
    QVERIFY2(tree.contains(keyFolder + "NEW.key " + QString::number(newKey.size())), qPrintable(tree.join('\n')));
    for (const auto &entry : installed) {
        if (entry.first.endsWith(".exe"))
            QCOMPARE(readFile(m_card + "/" + entry.first), QByteArray("MZ"));
    }
    QVERIFY(QFile::exists(m_card + "/" + prefix + "Sound/new.wav"));

    // One download, cache-busted after the existing query; the archive is
    // kept for the next update under exactly its name.
    const auto requests = fileRequests();
    QCOMPARE(requests.size(), 1);
    const QString target = QString::fromUtf8(requests.first().http.target);
    QVERIFY2(QRegularExpression("\\?(token=abc&)?rnd=\\d{1,5}$").match(target).hasMatch(), qPrintable(target));
    QCOMPARE(md5Of(m_data + "/" + served).toUpper(), md5);
    QCOMPARE(readFile(m_data + "/u1 x.7z"), QByteArray("decoy"));
    QCOMPARE(tempEntries(), temps);
}

// The backup is made first, from the card as it was, and outside the card.
void TestMemoryUpdater::backupFirst()
{
    QVERIFY(writeNavngoCard());
    const QStringList before = listTree(m_card);
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    updater.CreateBackup = true;
    updater.BackupFilePath = m_tmp->filePath("backups/card.7z");
    QVERIFY(QDir().mkpath(m_tmp->filePath("backups")));
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(ownStatuses(status).first(), backupStatus);
    QCOMPARE(ownStatuses(status).indexOf(downloadStatus), ownStatuses(status).lastIndexOf(backupStatus) + 1);

    QTemporaryDir out;
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = updater.BackupFilePath;
    extractor.DestinationDir = out.path();
    QVERIFY(extractor.CheckParameters() && extractor.Run());
    QCOMPARE(listTree(out.path()), before);
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
}

// An archive in the data folder is not fetched again; the digest decides.
void TestMemoryUpdater::archiveAlreadyPresent()
{
    QVERIFY(writeNavngoCard());
    const QString md5 = serve("u.7z", navngoUpdate());
    QVERIFY(QFile::rename(m_served + "/u.7z", m_data + "/u.7z"));
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(ownStatuses(status).first(), downloadStatus);
    QVERIFY(fileRequests().isEmpty());
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
}

// A damaged archive fails the update before the card is touched and is
// deleted, so that the next update downloads it again.
void TestMemoryUpdater::damagedArchiveFetchedAgain()
{
    QVERIFY(writeNavngoCard());
    const QByteArray before = treeDigest(m_card);
    const QString md5 = serve("u.7z", navngoUpdate());
    {
        MemoryUpdater updater;
        prepare(updater, urlFor("/u.7z"), QString(32, QLatin1Char('0')));
        QVERIFY(updater.CheckParameters());
        QVERIFY(!updater.Run());
        QCOMPARE(updater.ErrorTitle, QStringLiteral("مشکل در فایل دانلود شده"));
        QCOMPARE(updater.ErrorMessage,
                 QStringLiteral("فایل بروز رسانی دانلود شده معیوب است. برای دانلود دوباره ی فایل لطفا دوباره سعی نمایید"));
        QCOMPARE(updater.ErrorDetail, QString("dowloaded file is curropted"));
    }
    QVERIFY(!QFile::exists(m_data + "/u.7z"));
    QCOMPARE(treeDigest(m_card), before);
    MemoryUpdater again;
    prepare(again, urlFor("/u.7z"), md5);
    QVERIFY2(again.CheckParameters() && again.Run(), qPrintable(again.ErrorDetail));
    QCOMPARE(fileRequests().size(), 2);
}

// What an earlier run left in the ".part" file is continued, not fetched again.
void TestMemoryUpdater::interruptedDownloadContinued()
{
    QVERIFY(writeNavngoCard());
    Tree update = navngoUpdate();
    update << qMakePair(QString("Map/bulk.dat"), QByteArray(300000, 'x'));
    const QString md5 = serve("u.7z", update);
    const QByteArray whole = readFile(m_served + "/u.7z");
    const int half = whole.size() / 2;
    QVERIFY(writeFile(m_data + "/u.7z.part", whole.left(half)));
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    const auto requests = fileRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().http.header("Range").trimmed(), "bytes=" + QByteArray::number(half) + "-");
    QCOMPARE(readFile(m_data + "/u.7z"), whole);
    QVERIFY(!QFile::exists(m_data + "/u.7z.part"));
}

// A format that refuses leaves the card as it was and the disk check
// readies it; the update goes on.
// The files the format keeps are taken while the update downloads and
// unpacks; what the owner changes on the card meanwhile is what the format
// keeps. An update that fails before the format leaves nothing of them.
void TestMemoryUpdater::cardChangedWhileDownloading_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a kept file changed") << "changed";
    QTest::newRow("a file added") << "added";
    QTest::newRow("a kept file removed") << "removed";
    QTest::newRow("the download fails") << "download fails";
}

void TestMemoryUpdater::cardChangedWhileDownloading()
{
    QFETCH(QString, change);
    QVERIFY(writeNavngoCard());
    const QString md5 = serve("u.7z", navngoUpdate());
    const QStringList temps = tempEntries();
    const QByteArray before = treeDigest(m_card);
    MemoryUpdater updater;
    prepare(updater, urlFor(change == "download fails" ? "/missing.7z" : "/u.7z"), md5);

    // Once the files taken ahead are archived (the copier is made after the
    // unpacking), the owner changes the card.
    auto taken = std::make_shared<bool>(false);
    auto changed = std::make_shared<bool>(false);
    updater.MakeCopier = [this, change, taken, changed]() {
        if (!*changed) {
            *changed = true;
            *taken = keptAheadArchived();
            if (change == "changed")
                writeFile(m_card + "/notes.txt", "notes, changed");
            else if (change == "added")
                writeFile(m_card + "/added.txt", "added");
            else if (change == "removed")
                QFile::remove(m_card + "/notes.txt");
        }
        return CreateFileCopier();
    };
    const bool ok = updater.CheckParameters() && updater.Run();
    if (change == "download fails") {
        QVERIFY(!ok);
        QCOMPARE(treeDigest(m_card), before);
        QCOMPARE(QDir(m_data + "/licensebackup").entryList(QDir::Files), QStringList());
        QCOMPARE(tempEntries(), temps);
        return;
    }
    QVERIFY2(ok, qPrintable(updater.ErrorDetail));
    QVERIFY(*taken);
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
    const QStringList tree = listTree(m_card);
    QCOMPARE(tree.contains("notes.txt 5"), change == "added");
    QCOMPARE(tree.contains("notes.txt 14"), change == "changed");
    QCOMPARE(tree.contains("added.txt 5"), change == "added");
    QCOMPARE(QFile::exists(m_card + "/notes.txt"), change != "removed");
    QCOMPARE(tempEntries(), temps);
}

void TestMemoryUpdater::formatFailsDiskCheckPath()
{
    QVERIFY(writeNavngoCard());
    systemProgram("format", "exit 3");
    systemProgram("chkdsk", QByteArray());
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(ownStatuses(status).mid(3), (QStringList{prepareStatus, againStatus, remountStatus, updateStatus}));
    // Not formatted: the large file is still there.
    QVERIFY(QFile::exists(m_card + "/extra/big.bin"));
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
    QCOMPARE(caseTwins(listTree(m_card)), QStringList());
}

void TestMemoryUpdater::cardChangedAfterThePreparation_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("after the format, before the copy") << "remount";
    QTest::newRow("as the format refuses, before the disk check") << "refused";
    QTest::newRow("as the format fails, before the put-back") << "failed";
    QTest::newRow("after a format that named no identity, a copy of the card as it was elsewhere") << "copy";
}

// Another card put in the reader's slot once the preparation began is
// neither checked nor written: the copy and the disk check get the card the
// update recognised and prepared, told by its medium, and the update fails
// naming where the owner's files are. Nor is a copy of the card as it was,
// in another reader, once a format ended: the identity the card had is the
// copy's, and where the format named none, only the medium tells the card.
void TestMemoryUpdater::cardChangedAfterThePreparation()
{
    QFETCH(QString, when);
    QVERIFY(writeNavngoCard());
    const QByteArray other = "printf '[{\"root\": \"" + m_card.toUtf8()
                             + "\", \"label\": \"NAVI\", \"medium\": \"another\"}]' > \"$VELMOR_CARDS\"\n";
    const QString checked = m_tmp->filePath("checked");
    systemProgram("chkdsk", "touch '" + checked.toUtf8() + "'\n");
    const QString copy = m_tmp->filePath("copy");
    if (when == "copy") {
        QCOMPARE(QProcess::execute("cp", {"-a", m_card, copy}), 0);
        QVERIFY(publishCard({{"medium", "m1"}, {"uuid", "1111-1111"}, {"size", 4000000000.0}}));
    }
    const QByteArray copyBefore = treeDigest(copy);
    if (when == "remount")
        systemProgram("format", QByteArray());
    else if (when == "copy")
        systemProgram("format", "find '" + m_card.toUtf8() + "' -mindepth 1 -delete\necho 'Quick format of "
                                    + m_card.toUtf8() + "/ complete, file system FAT32, label \"NAVI\"'\n");
    else if (when == "refused")
        systemProgram("format", other + "exit 3");
    else
        systemProgram("format", standinFormatThen(other + "exit 1"));
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    auto atChange = std::make_shared<QByteArray>(treeDigest(m_card));
    connect(&updater, &BaseAsyncWorker::StatusChanged, this, [=](const QString &status) {
        if (when == "remount" && status == remountStatus) {
            QVERIFY(publishCard({{"medium", "another"}}));
            *atChange = treeDigest(m_card);
        }
        // The card is away; its copy is in another reader.
        if (when == "copy" && status == remountStatus) {
            QVERIFY(writeCardTable({QJsonObject{{"root", copy}, {"label", "NAVI"}, {"medium", "m2"},
                                                {"uuid", "1111-1111"}, {"size", 4000000000.0}}}));
            *atChange = treeDigest(m_card);
        }
    });
    CardWaits waits = cardWaits();
    waits.comebackMs = 300;
    setCardWaits(waits);
    QVERIFY(updater.CheckParameters());
    QVERIFY(!updater.Run());
    QVERIFY(!QFile::exists(checked));
    if (when == "failed") {
        // Erased by the format; the other card gets none of the kept files.
        QCOMPARE(listTree(m_card), QStringList());
        const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first().archive)),
                 qPrintable(updater.ErrorMessage));
        return;
    }
    QCOMPARE(treeDigest(m_card), *atChange);
    if (when == "copy") {
        QCOMPARE(treeDigest(copy), copyBefore);
        QVERIFY2(updater.ErrorDetail.startsWith("memory card after format is not mounted at " + m_card + "/"),
                 qPrintable(updater.ErrorDetail));
        return;
    }
    QCOMPARE(updater.ErrorTitle, recogniseTitle);
    if (when == "refused") {
        // The format's word that it left the card untouched is no proof
        // with another card at the root: the owner's set stays, named.
        QVERIFY2(updater.ErrorDetail.contains("another card is at " + m_card + "/"), qPrintable(updater.ErrorDetail));
        const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first().archive)),
                 qPrintable(updater.ErrorMessage));
        return;
    }
    QVERIFY2(updater.ErrorDetail.contains("another volume is at " + m_card + "/"), qPrintable(updater.ErrorDetail));
    // The card prepared left the slot before its update finished: the
    // format's set stays, named, until one finishes on it.
    const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
    QCOMPARE(pending.size(), 1);
    QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(pending.first().archive)),
             qPrintable(updater.ErrorMessage));
}

// A grant that polkit does not keep, found by the format program: the disk
// check is told, so that it does not ask the owner for it again, and is
// told the card by its medium.
void TestMemoryUpdater::grantNotKeptToldToTheDiskCheck()
{
    QVERIFY(writeNavngoCard());
    const QString told = m_tmp->filePath("told");
    systemProgram("format", "echo 'grant not kept: org.freedesktop.udisks2.modify-device'\nexit 3");
    systemProgram("chkdsk", "echo \"$VELMOR_CARD_NOT_KEPT $VELMOR_CARD_MEDIUM\" >> '" + told.toUtf8() + "'\n");
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(readFile(told), "org.freedesktop.udisks2.modify-device card:" + m_card.toUtf8() + "/\n");
    QCOMPARE(cardVersion(), QString("1400h1"));
}

// A format that erases the card and then fails puts the kept files back
// before anything else; the update goes on through the disk check and ends
// with every kept file on the card.
void TestMemoryUpdater::formatErasesThenFails()
{
    QVERIFY(writeNavngoCard());
    systemProgram("format", standinFormatThen("exit 1"));
    systemProgram("chkdsk", QByteArray());
    const QString md5 = serve("u.7z", navngoUpdate());
    const QStringList temps = tempEntries();
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(ownStatuses(status).mid(3), (QStringList{prepareStatus, againStatus, remountStatus, updateStatus}));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QCOMPARE(readFile(m_card + "/Navngo/Map/CARD01.key").isEmpty(), false);
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
    QCOMPARE(cardVersion(), QString("1400h1"));
    // Erased: the large file went; the kept files' copy went once back.
    QVERIFY(!QFile::exists(m_card + "/extra/big.bin"));
    QCOMPARE(tempEntries(), temps);
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::secondCopyDuringUpdate_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("live");  // the update's temporary folders then
    // The unpacked update, its held-back key files, the files kept ahead.
    QTest::newRow("unpacked, files kept ahead") << "unpacked" << 3;
    // The kept files are marked as pending while the card is erased.
    QTest::newRow("during the format") << "format" << 3;
    // The kept files are back on the card, their set held until the update
    // finished; the copy tool is starting.
    QTest::newRow("during the main copy") << "copy" << 3;
}

// The single-instance guard lets a second copy of the program run beside a
// busy one in some cases. Its start-up clean-up and put-back, in a process
// of its own, leave every folder of a running update alone; what runs that
// have ended left still goes: a leftover folder; kept files of a format cut
// short go back onto their card, their set staying until an update
// finished there. The update then ends well.
void TestMemoryUpdater::secondCopyDuringUpdate()
{
    QFETCH(QString, moment);
    QFETCH(int, live);
    QVERIFY(writeNavngoCard());
    const QString other = m_tmp->filePath("other");
    QVERIFY(QDir().mkpath(other));
    QVERIFY(writeCardTable({QJsonObject{{"root", m_card}, {"label", "NAVI"}},
                            QJsonObject{{"root", other}, {"label", "OTHER"}}}));
    const QString md5 = serve("u.7z", navngoUpdate());

    // Left by processes that have ended: held by no one.
    const QString leftover = runChild({"--leave-child"});
    const QString pending = runChild({"--leave-child", other + "/", m_data + "/licensebackup/other.7z"});
    QVERIFY(!leftover.isEmpty() && !pending.isEmpty());
    QStringList left{leftover, pending};
    left.sort();
    QCOMPARE(tempEntries(), left);
    QVERIFY(keptfiles::isPending(tempBase() + "/" + pending));

    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    const QString report = m_tmp->filePath("second-copy.json");
    if (moment == "unpacked") {
        // The first copier is made once the update is unpacked; by then the
        // files taken ahead are archived, or soon are.
        updater.MakeCopier = [this, report]() {
            if (!QFileInfo::exists(report) && keptAheadArchived())
                runChild({"--startup-child", report});
            return CreateFileCopier();
        };
    } else if (moment == "format") {
        systemProgram("format", startupOnce(report) + standinFormatThen(QByteArray()));
    } else {
        updater.MakeCopier = copierRunning(writeScript(
            m_tmp->filePath("copy-tool"),
            startupOnce(report) + "exec '" VELMOR_BIN_DIR "/external tools/ifileop copy/copy' \"$1\" \"$2\"\n"));
    }
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));

    const QJsonObject seen = QJsonDocument::fromJson(readFile(report)).object();
    QStringList before, after;
    for (const QJsonValue &entry : seen.value("before").toArray())
        before << entry.toString();
    for (const QJsonValue &entry : seen.value("after").toArray())
        after << entry.toString();
    QVERIFY2(before.contains(leftover) && before.contains(pending), qPrintable(before.join(' ')));
    QCOMPARE(before.size(), live + 2);
    QStringList running = before;
    running.removeAll(leftover);
    QCOMPARE(after, running);
    QCOMPARE(readFile(other + "/notes.txt"), QByteArray("kept by a killed run"));
    QCOMPARE(tempEntries(), QStringList{pending});
    QVERIFY(QDir(tempBase() + "/" + pending).removeRecursively());
}

void TestMemoryUpdater::interruptedUpdateFinished_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<bool>("killed");  // the program killed, else a failure
    QTest::addColumn<QString>("kind");
    QTest::newRow("killed after the format") << "format" << true << "Navngo";
    QTest::newRow("killed during the copy") << "copy" << true << "Navngo";
    QTest::newRow("killed during the copy, disk-check path") << "copy after a refused format" << true << "Navngo";
    QTest::newRow("card pulled during the copy") << "card pulled" << false << "Navngo";
    QTest::newRow("copy tool crashes midway") << "copy crashes" << false << "Navngo";
    // "package.lst" tells the version of this layout.
    QTest::newRow("carinfo card, copy tool crashes midway") << "copy crashes" << false << "carinfo";
    QTest::newRow("carinfo card, killed after the format") << "format" << true << "carinfo";
}

// An update cut short after the card was touched leaves a card that still
// reads as the release it held (the lookup offers the update again), and a
// second run finishes it with the owner's kept files on the card. The
// update's program is larger than the format keeps; the new key file comes
// under a name of its own, so a card reading it would read as the new
// release.
void TestMemoryUpdater::interruptedUpdateFinished()
{
    QFETCH(QString, cut);
    QFETCH(bool, killed);
    QFETCH(QString, kind);
    const bool carinfo = kind == "carinfo";
    Tree update{{"Navngo.exe", QByteArray(int(tooBigToKeep), 'N')},
                {"MAP/NEW.key", newKey},
                {"Map/roads.dat", QByteArray(200000, 'r')}};
    if (carinfo) {
        QVERIFY(write(m_card, installation("carinfo")) && writeFile(m_card + "/notes.txt", "notes")
                && writeFile(m_card + "/maps/big.dat", "", tooBigToKeep) && publishCard());
        update = {{"maps/big.dat", QByteArray(int(tooBigToKeep), 'N')},
                  {"CarInfo/NEW.key", keyText(QStringLiteral("20240101000000"))},
                  {"CarInfo/package.lst", "IranKovimar@1400h1+release\r\n"},
                  {"carinfo/roads.dat", QByteArray(200000, 'r')}};
    } else {
        QVERIFY(writeNavngoCard());
    }
    const QString program = carinfo ? "/maps/big.dat" : "/Navngo/Navngo.exe";
    const QString bulk = carinfo ? "/carinfo/roads.dat" : "/Navngo/Map/roads.dat";
    const QString md5 = serve("u.7z", update);
    QVERIFY(!md5.isEmpty());
    const QString url = urlFor("/u.7z");
    const QStringList temps = tempEntries();

    QString copyTool;
    if (cut == "format")
        systemProgram("format", standinFormatThen("kill -KILL $PPID"));
    if (cut.startsWith("copy"))
        copyTool = fakeCopyTool(cut == "copy crashes" ? "kill -SEGV $$" : "kill -KILL $PPID");
    if (cut == "copy after a refused format") {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", QByteArray());
    }
    const QString away = m_tmp->filePath("pulled");
    if (cut == "card pulled")
        copyTool = fakeCopyTool("mv '" + m_card.toUtf8() + "' '" + away.toUtf8() + "'\n" + cardGoesAway()
                                + "exit 1");

    if (killed) {
        QCOMPARE(runUpdateChild(url, md5, copyTool), QProcess::CrashExit);
        if (cut == "format")
            qunsetenv("windir");
        // The next start: what the killed run left goes, but the kept files
        // not yet back on the card, which come back onto it first.
        QTRY_VERIFY(cardReady());
        CleanUpAfterEarlierRuns();
        // The format's set stays, its files on the card, until an update
        // finished there; nothing else of the run is left.
        QCOMPARE(keptfiles::pendingFolders().size(), cut == "copy after a refused format" ? 0 : 1);
        QCOMPARE(tempEntries().size(), temps.size() + keptfiles::pendingFolders().size());
    } else {
        MemoryUpdater first;
        prepare(first, url, md5);
        first.MakeCopier = copierRunning(copyTool);
        QVERIFY(first.CheckParameters());
        QVERIFY(!first.Run());
        QCOMPARE(first.ErrorTitle, extractTitle);
        QVERIFY2(first.ErrorMessage.startsWith(touchedAdvice), qPrintable(first.ErrorMessage));
        // The format's set stays, its files on the card, until an update
        // finished there; nothing else of the run is left.
        QCOMPARE(keptfiles::pendingFolders().size(), cut == "copy after a refused format" ? 0 : 1);
        QCOMPARE(tempEntries().size(), temps.size() + keptfiles::pendingFolders().size());
        if (cut == "card pulled") {
            QVERIFY(QDir().rename(away, m_card));
            QVERIFY(publishCard());
        }
    }
    // The old release, its program there; the owner's small file kept.
    QCOMPARE(cardVersion(), QString("1398h2"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));

    MemoryUpdater second;
    prepare(second, url, md5);
    QVERIFY2(second.CheckParameters() && second.Run(), qPrintable(second.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QCOMPARE(readFile(m_card + program), update.first().second);
    QCOMPARE(readFile(m_card + bulk).size(), 200000);
    QCOMPARE(caseTwins(listTree(m_card)), QStringList());
    QCOMPARE(tempEntries(), temps);
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::putBackCutShort_data()
{
    QTest::addColumn<QString>("cut");  // the file whose writing is cut
    // Copied last, once every folder is back.
    QTest::newRow("an owner's file") << "/owner.dat";
    // Copied first: nothing else is back yet.
    QTest::newRow("a file of the installation") << "/Navngo/Map/roads.dat";
    // A folder of the owner's after the installation's.
    QTest::newRow("a file in a later folder") << "/photos2/owner.dat";
}

// The start after a killed update puts the kept files back, and is itself
// cut inside a file (a write past the file-size limit kills it); the next
// update finishes the put-back, then the update: every kept file whole on
// the card, nothing pending, no leftover of the cut writing.
void TestMemoryUpdater::putBackCutShort()
{
    QFETCH(QString, cut);
    const qint64 limit = 1 << 20;
    // Every kept file below the limit but the one whose writing is cut.
    QVERIFY(write(m_card, installation("Navngo")) && writeFile(m_card + "/Navngo/Navngo.exe", "MZ")
            && writeFile(m_card + "/notes.txt", "notes") && writeFile(m_card + "/extra/big.bin", "", tooBigToKeep)
            && writeFile(m_card + "/photos2/small.txt", "small") && writeFile(m_card + "/zz/later.txt", "later")
            && writeFile(m_card + cut, QByteArray(int(2 * limit), 'o')) && publishCard());
    const QStringList ownerFiles{"/notes.txt", "/photos2/small.txt", "/zz/later.txt", cut};
    QHash<QString, QByteArray> before;
    for (const QString &file : ownerFiles)
        before.insert(file, readFile(m_card + file));
    const QString md5 = serve("u.7z", navngoUpdate());
    const QString url = urlFor("/u.7z");
    const QStringList temps = tempEntries();

    systemProgram("format", standinFormatThen("kill -KILL $PPID"));
    QCOMPARE(runUpdateChild(url, md5, QString()), QProcess::CrashExit);
    qunsetenv("windir");
    QTRY_VERIFY(cardReady());
    QCOMPARE(keptfiles::pendingFolders().size(), 1);

    QProcess start;
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(QCoreApplication::applicationFilePath(), {"--put-back-child", QString::number(limit)});
    QVERIFY(start.waitForFinished(60000));
    QCOMPARE(start.exitStatus(), QProcess::CrashExit);
    // Cut inside that file: not under its name, its hidden copy not whole.
    QVERIFY(!QFileInfo::exists(m_card + cut));
    QStringList partial;
    for (const QFileInfo &file : QFileInfo(m_card + cut).dir().entryInfoList({".velmor-part-*"}, QDir::Files | QDir::Hidden))
        partial << QString::number(file.size());
    QVERIFY2(partial.contains(QString::number(limit)), qPrintable(partial.join(' ')));

    MemoryUpdater second;
    prepare(second, url, md5);
    QVERIFY2(second.CheckParameters() && second.Run(), qPrintable(second.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    for (const QString &file : ownerFiles)
        QVERIFY2(readFile(m_card + file) == before.value(file), qPrintable(file));
    QCOMPARE(readFile(m_card + "/Navngo/Map/CARD01.key").isEmpty(), false);
    QVERIFY(second.KeptFilesNotBack.isEmpty());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    QCOMPARE(listTree(m_card).filter(".velmor-part-"), QStringList());
    // What the killed update left goes at a start.
    CleanUpAfterEarlierRuns();
    QCOMPARE(tempEntries(), temps);
}

void TestMemoryUpdater::releaseFilesLeftToTheCopy_data()
{
    QTest::addColumn<QString>("cut");  // how the copy ends: "" it copies
    QTest::newRow("the update finishes") << "";
    QTest::newRow("the program killed as the copy starts") << "killed at its start";
    QTest::newRow("the program killed once the release is copied") << "killed after the release";
    QTest::newRow("the copy fails") << "fails";
}

// The put-back after the update's own format leaves the kept files that
// the copy writes over (the older release's small files) to the copy, but
// puts back what the recognition reads and the owner's files: each is
// written once. A run cut short between the format and the copy's end
// leaves a card that reads as the release it held and the set pending; the
// next put-back brings every kept file back byte for byte (but what the cut
// copy wrote since), and the next update finishes.
void TestMemoryUpdater::releaseFilesLeftToTheCopy()
{
    QFETCH(QString, cut);
    const Tree kept = installation("Navngo")
                      << qMakePair(QStringLiteral("Navngo/Map/roads.dat"), QByteArray("old roads"))
                      << qMakePair(QStringLiteral("Navngo/Content/poi/a.poi"), QByteArray("old poi"))
                      << qMakePair(QStringLiteral("notes.txt"), QByteArray("notes"));
    QVERIFY(write(m_card, kept) && writeFile(m_card + "/Navngo/Sound/old.wav", "not kept") && publishCard());
    const Tree update{{"Navngo.exe", "MZ new"},
                      {"MAP/NEW.key", newKey},
                      {"Map/roads.dat", "new roads"},
                      {"Content/poi/a.poi", "new poi"}};
    const QString md5 = serve("u.7z", update);
    QVERIFY(!md5.isEmpty());
    const QString url = urlFor("/u.7z");
    const QStringList temps = tempEntries();

    // The card as the copy finds it, then the copy as the row has it.
    const QString beforeCopy = m_tmp->filePath("before-copy");
    QByteArray copy = "[ -e '" + beforeCopy.toUtf8() + "' ] || cp -r '" + m_card.toUtf8() + "' '"
                      + beforeCopy.toUtf8() + "'\n";
    const QByteArray realCopy = "'" VELMOR_BIN_DIR "/external tools/ifileop copy/copy' \"$1\" \"$2\"";
    if (cut.isEmpty())
        copy += "exec " + realCopy + "\n";
    else if (cut == "killed at its start")
        copy += "kill -KILL $PPID\nexit 1\n";
    else if (cut == "killed after the release")
        copy += realCopy + "\nkill -KILL $PPID\nexit 1\n";
    else
        copy += "exit 1\n";
    const QString copyTool = writeScript(m_tmp->filePath("copy-tool"), copy);
    QVERIFY(!copyTool.isEmpty());

    MemoryUpdater first;
    if (cut.startsWith("killed")) {
        QCOMPARE(runUpdateChild(url, md5, copyTool), QProcess::CrashExit);
        QTRY_VERIFY(cardReady());
    } else {
        prepare(first, url, md5);
        first.MakeCopier = copierRunning(copyTool);
        QVERIFY(first.CheckParameters());
        QCOMPARE(first.Run(), cut.isEmpty());
    }
    // Formatted; back before the copy: what the recognition reads and the
    // owner's file, not the release's files that the copy writes.
    QVERIFY(!QFileInfo::exists(beforeCopy + "/Navngo/Sound/old.wav"));
    QCOMPARE(differences(beforeCopy, Tree{kept.at(0), kept.at(1), kept.at(4)}), QStringList());
    QVERIFY(!QFileInfo::exists(beforeCopy + "/Navngo/Map/roads.dat"));
    QVERIFY(!QFileInfo::exists(beforeCopy + "/Navngo/Content/poi/a.poi"));
    if (cut.isEmpty()) {
        QVERIFY2(first.KeptFilesNotBack.isEmpty(), qPrintable(first.KeptFilesNotBack.join(' ')));
        QCOMPARE(cardVersion(), QString("1400h1"));
        QCOMPARE(readFile(m_card + "/Navngo/Map/roads.dat"), QByteArray("new roads"));
        QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
        QVERIFY(keptfiles::pendingFolders().isEmpty());
        QCOMPARE(tempEntries(), temps);
        return;
    }
    // Cut short: the card reads as the release it held, the set stays.
    QCOMPARE(cardVersion(), QString("1398h2"));
    QCOMPARE(keptfiles::pendingFolders().size(), 1);
    if (cut.startsWith("killed"))
        CleanUpAfterEarlierRuns();

    // Every kept file is back before the next format, byte for byte, but
    // what the cut copy wrote since.
    const QString beforeFormat = m_tmp->filePath("before-format");
    systemProgram("format", "cp -r '" + m_card.toUtf8() + "' '" + beforeFormat.toUtf8() + "'\n"
                                + standinFormatThen(QByteArray()));
    Tree expected = kept;
    if (cut == "killed after the release") {
        expected = Tree{kept.at(0), kept.at(4), {"Navngo/Navngo.exe", "MZ new"}, {"Navngo/Map/roads.dat", "new roads"},
                        {"Navngo/Content/poi/a.poi", "new poi"}};
    }
    MemoryUpdater second;
    prepare(second, url, md5);
    QVERIFY2(second.CheckParameters() && second.Run(), qPrintable(second.ErrorDetail));
    QCOMPARE(differences(beforeFormat, expected), QStringList());
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QCOMPARE(readFile(m_card + "/Navngo/Map/roads.dat"), QByteArray("new roads"));
    QCOMPARE(readFile(m_card + "/Navngo/Navngo.exe"), QByteArray("MZ new"));
    QVERIFY(second.KeptFilesNotBack.isEmpty());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    QCOMPARE(listTree(m_card).filter(".velmor-part-"), QStringList());
}

void TestMemoryUpdater::setWhoseFormatDidNotEnd_data()
{
    QTest::addColumn<QString>("medium");  // the card's now; the set was kept from "m1"
    QTest::addColumn<QString>("uuid");    // the card's now; the set knows 1111-1111
    QTest::addColumn<QString>("run");     // "": the stand-in's format; "refused": it refuses; "fails": no
                                          // archive; "wiped": the card's image wiped
    QTest::addColumn<bool>("updates");    // the update goes on and succeeds
    QTest::addColumn<bool>("stays");      // the set stays, named
    QTest::newRow("its card in its slot, its identity as kept") << "m1" << "1111-1111" << "" << true << false;
    // A simulated card (a folder) shows its own file system by being read:
    // where the format does nothing, the update goes on as after a refusal,
    // and its end proves the card.
    QTest::newRow("its card in its slot, the format refuses") << "m1" << "1111-1111" << "refused" << true << false;
    // A kept file written again since is the owner's: it stays, and the set
    // ends all the same.
    QTest::newRow("its card in its slot, a kept file changed since, the format refuses")
        << "m1" << "1111-1111" << "refused, changed" << true << false;
    // Its device shows no file system (its signatures wiped), though its
    // files read as before: nothing can be done in that slot.
    QTest::newRow("its card in its slot, wiped and still read") << "m1" << "1111-1111" << "wiped" << false << true;
    QTest::newRow("its card in its slot, the update fails") << "m1" << "1111-1111" << "fails" << false << true;
    QTest::newRow("a copy of the card in another reader") << "m2" << "1111-1111" << "" << true << false;
    // Its own card in no slot: the card its identity tells is its card.
    QTest::newRow("a copy of the card in another reader, the format refuses")
        << "m2" << "1111-1111" << "refused" << true << false;
    QTest::newRow("a copy of the card in another reader, the update fails")
        << "m2" << "1111-1111" << "fails" << false << true;
    QTest::newRow("its card in its slot, a file system made since") << "m1" << "3333-3333" << "" << true << false;
}

// A set whose format did not end (the run killed, the format failed after
// it may have wiped the card) and a card that holds every kept file: the
// put-back writes nothing, and the card in its slot may be one whose
// signatures were wiped, which mounts and reads as before. The update goes
// on to its own format, which keeps the files again and gives the card a
// file system of its own: the set then goes, its files written onto its
// card. Where the format does nothing, nothing proves the card's file
// system: the update stops before the copy and tells the owner the way
// out. A card elsewhere with the set's identity may be the card or a copy
// of it: its own update goes on, and once it finished on the card this run
// formatted, holding every file of the set, the set ends and its archive
// stays. A file system made since the files were kept is the card's own:
// the set goes.
void TestMemoryUpdater::setWhoseFormatDidNotEnd()
{
    QFETCH(QString, medium);
    QFETCH(QString, uuid);
    QFETCH(QString, run);
    QFETCH(bool, updates);
    QFETCH(bool, stays);
    QVERIFY(writeNavngoCard());
    QVERIFY(publishCard({{"medium", "m1"}, {"uuid", "1111-1111"}, {"size", 4000000000.0}}));
    const QString archive = m_data + "/licensebackup/cut.7z";
    QVERIFY(writeFile(archive, "the set's archive"));
    const QString folder = pendingSet("cut", archive, run.endsWith("changed") ? "older notes" : "notes");
    QVERIFY(!folder.isEmpty());
    QJsonObject now{{"medium", medium}, {"uuid", uuid}, {"size", 4000000000.0}};
    if (run == "wiped") {
        const QString image = m_tmp->filePath("card.img");
        QString failed = cardtree::makeFatImage(image, 34 * 1024, {"-F", "32", "-i", "11111111"});
        if (failed.isEmpty())
            failed = cardtree::wipeImage(image);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        now.insert("device", image);
        systemProgram("format", "echo formatted >> '" + QFile::encodeName(m_tmp->filePath("format.log")) + "'; exit 1");
    }
    QVERIFY(publishCard(now));
    const QStringList before = listTree(m_card);
    if (run.startsWith("refused")) {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", QByteArray());
    }
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor(run == "fails" ? "/missing.7z" : "/u.7z"), md5);
    QCOMPARE(updater.CheckParameters() && updater.Run(), updates);
    QCOMPARE(updater.KeptFilesNotBack, stays ? QStringList{archive} : QStringList());
    QCOMPARE(cardVersion(), QString(updates ? "1400h1" : "1398h2"));
    if (!updates) {
        QVERIFY2(updater.ErrorMessage.endsWith(MemoryUpdater::KeptFilesLine(archive)),
                 qPrintable(updater.ErrorMessage));
        // Never a restore alone: the owner takes the card out of the slot.
        const bool wayOut = run == "wiped";
        QCOMPARE(updater.ErrorMessage.contains(UnprovenCardMessage()), wayOut);
        if (wayOut)
            QVERIFY2(updater.ErrorDetail.contains("nothing proves the file system of the card"),
                     qPrintable(updater.ErrorDetail));
    }
    if (run == "wiped") {
        // Stopped at its first step: no format ran, the card as it was.
        QVERIFY(!QFileInfo::exists(m_tmp->filePath("format.log")));
        QCOMPARE(listTree(m_card), before);
    }
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QCOMPARE(keptfiles::pendingFolders().size(), stays ? 1 : 0);
    // A set that ends keeps its archive.
    QCOMPARE(readFile(archive), QByteArray("the set's archive"));
    QDir(folder).removeRecursively();
}

void TestMemoryUpdater::keptFilesOfAnotherCard_data()
{
    QTest::addColumn<bool>("thisCard");  // the set was kept from this card, else from another one
    QTest::addColumn<bool>("updates");   // the update itself succeeds
    QTest::newRow("this card's, the update succeeds") << true << true;
    QTest::newRow("this card's, the update fails") << true << false;
    QTest::newRow("another card's, the update succeeds") << false << true;
    QTest::newRow("another card's, the update fails") << false << false;
}

// A set of this card whose kept file the card holds otherwise: the file
// was written there since, and stays; the set ends once an update finished
// on the card, and is named where it fails. Another card's set (another
// medium, another size) is neither written, nor named, nor ended.
void TestMemoryUpdater::keptFilesOfAnotherCard()
{
    QFETCH(bool, thisCard);
    QFETCH(bool, updates);
    QVERIFY(writeNavngoCard());
    const QString folder = tempBase() + "/" + Utility::TempFolderPrefix() + "othercard";
    const QString archive = m_data + "/licensebackup/other.7z";
    QVERIFY(writeFile(keptfiles::filesFolder(folder) + "/notes.txt", "older notes"));
    platform::Volume kept = *platform::volumeAtRoot(m_card);
    if (!thisCard) {
        kept.medium = "another";
        kept.size = 123456789;
    }
    QVERIFY(keptfiles::markPending(folder, kept, archive));
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor(updates ? "/u.7z" : "/missing.7z"), md5);
    QVERIFY(publishCard({{"size", 4000000000.0}}));
    QCOMPARE(updater.CheckParameters() && updater.Run(), updates);
    const bool named = thisCard && !updates;
    QCOMPARE(updater.KeptFilesNotBack, named ? QStringList{archive} : QStringList());
    if (updates) {
        QCOMPARE(cardVersion(), QString("1400h1"));
    } else {
        QCOMPARE(updater.ErrorMessage.endsWith(MemoryUpdater::KeptFilesLine(archive)), named);
    }
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
    QCOMPARE(pending.size(), thisCard && updates ? 0 : 1);
    if (!pending.isEmpty())
        QCOMPARE(pending.first().archive, archive);
    QDir(folder).removeRecursively();
}

// The key files held back for the last copy are gone by then (another copy
// removed the folder): the update fails as one that touched the card, and
// the card still reads as the release it held.
void TestMemoryUpdater::wipedCardNeverDone_data()
{
    QTest::addColumn<QString>("setup");
    // A copy of the card (its serial, its size, every file) in another
    // reader while the wiped card is in its slot: its update does not end
    // the set.
    QTest::newRow("a copy updated first") << "copy";
    // The wiped card lacks a kept file (the owner moved it away): neither
    // the start nor the update writes onto it.
    QTest::newRow("a kept file gone from it") << "lacking";
}

// A format wiped the card's signatures, then failed; the card still reads as
// before. Whatever else stands in the readers, nothing is written onto that
// card and no update of it is reported done: it stops at its first step
// with the way out of the slot, the set named.
void TestMemoryUpdater::wipedCardNeverDone()
{
    QFETCH(QString, setup);
    QVERIFY(writeNavngoCard());
    const QString image = m_tmp->filePath("card.img");
    QString failed = cardtree::makeFatImage(image, 34 * 1024, {"-F", "32", "-i", "11111111"});
    if (failed.isEmpty())
        failed = cardtree::wipeImage(image);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QJsonObject wiped{{"root", m_card}, {"label", "NAVI"}, {"medium", "m1"}, {"uuid", "1111-1111"},
                            {"size", 4000000000.0}, {"device", image}};
    QVERIFY(writeCardTable({wiped}));
    const QString archive = m_data + "/licensebackup/wiped.7z";
    const QString folder = pendingSet("wiped", archive, "notes");
    QVERIFY(!folder.isEmpty());
    const QString copy = m_tmp->filePath("copy");
    QVERIFY(QDir().mkpath(copy));
    for (const QString &entry : listTree(m_card)) {
        if (!entry.endsWith('/'))
            continue;
        QVERIFY(QDir().mkpath(copy + "/" + entry));
    }
    QVERIFY(QProcess::execute("cp", {"-a", m_card + "/.", copy}) == 0);
    if (setup == "copy") {
        QVERIFY(writeCardTable({wiped, QJsonObject{{"root", copy}, {"label", "NAVI"}, {"medium", "m2"},
                                                   {"uuid", "1111-1111"}, {"size", 4000000000.0}}}));
        const QString md5 = serve("u.7z", navngoUpdate());
        MemoryUpdater ofCopy;
        prepare(ofCopy, urlFor("/u.7z"), md5);
        ofCopy.VelmorRootDir = copy + "/";
        QVERIFY2(ofCopy.CheckParameters() && ofCopy.Run(), qPrintable(ofCopy.ErrorDetail));
        QVERIFY(keptfiles::isPending(folder));
        QVERIFY(ofCopy.KeptFilesNotBack.contains(archive));
    } else {
        QVERIFY(QFile::remove(m_card + "/notes.txt"));
        CleanUpAfterEarlierRuns();
        QVERIFY(!QFileInfo::exists(m_card + "/notes.txt"));
    }
    const QStringList before = listTree(m_card);
    systemProgram("format", "echo formatted >> '" + QFile::encodeName(m_tmp->filePath("format.log")) + "'; exit 1");
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY(!(updater.CheckParameters() && updater.Run()));
    QCOMPARE(updater.ErrorTitle, prepareTitle);
    QVERIFY2(updater.ErrorMessage.startsWith(UnprovenCardMessage()), qPrintable(updater.ErrorMessage));
    QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(archive)), qPrintable(updater.ErrorMessage));
    QVERIFY(!QFileInfo::exists(m_tmp->filePath("format.log")));
    QCOMPARE(listTree(m_card), before);
    QVERIFY(keptfiles::isPending(folder));
    QDir(folder).removeRecursively();
}

// The way the result tells, followed: the card wiped by a format that
// failed is taken out and put in (another medium), does not appear, and is
// given a new file system by the disk tool (a new identity, empty). Its
// update fails, the card being empty, and says that the named archive
// holds the card's files, its key files among them, and that the restore
// puts them on this card. The owner restores it: the set ends; the update
// then finishes with the owner's files, and no result names the set.
void TestMemoryUpdater::wayOutEndsInAFinishedUpdate()
{
    // The format erases the card, then the program is killed: the set
    // stays with its archive.
    QString url, md5;
    updateKilledByFormat(standinFormatThen("kill -KILL $PPID"), &url, &md5);
    QString archive;
    {
        const QList<keptfiles::Pending> sets = keptfiles::pendingFolders();
        QCOMPARE(sets.size(), 1);
        archive = sets.first().archive;
    }
    QVERIFY(QFileInfo(archive).isFile());
    // Out and in, then the disk tool.
    QVERIFY(QDir(m_card).removeRecursively() && QDir().mkpath(m_card));
    QVERIFY(publishCard({{"medium", "m3"}, {"uuid", "5555-5555"}, {"size", 4000000000.0}}));

    MemoryUpdater first;
    prepare(first, url, md5);
    QVERIFY(!(first.CheckParameters() && first.Run()));
    QVERIFY2(first.ErrorMessage.contains(KeptFilesRestoreLine(archive)), qPrintable(first.ErrorMessage));
    QCOMPARE(first.KeptFilesNotBack, QStringList{archive});

    ArchiveFileRestoreCreator restore;
    restore.PathToRestore = m_card + "/";
    restore.PathToRestoreFile = archive;
    QVERIFY2(restore.CheckParameters() && restore.Run(), qPrintable(restore.ErrorDetail));
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    QCOMPARE(cardVersion(), QString("1398h2"));

    MemoryUpdater second;
    prepare(second, url, md5);
    QVERIFY2(second.CheckParameters() && second.Run(), qPrintable(second.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QVERIFY(second.KeptFilesNotBack.isEmpty());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    // The archive stays where it was.
    QVERIFY(QFileInfo(archive).isFile());
}

void TestMemoryUpdater::setEndsWithTheOwnersNewerFile_data()
{
    QTest::addColumn<QString>("medium");  // the card's at the next update; it was kept from "m1"
    QTest::newRow("in its slot") << "m1";
    QTest::newRow("put in again") << "m2";
}

// A run cut between the keep and the format; the car then writes one of the
// small kept files again (its settings). The next update finishes with the
// newer file on the card, and the set ends: every kept path is on the card.
void TestMemoryUpdater::setEndsWithTheOwnersNewerFile()
{
    QFETCH(QString, medium);
    QString url, md5;
    updateKilledByFormat("kill -KILL $PPID", &url, &md5);
    QCOMPARE(keptfiles::pendingFolders().size(), 1);
    QVERIFY(writeFile(m_card + "/notes.txt", "the car's newer settings"));
    QVERIFY(publishCard({{"medium", medium}, {"uuid", "1111-1111"}, {"size", 4000000000.0}}));

    MemoryUpdater updater;
    prepare(updater, url, md5);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("the car's newer settings"));
    QVERIFY(updater.KeptFilesNotBack.isEmpty());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

// The card put in again (another medium, its identity); the update that
// would end its set fails after its format, which gave the card a new
// identity. The card put in again once more: the next update still tells
// the set, by the new identity, and ends it.
void TestMemoryUpdater::setFollowsItsCardThroughAFormat()
{
    // Cut before the format touched the card.
    QString url, md5;
    updateKilledByFormat("kill -KILL $PPID", &url, &md5);
    QJsonObject entry = readCardTable().at(0).toObject();
    entry.insert("medium", "m2");
    entry.remove("notReadyUntil");
    QVERIFY(writeCardTable({entry}));

    MemoryUpdater first;
    prepare(first, url, md5);
    first.MakeCopier = copierRunning(fakeCopyTool("exit 1"));
    QVERIFY(!(first.CheckParameters() && first.Run()));
    QCOMPARE(first.ErrorTitle, extractTitle);
    {
        // Their holds go with the list.
        const QList<keptfiles::Pending> sets = keptfiles::pendingFolders();
        QCOMPARE(sets.size(), 1);
        const QString renewed = readCardTable().at(0).toObject().value("uuid").toString();
        QVERIFY(renewed != entry.value("uuid").toString());
        QCOMPARE(sets.first().formatUuid, renewed);
    }

    entry = readCardTable().at(0).toObject();
    entry.insert("medium", "m3");
    entry.remove("notReadyUntil");
    QVERIFY(writeCardTable({entry}));
    MemoryUpdater second;
    prepare(second, url, md5);
    QVERIFY2(second.CheckParameters() && second.Run(), qPrintable(second.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QVERIFY(second.KeptFilesNotBack.isEmpty());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::exfatCardMadeFat32_data()
{
    QTest::addColumn<QByteArray>("format");  // the format program's body; empty: the stand-in
    QTest::addColumn<bool>("updates");
    QTest::newRow("the format makes it FAT32") << QByteArray() << true;
    // The format refuses (the card untouched): the disk check goes on, and
    // the card, still exFAT, gets no copy.
    QTest::newRow("the format refuses") << QByteArray("exit 3") << false;
}

// A card that shows exFAT, as a new card comes from the shop: the first
// step says so by name, and that the update's format makes it FAT32. The
// stand-in's format gives the card's image a FAT file system, as a real
// format gives the device: the update finishes on a card that shows FAT,
// the owner's kept files on it. Where the format refuses, the update is
// never reported done, and its result names exFAT and the way forward.
void TestMemoryUpdater::exfatCardMadeFat32()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, updates);
    QVERIFY(writeNavngoCard());
    const QString image = m_tmp->filePath("card.img");
    const QString made = cardtree::makeExfatImage(image, 34 * 1024);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const cardtree::Probed shop = cardtree::probeImage(image);
    QCOMPARE(shop.type, QString("exfat"));
    QVERIFY(publishCard({{"medium", "m1"}, {"uuid", shop.uuid}, {"size", 4000000000.0}, {"device", image}}));
    const platform::ShownFileSystem before = platform::shownFileSystem(*platform::volumeAtRoot(m_card));
    QVERIFY(!before.shown);
    QCOMPARE(before.type, QString("exfat"));
    const QString told = NotShownMessage(before, NotShownFor::UpdateStart);
    QVERIFY2(told.contains("exFAT") && told.contains("FAT32"), qPrintable(told));
    if (!format.isEmpty()) {
        systemProgram("format", format);
        systemProgram("chkdsk", QByteArray());
    }
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QSignalSpy statuses(&updater, &BaseAsyncWorker::StatusChanged);
    const bool done = updater.CheckParameters() && updater.Run();
    QVERIFY2(done == updates, qPrintable(updater.ErrorDetail));
    // Said at the first step, before the download.
    QStringList said;
    for (const auto &args : statuses)
        said << args.at(0).toString();
    QVERIFY2(said.contains(told) && said.indexOf(told) < said.indexOf(downloadStatus), qPrintable(said.join('\n')));

    const platform::ShownFileSystem after = platform::shownFileSystem(*platform::volumeAtRoot(m_card));
    const cardtree::Probed probed = cardtree::probeImage(image);
    if (updates) {
        QVERIFY2(after.shown, qPrintable(after.why));
        QCOMPARE(probed.type, QString("vfat"));
        // The image's boot sector and the card table name the identity the
        // format gave.
        const QString uuid = readCardTable().at(0).toObject().value("uuid").toString();
        QVERIFY(uuid != shop.uuid);
        QCOMPARE(probed.uuid, uuid);
        QCOMPARE(after.uuid, uuid);
        QCOMPARE(QFileInfo(image).size(), qint64(34 * 1024 * 1024));
        QCOMPARE(cardVersion(), QString("1400h1"));
        QVERIFY(updater.KeptFilesNotBack.isEmpty());
    } else {
        QCOMPARE(probed.type, QString("exfat"));
        QCOMPARE(after.type, QString("exfat"));
        QCOMPARE(updater.ErrorTitle, prepareTitle);
        QVERIFY2(updater.ErrorMessage.startsWith(NotShownMessage(after, NotShownFor::UpdateEnd)),
                 qPrintable(updater.ErrorMessage));
        QVERIFY2(updater.ErrorDetail.contains("exFAT, not FAT"), qPrintable(updater.ErrorDetail));
        QVERIFY2(updater.ErrorDetail.contains(" before the copy"), qPrintable(updater.ErrorDetail));
        QCOMPARE(cardVersion(), QString("1398h2"));
    }
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::noMediumNoFormat_data()
{
    // What the format would do, were it run: each left the card told by its
    // identity and size alone, or by nothing.
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("it erases, then fails") << QByteArray("rm -rf \"$1\"/*; exit 1");
    QTest::newRow("a line after its completion line")
        << QByteArray("echo \"Quick format of $1 complete, file system FAT32, label \\\"NAVI\\\", volume id "
                      "2222-2222\"; echo 'QObject: a warning'");
    QTest::newRow("it does nothing") << QByteArray("exit 1");
}

// A card whose medium cannot be read cannot be told from a copy of it once
// its identity is gone: it is not formatted, and the update copies over it.
void TestMemoryUpdater::noMediumNoFormat()
{
    QFETCH(QByteArray, format);
    QVERIFY(writeNavngoCard());
    QVERIFY(writeFile(m_card + "/Photo/IMG_0001.JPG", "a photo"));
    QVERIFY(publishCard({{"medium", ""}, {"uuid", "1111-1111"}, {"size", 4000000000.0}}));
    systemProgram("format", "echo formatted >> '" + QFile::encodeName(m_tmp->filePath("format.log")) + "'\n" + format);
    systemProgram("chkdsk", QByteArray());
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QVERIFY(!QFileInfo::exists(m_tmp->filePath("format.log")));
    QCOMPARE(readFile(m_card + "/Photo/IMG_0001.JPG"), QByteArray("a photo"));
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

// A format that fails before erasing on every run, and an update that then
// fails all the same: however often, at most one set stays pending; the
// update that finishes ends it.
void TestMemoryUpdater::persistentFormatFailure()
{
    QVERIFY(writeNavngoCard());
    systemProgram("format", "echo 'Cannot lock the drive. The volume is still in use.'; exit 1");
    systemProgram("chkdsk", QByteArray());
    const QString md5 = serve("u.7z", navngoUpdate());
    for (int run = 0; run < 3; ++run) {
        MemoryUpdater updater;
        prepare(updater, urlFor("/u.7z"), md5);
        updater.MakeCopier = copierRunning(fakeCopyTool("exit 1"));
        QVERIFY(!(updater.CheckParameters() && updater.Run()));
        QCOMPARE(updater.ErrorTitle, extractTitle);
        const QList<keptfiles::Pending> sets = keptfiles::pendingFolders();
        QCOMPARE(sets.size(), 1);
        QVERIFY2(updater.ErrorMessage.contains(MemoryUpdater::KeptFilesLine(sets.first().archive)),
                 qPrintable(updater.ErrorMessage));
    }
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY2(updater.CheckParameters() && updater.Run(), qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::heldBackFilesGone()
{
    QVERIFY(writeNavngoCard());
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    // The status before the copy (the one before the unpacking finds no
    // held-back files yet).
    bool removed = false;
    connect(&updater, &BaseAsyncWorker::StatusChanged, this, [&](const QString &status) {
        if (status != updateStatus || removed)
            return;
        for (const QString &entry : tempEntries()) {
            const QString path = tempBase() + "/" + entry;
            if (QFileInfo::exists(path + "/MAP/NEW.key"))
                removed = QDir(path).removeRecursively();
        }
    });
    QVERIFY(updater.CheckParameters());
    QVERIFY(!updater.Run());
    QVERIFY(removed);
    QCOMPARE(updater.ErrorTitle, extractTitle);
    QVERIFY2(updater.ErrorMessage.startsWith(touchedAdvice), qPrintable(updater.ErrorMessage));
    QVERIFY2(updater.ErrorDetail.endsWith(" is gone"), qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1398h2"));
}

void TestMemoryUpdater::nearlyFullCard_data()
{
    QTest::addColumn<QString>("end");      // how the format ends: "fails", "killed"
    QTest::addColumn<bool>("halfErased");  // it erased half of the kept files first
    // The format's own put-back follows.
    QTest::newRow("the format fails before erasing") << "fails" << false;
    QTest::newRow("half erased, then the format fails") << "fails" << true;
    // The start's put-back follows.
    QTest::newRow("killed before erasing") << "killed" << false;
    QTest::newRow("half erased, then killed") << "killed" << true;
}

// A navigation card is usually nearly full: here a card of 8 MiB with 1 MiB
// free, 4 MiB of it the owner's files that the format keeps. A format that
// ends before it has erased them all (failing, or the program killed)
// leaves a put-back that needs room only for what is missing: what the card
// still holds is not written again (the same file, changed at the same
// time), the missing files come back whole, and the update goes on: a
// simulated card (a folder) shows its own file system by being read, and
// the set stays until the update finished on the card.
void TestMemoryUpdater::nearlyFullCard()
{
    if (!smallvolume::available().isEmpty())
        QSKIP("no small volume can be mounted here: " + smallvolume::available());
    QFETCH(QString, end);
    QFETCH(bool, halfErased);
    QByteArray why;
    QVERIFY2(smallvolume::mount(m_card, 8 << 20, &why), why.constData());
    m_mounted = true;
    const QStringList owners{"/a.dat", "/docs/b.dat", "/Navngo/c.dat", "/zz/d.dat"};
    const QStringList erased = halfErased ? owners.mid(0, 2) : QStringList();
    QVERIFY(write(m_card, installation("Navngo")) && writeFile(m_card + "/Navngo/Navngo.exe", "MZ"));
    for (int i = 0; i < owners.size(); ++i)
        QVERIFY(writeFile(m_card + owners.at(i), QByteArray(1 << 20, char('a' + i))));
    // The rest is map data that the format does not keep, all but 1 MiB.
    const auto freeBytes = [this] {
        struct statvfs fs {};
        return ::statvfs(QFile::encodeName(m_card).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
                                                                         : qint64(-1);
    };
    QVERIFY(writeFile(m_card + "/Sound/fill.wav", QByteArray(int(freeBytes() - (1 << 20)), 'm')));
    QVERIFY(freeBytes() <= 1 << 20);
    QVERIFY(publishCard());
    // A file written again is another file, or one changed later.
    const auto written = [this](const QString &file) {
        struct stat info {};
        if (::stat(QFile::encodeName(m_card + file).constData(), &info) != 0)
            return QString();
        return QStringLiteral("%1 %2.%3").arg(info.st_ino).arg(info.st_ctim.tv_sec).arg(info.st_ctim.tv_nsec);
    };
    QHash<QString, QByteArray> content;
    QHash<QString, QString> writtenBefore;
    for (const QString &file : owners) {
        content.insert(file, readFile(m_card + file));
        writtenBefore.insert(file, written(file));
    }
    // sets: the kept sets left then (one stays until an update finished).
    const auto checkPutBack = [&](int sets) {
        for (const QString &file : owners) {
            QVERIFY2(readFile(m_card + file) == content.value(file), qPrintable(file));
            QVERIFY2((written(file) == writtenBefore.value(file)) == !erased.contains(file), qPrintable(file));
        }
        QCOMPARE(listTree(m_card).filter(".velmor-part-"), QStringList());
        QCOMPARE(keptfiles::pendingFolders().size(), sets);
    };

    QByteArray erase;
    for (const QString &file : erased)
        erase += "rm -f '" + QFile::encodeName(m_card + file) + "'\n";
    systemProgram("format", erase + (end == "fails" ? "exit 1\n" : "kill -KILL $PPID\n"));
    systemProgram("chkdsk", QByteArray());
    const QString md5 = serve("u.7z", navngoUpdate());
    const QString url = urlFor("/u.7z");
    if (end == "killed") {
        QCOMPARE(runUpdateChild(url, md5, QString()), QProcess::CrashExit);
        qunsetenv("windir");
        CleanUpAfterEarlierRuns();
        checkPutBack(1);
    }
    MemoryUpdater updater;
    prepare(updater, url, md5);
    const bool ok = updater.CheckParameters() && updater.Run();
    if (end == "fails")
        checkPutBack(0);
    for (const QString &file : owners)
        QVERIFY2(readFile(m_card + file) == content.value(file), qPrintable(file));
    QVERIFY2(ok, qPrintable(updater.ErrorDetail));
    QVERIFY(updater.KeptFilesNotBack.isEmpty());
    for (const QString &file : owners)
        QVERIFY2(readFile(m_card + file) == content.value(file), qPrintable(file));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QVERIFY(keptfiles::pendingFolders().isEmpty());
}

void TestMemoryUpdater::keptFilesInUse_data()
{
    QTest::addColumn<bool>("folderLocks");  // the cache's file system keeps them
    QTest::newRow("held by its folder's lock") << true;
    QTest::newRow("held through the runtime folder") << false;
}

// Another running copy holds kept files of this card (it is formatting the
// card or putting them back right now): the update fails at once with the
// card untouched and names their archive.
void TestMemoryUpdater::keptFilesInUse()
{
    QFETCH(bool, folderLocks);
    QVERIFY(writeNavngoCard());
    const QString archive = m_data + "/licensebackup/busy.7z";
    const QString folder = pendingSet("busy", archive, "notes");
    QVERIFY(!folder.isEmpty());
    const std::unique_ptr<QProcess> other = holdInChild(folder, !folderLocks);
    QVERIFY(other);
    if (!folderLocks)
        platform::FolderHold::refuseLocks(ENOLCK);
    const QString md5 = serve("u.7z", navngoUpdate());
    const QByteArray before = treeDigest(m_card);
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    const bool ok = updater.CheckParameters() && updater.Run();
    endChild(other.get());
    QVERIFY(!ok);
    QCOMPARE(updater.ErrorTitle, prepareTitle);
    QCOMPARE(updater.ErrorMessage, MemoryUpdater::KeptFilesLine(archive));
    QVERIFY2(updater.ErrorDetail.contains("in use by another running copy"), qPrintable(updater.ErrorDetail));
    QCOMPARE(updater.KeptFilesNotBack, QStringList{archive});
    QCOMPARE(treeDigest(m_card), before);
    QVERIFY(fileRequests().isEmpty());
    QVERIFY(keptfiles::isPending(folder));
}

void TestMemoryUpdater::withoutFolderLocks_data()
{
    QTest::addColumn<int>("lockFileError");  // the runtime folder's lock file fails so
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<bool>("tidied");        // what ended runs left is put back and removed
    QTest::newRow("held through the runtime folder") << 0 << true << true;
    // As before folders were held.
    QTest::newRow("no hold of any kind") << 0 << false << true;
    QTest::newRow("no hold can be made") << EMFILE << true << false;
}

// The cache's file system keeps no locks. A start still puts the kept files
// of a format cut short back onto their card and removes what a killed run
// left, and leaves alone what a running copy holds; where a folder's hold
// cannot be made, its set stays and the update stops with the card
// untouched, naming its archive.
void TestMemoryUpdater::withoutFolderLocks()
{
    QFETCH(int, lockFileError);
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, tidied);
    QVERIFY(writeNavngoCard());
    // The format erased the owner's notes: they are among the kept files.
    QVERIFY(QFile::remove(m_card + "/notes.txt"));
    const QString leftover = runChild({"--leave-child"});
    QVERIFY(!leftover.isEmpty());
    const QString archive = m_data + "/licensebackup/cut.7z";
    const QString cut = pendingSet("cut", archive, "kept by a killed run");
    QVERIFY(!cut.isEmpty());
    const QString running = tempBase() + "/" + Utility::TempFolderPrefix() + "running";
    QVERIFY(QDir().mkpath(running));
    std::unique_ptr<QProcess> other;
    if (runtimeFolder && lockFileError == 0)
        QVERIFY((other = holdInChild(running, true)));

    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    if (!runtimeFolder) {
        QVERIFY(writeFile(m_tmp->filePath("blocker"), ""));
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_STATE_HOME", m_tmp->filePath("blocker/state").toUtf8());
    }
    platform::FolderHold::refuseLocks(ENOLCK, lockFileError);
    CleanUpAfterEarlierRuns();
    const QStringList afterStart = tempEntries();
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    const bool ok = updater.CheckParameters() && updater.Run();
    platform::FolderHold::refuseLocks(0);
    qputenv("XDG_RUNTIME_DIR", runtimeDir);
    qputenv("XDG_STATE_HOME", stateHome);
    if (other)
        endChild(other.get());

    QCOMPARE(afterStart.contains(leftover), !tidied);
    QCOMPARE(readFile(m_card + "/notes.txt"), tidied ? QByteArray("kept by a killed run") : QByteArray());
    QCOMPARE(keptfiles::isPending(cut), !tidied);
    if (other)
        QVERIFY(afterStart.contains(QFileInfo(running).fileName()));
    QVERIFY2(ok == tidied, qPrintable(updater.ErrorDetail));
    QCOMPARE(cardVersion(), tidied ? QString("1400h1") : QString("1398h2"));
    if (!tidied)
        QCOMPARE(updater.ErrorMessage, MemoryUpdater::KeptFilesLine(archive));
    QCOMPARE(updater.KeptFilesNotBack, tidied ? QStringList() : QStringList{archive});
    QDir(running).removeRecursively();
    QDir(cut).removeRecursively();
}

void TestMemoryUpdater::cardAwayWithKeptFiles_data()
{
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("the card comes back") << true;
    QTest::newRow("the card never comes back") << false;
}

// An update starts while the card is still away after a format that was
// cut short (it erased the card, its kept files are pending): it waits for
// the card as after its own format, puts the files back and finishes; a
// card that does not come back fails it with the advice for a card that is
// not mounted, naming the kept files' archive.
void TestMemoryUpdater::cardAwayWithKeptFiles()
{
    QFETCH(bool, comesBack);
    QVERIFY(writeNavngoCard());
    systemProgram("format", standinFormatThen("kill -KILL $PPID"));
    const QString md5 = serve("u.7z", navngoUpdate());
    const QString url = urlFor("/u.7z");
    QCOMPARE(runUpdateChild(url, md5, QString()), QProcess::CrashExit);
    qunsetenv("windir");
    QString archive;
    {
        // Their holds go with the list.
        const QList<keptfiles::Pending> pending = keptfiles::pendingFolders();
        QCOMPARE(pending.size(), 1);
        archive = pending.first().archive;
    }
    const qint64 away = comesBack ? 1000 : 3600000;
    QVERIFY(publishCard({{"notReadyUntil", double(QDateTime::currentMSecsSinceEpoch() + away)}}));
    if (!comesBack) {
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
    }
    standin.service()->clearRequests();
    MemoryUpdater updater;
    prepare(updater, url, md5);
    QSignalSpy status(&updater, &MemoryUpdater::StatusChanged);
    const bool ok = updater.CheckParameters() && updater.Run();
    QVERIFY(!ownStatuses(status).isEmpty());
    QCOMPARE(ownStatuses(status).first(), againStatus);
    if (comesBack) {
        QVERIFY2(ok, qPrintable(updater.ErrorDetail));
        QCOMPARE(cardVersion(), QString("1400h1"));
        QCOMPARE(readFile(m_card + "/notes.txt"), QByteArray("notes"));
        QVERIFY(updater.KeptFilesNotBack.isEmpty());
        QVERIFY(keptfiles::pendingFolders().isEmpty());
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(updater.ErrorTitle, prepareTitle);
    QCOMPARE(updater.ErrorMessage, notMountedMessage + "\r\n" + MemoryUpdater::KeptFilesLine(archive));
    QCOMPARE(updater.KeptFilesNotBack, QStringList{archive});
    QVERIFY(fileRequests().isEmpty());
    QCOMPARE(keptfiles::pendingFolders().size(), 1);
}

void TestMemoryUpdater::everySetThatStaysNamed_data()
{
    QTest::addColumn<int>("sets");            // pending sets of the card, tried in this order
    QTest::addColumn<bool>("firstNotTaken");  // the first one's hold cannot be made
    QTest::addColumn<bool>("cardAway");       // the card does not come back during the update
    QTest::addColumn<bool>("firstTooBig");    // the card has no room for the first one
    QTest::newRow("a set whose hold cannot be made") << 1 << true << false << false;
    QTest::newRow("one set not taken, one taken, the card never back") << 2 << true << true << false;
    QTest::newRow("two sets, the first does not fit") << 2 << false << false << true;
}

// However the update's first step ends, its result names every set of the
// card still pending. A set whose hold cannot be made (a folder stands at
// its lock file's name, where folder locks are refused) stops the update
// before the card is touched: a format over it would erase files that
// could then never go back. Once what stopped it is gone, the next update
// puts every set back and finishes.
void TestMemoryUpdater::everySetThatStaysNamed()
{
    QFETCH(int, sets);
    QFETCH(bool, firstNotTaken);
    QFETCH(bool, cardAway);
    QFETCH(bool, firstTooBig);
    if (firstTooBig) {
        if (!smallvolume::available().isEmpty())
            QSKIP("no small volume can be mounted here: " + smallvolume::available());
        QByteArray why;
        QVERIFY2(smallvolume::mount(m_card, 8 << 20, &why), why.constData());
        m_mounted = true;
        // The stand-in's format moves the card's files beside its root, out
        // of a volume of its own: a format that refuses, then the check.
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", QByteArray());
    }
    QVERIFY(write(m_card, installation("Navngo")) && writeFile(m_card + "/Navngo/Navngo.exe", "MZ") && publishCard());
    QStringList archives;
    QStringList folders;
    QStringList lines;
    QHash<QString, QByteArray> kept;  // below the card's root
    for (int i = 1; i <= sets; ++i) {
        const QString name = QString::number(i);
        archives << m_data + "/licensebackup/set" + name + ".7z";
        lines << MemoryUpdater::KeptFilesLine(archives.last());
        kept.insert("kept-" + name + ".txt", "kept by set " + name.toUtf8());
        folders << pendingSet("set" + name, archives.last(), kept.value("kept-" + name + ".txt"),
                              "kept-" + name + ".txt");
        QVERIFY(!folders.last().isEmpty());
    }
    if (firstNotTaken) {
        platform::FolderHold::refuseLocks(ENOLCK);
        m_blocker = lockFileOf(folders.first());
        QVERIFY(!m_blocker.isEmpty() && QDir().mkpath(m_blocker));
        platform::FolderHold::Outcome outcome = platform::FolderHold::Outcome::Taken;
        QVERIFY(!platform::FolderHold::take(folders.first(), &outcome).isHeld());
        QCOMPARE(outcome, platform::FolderHold::Outcome::Failed);
    }
    const QString fill = m_card + "/Sound/fill.wav";
    if (firstTooBig) {
        kept.insert("big.dat", QByteArray(2 << 20, 'b'));
        QVERIFY(writeFile(keptfiles::filesFolder(folders.first()) + "/big.dat", kept.value("big.dat")));
        struct statvfs fs {};
        QCOMPARE(::statvfs(QFile::encodeName(m_card).constData(), &fs), 0);
        QVERIFY(writeFile(fill, QByteArray(int(qint64(fs.f_bavail) * qint64(fs.f_frsize) - (1 << 20)), 'm')));
    }
    if (cardAway) {
        QVERIFY(publishCard({{"notReadyUntil", double(QDateTime::currentMSecsSinceEpoch() + 3600000)}}));
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
    }
    const QString md5 = serve("u.7z", navngoUpdate());
    const QByteArray before = treeDigest(m_card);
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    QVERIFY(updater.CheckParameters());
    QVERIFY(!updater.Run());
    QCOMPARE(updater.ErrorTitle, prepareTitle);
    QCOMPARE(updater.KeptFilesNotBack, archives);
    if (firstTooBig) {
        QCOMPARE(updater.ErrorMessage, QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید\r\n")
                                           + adviceNaming(QString(), archives.first()) + "\r\n" + lines.last());
    } else {
        QCOMPARE(updater.ErrorMessage, lines.join("\r\n"));
        QVERIFY2(updater.ErrorDetail.endsWith(" cannot be held: " + folders.first()), qPrintable(updater.ErrorDetail));
        QCOMPARE(treeDigest(m_card), before);
    }
    QVERIFY(fileRequests().isEmpty());
    for (const QString &folder : qAsConst(folders))
        QVERIFY(keptfiles::isPending(folder));

    // Folder locks stay refused: the hold now goes through the runtime folder.
    if (firstNotTaken)
        QVERIFY(QDir(m_blocker).removeRecursively());
    if (firstTooBig)
        QVERIFY(QFile::remove(fill));
    if (cardAway)
        QVERIFY(publishCard());
    MemoryUpdater next;
    prepare(next, urlFor("/u.7z"), md5);
    QVERIFY2(next.CheckParameters() && next.Run(), qPrintable(next.ErrorDetail));
    QCOMPARE(cardVersion(), QString("1400h1"));
    QCOMPARE(next.KeptFilesNotBack, QStringList());
    QVERIFY(keptfiles::pendingFolders().isEmpty());
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        QVERIFY2(readFile(m_card + "/" + it.key()) == it.value(), qPrintable(it.key()));
}

void TestMemoryUpdater::roomOnTheCard_data()
{
    QTest::addColumn<bool>("formatRefuses");
    QTest::addColumn<int>("mebibytes");  // the update's bulk
    QTest::addColumn<bool>("fits");
    // The card has nothing free; the format frees the 5 MiB file that it
    // does not keep, and the copy writes over the 5 MiB program.
    QTest::newRow("too large even once formatted") << false << 12 << false;
    QTest::newRow("fits once formatted") << false << 8 << true;
    QTest::newRow("too large for the card as it is") << true << 6 << false;
    QTest::newRow("fits over what it replaces") << true << 4 << true;
}

// The update must fit on the card before the card is touched: in its free
// space, plus what the format frees, plus what the copy writes over.
void TestMemoryUpdater::roomOnTheCard()
{
    QFETCH(bool, formatRefuses);
    QFETCH(int, mebibytes);
    QFETCH(bool, fits);
    QVERIFY(writeNavngoCard());
    if (formatRefuses) {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", QByteArray());
    }
    Tree update = navngoUpdate();
    update << qMakePair(QString("Map/bulk.dat"), QByteArray(mebibytes * 1048576, 'b'));
    const QString md5 = serve("u.7z", update);
    const QString card = m_card;
    SetFreeSpaceProbe([card](const QString &folder) {
        return folder.startsWith(card) ? qint64(0) : QStorageInfo(folder).bytesAvailable();
    });
    const QByteArray before = treeDigest(m_card);
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    const bool ok = updater.CheckParameters() && updater.Run();
    SetFreeSpaceProbe({});
    QCOMPARE(ok, fits);
    if (fits) {
        QCOMPARE(cardVersion(), QString("1400h1"));
        return;
    }
    QCOMPARE(updater.ErrorTitle, prepareTitle);
    QCOMPARE(updater.ErrorMessage, QStringLiteral("عدم وجود حافظه ی کافی بروی دستگاه"));
    const QRegularExpression sizes("^not enough free space on the card " + QRegularExpression::escape(m_card)
                                   + "/: (\\d+) bytes needed, (\\d+) available$");
    const QRegularExpressionMatch match = sizes.match(updater.ErrorDetail);
    QVERIFY2(match.hasMatch(), qPrintable(updater.ErrorDetail));
    QVERIFY(match.captured(1).toLongLong() > match.captured(2).toLongLong());
    QCOMPARE(treeDigest(m_card), before);
}

void TestMemoryUpdater::anotherCardBeforePreparation_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another card in the slot") << "medium";
    QTest::newRow("another installation at the root") << "installation";
    QTest::newRow("the same installation, another release") << "release";
}

// Between the recognition and the preparation (the download and the
// unpacking) another card is put in: it is left as it is.
void TestMemoryUpdater::anotherCardBeforePreparation()
{
    QFETCH(QString, change);
    QVERIFY(writeNavngoCard());
    const QString md5 = serve("u.7z", navngoUpdate());
    MemoryUpdater updater;
    prepare(updater, urlFor("/u.7z"), md5);
    auto before = std::make_shared<QByteArray>();
    auto busy = std::make_shared<int>(0);
    // The fifth busy signal comes before the copier's check, once unpacked.
    connect(&updater, &BaseAsyncWorker::ProgressChanged, this, [=](double p) {
        if (p != -1 || ++*busy != 5)
            return;
        if (change == "medium") {
            QVERIFY(publishCard({{"medium", "another"}}));
        } else if (change == "installation") {
            QVERIFY(QDir(m_card + "/Navngo").removeRecursively());
            QVERIFY(write(m_card, installation("Navitel")));
        } else {
            QVERIFY(write(m_card, installation("Navngo", "1399h1")));
        }
        *before = treeDigest(m_card);
    });
    QVERIFY(updater.CheckParameters());
    QVERIFY(!updater.Run());
    QCOMPARE(*busy >= 5, true);
    QCOMPARE(updater.ErrorTitle, recogniseTitle);
    QCOMPARE(updater.ErrorMessage, QStringLiteral("مموری کارت پس از شروع بروز رسانی تغییر کرده است. لطفا مموری کارت "
                                                  "را دوباره انتخاب نموده و مجددا سعی نمایید"));
    QVERIFY2(updater.ErrorDetail.endsWith(m_card + "/ than at the start of the update"),
             qPrintable(updater.ErrorDetail));
    QCOMPARE(treeDigest(m_card), *before);
}

void TestMemoryUpdater::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("urlPath");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");   // its start; CARD, DATA, WINDIR as in the test
    QTest::addColumn<bool>("untouched");   // the card byte for byte as it was

    const QString u = "/u.7z";
    const QString invalidName = "invalid archive name in update address ";
    // Kept files of an earlier, cut-short format cannot go back.
    QTest::newRow("28 kept files cannot go back")
        << "kept files cannot go back" << u << prepareTitle
        << QStringLiteral("لطفا از نسخه ی پشتیبان بازیابی نموده و مجددا سعی نمایید") + "\r\n"
               + adviceNaming("", "DATA/licensebackup/earlier.7z")
        << "kept files not put back (" << true;
    QTest::newRow("1 no card root") << "no root" << u << QStringLiteral("درایو نامعتبر")
                                    << QStringLiteral("لطفا آدرس مموری کارت ولمور را از لیست انتخاب کنید")
                                    << "VelmorRootDir = null" << true;
    QTest::newRow("2 no car-model update") << "no update" << u << QStringLiteral("عدم تعیین مدل خودرو")
                                           << QStringLiteral("لطفا مدل خودروی خود را از لیست مربوط به مدل 'خودرو/دستگاه' انتخاب نمایید")
                                           << "UpdateInfo not specified" << true;
    QTest::newRow("3 write-protected card")
        << "read-only" << u << QStringLiteral("خطا در نوشتن بروی مموری کارت")
        << QStringLiteral("لطفا مموری کارت را از حالت فقط خواندنی (read only) خارج نموده و مجددا سعی نمایید. در غیر "
                          "این صورت امکان بروز رسانی مموری کارت وجود نخواهد داشت")
        << "Memorycard is in readonly mode" << true;
    for (const auto &name : {std::make_pair("*", "/*"), std::make_pair("a?.7z", "/a%3F.7z"),
                             std::make_pair("empty", "/"), std::make_pair("..", "/.."),
                             std::make_pair("ending in a blank", "/u.7z%20")})
        QTest::newRow(QByteArray("21 archive name ") + name.first)
            << "" << name.second << serverDataTitle << serverDataMessage << invalidName << true;
    // Names of the program's own files in its data folder: never taken for
    // a downloaded archive and deleted.
    for (const char *own : {"/log-permanent.txt", "/map-ver.txt"})
        QTest::newRow(QByteArray("21 archive name ") + own) << "own data file" << own << serverDataTitle
                                                            << serverDataMessage << invalidName << true;
    QTest::newRow("22 backup onto the card") << "backup onto card" << u
                                             << QStringLiteral("محل فایل پشتیبان غیر قابل قبول است") << "*"
                                             << "zip file location inside the path to backup" << true;
    QTest::newRow("22 backup without a file") << "backup without file" << u
                                              << QStringLiteral("لطفا محل فایل پشتیبان را انتخاب کنید") << ""
                                              << "PathToBackupFile not defined" << true;
    QTest::newRow("4 no installation")
        << "no installation" << u << QStringLiteral("خطا در شناسایی مموری کارت")
        << QStringLiteral("نرم افزار ولمور بروی درایو انتخاب شده موجود نمیباشد\r\nلطفا مموری کارت حامل نرم افزار ولمور را "
                          "در دستگاه قرار داده و مجددا سعی نمایید")
        << "No velmor directory patterns found" << true;
    QTest::newRow("23 two installations") << "two installations" << u << cardContentTitle << cardContentMessage
                                          << "2 velmor directory patterns found at CARD/" << true;
    // The copy would land wherever the link points.
    QTest::newRow("23 installation folder linked outside the card")
        << "installation linked outside" << u << cardContentTitle << cardContentMessage
        << "a link or a climb on the card's path at CARD/Navngo" << true;
    QTest::newRow("19 installation folder linked outside after the preparation")
        << "linked after preparation" << u << extractTitle << "*"
        << "a link or a climb on the card's path at CARD/Navngo" << false;
    QTest::newRow("24 backup of a fixed disk") << "fixed disk backup" << u
                                               << QStringLiteral("خطا در تهییه نسخه ی پشتیبان")
                                               << QStringLiteral("لطفا آدرس مموری کارت ولمور را از لیست انتخاب کنید")
                                               << "CARD/ is not a removable drive to backup" << true;
    QTest::newRow("5 backup fails") << "backup fails" << u << QStringLiteral("خطا در ساخت فایل پشتیبان") << ""
                                    << "" << true;
    QTest::newRow("6 no data folder") << "no data folder" << u
                                      << QStringLiteral("خطا در پیدا کردن مسیر ذخیره بروی کامپیوتر")
                                      << QStringLiteral("ایرادی مهلک در برنامه رخ داده است و امکان ادامه در این حالت ممکن نیست")
                                      << "datapath not found" << true;
    QTest::newRow("7 download fails") << "" << "/missing.7z" << QStringLiteral("خطا در دانلود کردن فایلها") << "*"
                                      << "wget.exe error: " << true;
    // Within Wget's bounds, with the texts of a network failure.
    QTest::newRow("7 silent server") << "silent server" << u << QStringLiteral("خطا در دانلود کردن فایلها")
                                     << QStringLiteral("خطای شبکه") << "wget.exe error: Network failure" << true;
    QTest::newRow("8 archive not found") << "folder in place of the archive" << u
                                         << QStringLiteral("فایل دانلود نشده است")
                                         << QStringLiteral("فایل مورد نظر دانلود نشده است، لطفا در صورت استمرار این مشکل با "
                                                           "پشتیبانی تماس حاصل فرمایید.")
                                         << "unable to find dowloaded file" << true;
    QTest::newRow("9 no expected digest") << "no digest" << u << serverDataTitle << serverDataMessage
                                          << "invalid expected MD5 for file u.7z" << true;
    QTest::newRow("25 no temporary folder") << "no temporary folder" << u << extractTitle << ""
                                            << "unable to create a temporary folder" << true;
    QTest::newRow("15 archive gone before unpacking")
        << "archive vanishes" << u << QStringLiteral("خطا در دانلود بروز رسانی")
        << QStringLiteral("بروزرسانی ها دانلود شدند ولی ظاهرا وجود ندارند. لطفا دوباره سعی نمایید.")
        << "Unable to find downloaded file u.7z" << true;
    QTest::newRow("16 not an archive") << "not an archive" << u << extractTitle << "" << "7z.exe error: " << true;
    QTest::newRow("16 no room to unpack") << "no room" << u << extractTitle
                                          << QStringLiteral("عدم وجود حافظه ی کافی بروی دستگاه")
                                          << "not enough free space in " << true;
    QTest::newRow("18 no copier") << "no copier" << u << extractTitle << "" << "no file copier for copy method 9"
                                  << true;
    QTest::newRow("18 copier refuses") << "star in the card root" << u << extractTitle << ""
                                       << "wildcard not allowed in BaseFileCopier::Source" << true;
    // A refusal whose card is gone shows nothing of the card: its kept
    // files stay, named, for the card's return.
    QTest::newRow("12 format refuses, card gone")
        << "format refuses, card gone" << u << prepareTitle << notMountedMessage + "\r\n" + adviceNaming("", "ARCHIVE")
        << "memory card after format is not mounted at CARD/, kept files are in DATA/licensebackup/" << true;
    QTest::newRow("13 no disk check") << "no disk check" << u << prepareTitle
                                      << QStringLiteral("قابلیت اسکن دیسک بروی این رایانه وجود ندارد. لطفا از رایانه ای دیگر "
                                                        "استفاده نمایید.")
                                      << "WINDIR/system32/chkdsk not exists" << true;
    QTest::newRow("14 disk check crashes")
        << "disk check crashes" << u << QStringLiteral("خطا در آماده سازی درایو")
        << QStringLiteral("اسکن دیسک مموری کارت با شکست روبرو شد. لطفا مجددا تلاش نموده و یا از رایانه ی دیگری استفاده "
                          "نمایید")
        << "chkdsk.exe crashed" << true;
    QTest::newRow("27 card gone after the disk check") << "card gone after check" << u << prepareTitle
                                                       << notMountedMessage
                                                       << "memory card after format is not mounted at CARD/" << true;
    // After the card was touched, the message says so and names the kept
    // files' archive (ARCHIVE) and the backup (BACKUP) when there is one.
    QTest::newRow("26 card never comes back after the format")
        << "never comes back" << u << prepareTitle << notMountedMessage + "\r\n" + adviceNaming("", "ARCHIVE")
        << "memory card after format is not mounted at CARD/, kept files are in DATA/licensebackup/" << false;
    QTest::newRow("26 format erases, fails, card never comes back")
        << "erases, fails, never comes back" << u << prepareTitle
        << notMountedMessage + "\r\n" + adviceNaming("", "ARCHIVE")
        << "memory card after format is not mounted at CARD/, kept files are in DATA/licensebackup/" << false;
    QTest::newRow("19 copier fails midway") << "copy fails" << u << extractTitle << adviceNaming("", "ARCHIVE")
                                            << "copy.exe error: " << false;
    QTest::newRow("19 copier fails, with a backup") << "copy fails with a backup" << u << extractTitle
                                                    << adviceNaming("BACKUP", "ARCHIVE") << "copy.exe error: "
                                                    << false;
    QTest::newRow("19 copier fails on the disk-check path")
        << "copy fails after a refused format" << u << extractTitle << adviceNaming("", "") << "copy.exe error: "
        << false;
    QTest::newRow("20 no installation after the copy")
        << "copy leaves no installation" << u << cardContentTitle
        << cardContentMessage + "\r\n" + adviceNaming("", "ARCHIVE")
        << "after Extract finished, no patterns found at CARD/" << false;
}

void TestMemoryUpdater::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, urlPath);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, untouched);

    if (setup == "star in the card root")
        m_card = m_tmp->filePath("ca*rd");
    QVERIFY(writeNavngoCard());
    Tree update = navngoUpdate();
    if (setup.startsWith("copy fails")) {
        // A kept file stands where the update brings a folder.
        QVERIFY(writeFile(m_card + "/Navngo/Data", "small"));
        update << qMakePair(QString("Data/x.dat"), QByteArray("x"));
    }
    QString md5 = serve("u.7z", update);
    QVERIFY(!md5.isEmpty());
    if (setup == "not an archive") {
        QVERIFY(writeFile(m_served + "/u.7z", "not an archive"));
        md5 = md5Of(m_served + "/u.7z");
    }

    const QStringList temps = tempEntries();
    MemoryUpdater updater;
    prepare(updater, urlFor(urlPath), setup == "no digest" ? QString() : md5);
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString backups = m_tmp->filePath("backups");
    QVERIFY(QDir().mkpath(backups));
    QVERIFY(writeFile(m_tmp->filePath("blocker"), ""));
    if (setup == "no root")
        updater.VelmorRootDir.clear();
    if (setup == "no update")
        updater.UpdateInfo = nullptr;
    if (setup == "read-only")
        QVERIFY(publishCard({{"readOnly", true}}));
    if (setup.startsWith("backup") || setup == "fixed disk backup" || setup == "copy fails with a backup") {
        updater.CreateBackup = true;
        updater.BackupFilePath = backups + "/card.7z";
    }
    if (setup == "backup onto card")
        updater.BackupFilePath = m_card + "/card.7z";
    if (setup == "backup without file")
        updater.BackupFilePath.clear();
    if (setup == "backup fails")
        updater.BackupFilePath = m_tmp->filePath("blocker/card.7z");
    if (setup == "fixed disk backup")
        QVERIFY(publishCard({{"removable", false}}));
    if (setup == "no installation")
        QVERIFY(QDir(m_card + "/Navngo").removeRecursively());
    if (setup == "two installations")
        QVERIFY(write(m_card, installation("Navitel")));
    const QString outside = m_tmp->filePath("outside");
    if (setup == "installation linked outside" || setup == "linked after preparation")
        QVERIFY(write(outside, installation("Navngo", "1398h1")));
    if (setup == "installation linked outside")
        QVERIFY(QDir(m_card + "/Navngo").removeRecursively() && QFile::link(outside + "/Navngo", m_card + "/Navngo"));
    if (setup == "linked after preparation") {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", "rm -rf '" + m_card.toUtf8() + "/Navngo' && ln -s '" + outside.toUtf8()
                                    + "/Navngo' '" + m_card.toUtf8() + "/Navngo'\n");
    }
    const QByteArray outsideBefore = treeDigest(outside);
    if (setup == "no data folder")
        qputenv("XDG_DATA_HOME", m_tmp->filePath("blocker/data").toUtf8());
    if (setup == "folder in place of the archive")
        QVERIFY(QDir().mkpath(m_data + "/u.7z"));
    if (setup == "own data file")
        QVERIFY(writeFile(m_data + urlPath, "the program's own"));
    if (setup == "no temporary folder")
        qputenv("XDG_CACHE_HOME", m_tmp->filePath("blocker/cache").toUtf8());
    if (setup == "archive vanishes") {
        // Already downloaded: the fourth busy signal comes right before the
        // unpacking (after the backup, download and check steps').
        QVERIFY(QFile::copy(m_served + "/u.7z", m_data + "/u.7z"));
        auto busy = std::make_shared<int>(0);
        connect(&updater, &BaseAsyncWorker::ProgressChanged, this, [this, busy](double p) {
            if (p == -1 && ++*busy == 4)
                QFile::remove(m_data + "/u.7z");
        });
    }
    if (setup == "silent server") {
        standin::Behaviour silent;
        silent.kind = standin::Behaviour::Silent;
        standin.service()->setBehaviour(QString(), silent);
        updater.DownloadBounds.tries = 1;
        updater.DownloadBounds.readTimeoutSeconds = 1;
    }
    if (setup == "kept files cannot go back") {
        // Of this card (nothing on it differs), but one of them cannot be
        // copied.
        const QString folder = tempBase() + "/" + Utility::TempFolderPrefix() + "earlier";
        QVERIFY(writeFile(keptfiles::filesFolder(folder) + "/notes.txt", "notes"));
        QCOMPARE(::mkfifo(QFile::encodeName(keptfiles::filesFolder(folder) + "/pipe").constData(), 0600), 0);
        QVERIFY(keptfiles::markPending(folder, *platform::volumeAtRoot(m_card), m_data + "/licensebackup/earlier.7z"));
    }
    if (setup == "no copier")
        copyMethod = 9;
    if (setup == "copy leaves no installation") {
        updater.MakeCopier = copierRunning(fakeCopyTool("rm -f \"$2/Navngo.exe\""));
    }
    if (setup == "no room")
        SetFreeSpaceProbe([](const QString &) { return qint64(5); });
    if (setup == "format refuses, card gone")
        systemProgram("format", cardGoesAway() + "exit 3");
    if (setup == "no disk check")
        systemProgram("format", "exit 3");
    if (setup == "disk check crashes") {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", "kill -SEGV $$");
    }
    if (setup == "copy fails after a refused format") {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", QByteArray());
    }
    if (setup == "erases, fails, never comes back") {
        qputenv("VELMOR_DISKPREP_AWAY_MS", "3600000");
        systemProgram("format", standinFormatThen("exit 1"));
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
    }
    if (setup == "card gone after check") {
        systemProgram("format", "exit 3");
        systemProgram("chkdsk", cardGoesAway() + "exit 0");
    }
    if (setup == "never comes back") {
        qputenv("VELMOR_DISKPREP_AWAY_MS", "3600000");
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
    }
    if (setup.contains("gone")) {
        CardWaits waits = cardWaits();
        waits.comebackMs = 300;
        setCardWaits(waits);
    }
    const QByteArray before = treeDigest(m_card);

    const bool ok = updater.CheckParameters() && updater.Run();
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome.toUtf8());
    SetFreeSpaceProbe({});
    QVERIFY(!ok);
    QVERIFY(updater.HasError);
    QCOMPARE(updater.ErrorTitle, title);
    const QStringList archives = QDir(m_data + "/licensebackup").entryList(QDir::Files);
    const QString archive = archives.isEmpty() ? QString() : m_data + "/licensebackup/" + archives.last();
    if (message != "*")
        QCOMPARE(updater.ErrorMessage, QString(message)
                                           .replace(platform::isolatedLeftToRight("DATA/licensebackup/earlier.7z"),
                                                    platform::isolatedLeftToRight(m_data + "/licensebackup/earlier.7z"))
                                           .replace("DATA", m_data)
                                           .replace(platform::isolatedLeftToRight("ARCHIVE"),
                                                    platform::isolatedLeftToRight(archive))
                                           .replace(platform::isolatedLeftToRight("BACKUP"),
                                                    platform::isolatedLeftToRight(updater.BackupFilePath)));
    if (setup == "kept files cannot go back")
        QVERIFY(updater.ErrorDetail.endsWith("), they are in " + m_data + "/licensebackup/earlier.7z"));
    const QString expected = QString(detail)
                                 .replace("CARD", m_card)
                                 .replace("DATA", m_data)
                                 .replace("WINDIR", m_tmp->filePath("windir"));
    QVERIFY2(updater.ErrorDetail.startsWith(expected), qPrintable(updater.ErrorDetail));
    if (untouched)
        QCOMPARE(treeDigest(m_card), before);
    else
        QVERIFY(treeDigest(m_card) != before);
    QCOMPARE(treeDigest(outside), outsideBefore);
    // No unpacked update is left behind; the format's own copy of the files
    // it kept stays when it could not put them back, or when the update
    // failed after its format (19, 20): until an update finished there.
    const QStringList left = tempEntries();
    for (const QString &entry : left) {
        if (!temps.contains(entry))
            QDir(tempBase() + "/" + entry).removeRecursively();
    }
    const QByteArray row = QTest::currentDataTag();
    const bool keptStay = setup.contains("never comes back") || setup.contains("cannot go back")
                          || setup == "format refuses, card gone"
                          || ((row.startsWith("19 ") || row.startsWith("20 ")) && message.contains("ARCHIVE"));
    QCOMPARE(left.size(), temps.size() + (keptStay ? 1 : 0));
    if (setup == "no digest")
        QVERIFY(QFile::exists(m_data + "/u.7z"));
    if (detail.startsWith("invalid archive name"))
        QVERIFY(fileRequests().isEmpty());
    if (setup == "own data file")
        QCOMPARE(readFile(m_data + urlPath), QByteArray("the program's own"));
}

// The update of one card in a child process that a misbehaving tool may
// kill: --update-child ROOT URL MD5 COPYTOOL ("" for the copy method's own).
static int runUpdateChild(char *argv[])
{
    setTestWaits();
    ModelUpdate info;
    info.Url = QString::fromLocal8Bit(argv[3]);
    info.Md5 = QString::fromLocal8Bit(argv[4]);
    const QString copyTool = QString::fromLocal8Bit(argv[5]);
    MemoryUpdater updater;
    updater.VelmorRootDir = QString::fromLocal8Bit(argv[2]);
    updater.UpdateInfo = &info;
    if (!copyTool.isEmpty())
        updater.MakeCopier = copierRunning(copyTool);
    return updater.CheckParameters() && updater.Run() ? 0 : 1;
}

// A start's clean-up in a child process whose writes may not pass LIMIT
// bytes of any file: one past it is killed inside that write.
// --put-back-child LIMIT
static int runPutBackChild(char *argv[])
{
    const rlim_t limit = rlim_t(QByteArray(argv[2]).toLongLong());
    const struct rlimit bound {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
        return 2;
    CleanUpAfterEarlierRuns();
    return 0;
}

// A second copy's start-up in a process of its own: --startup-child REPORT.
// The report holds the temporary folders before and after.
static int runStartupChild(const char *report)
{
    const QStringList before = tempEntries();
    CleanUpAfterEarlierRuns();
    const QJsonObject seen{{"before", QJsonArray::fromStringList(before)},
                           {"after", QJsonArray::fromStringList(tempEntries())}};
    return writeFile(QString::fromLocal8Bit(report), QJsonDocument(seen).toJson()) ? 0 : 1;
}

// A run that makes a temporary folder and ends without removing it, as a
// killed one does: --leave-child [ROOT ARCHIVE] leaves kept files of the card
// at ROOT in it, marked as not back on the card. Prints the folder's name.
static int runLeaveChild(int argc, char *argv[])
{
    std::unique_ptr<HeldTempDir> folder(Utility::NewTempDir());
    if (folder->path().isEmpty())
        return 1;
    folder->setAutoRemove(false);
    if (argc == 4) {
        const auto card = platform::volumeAtRoot(QString::fromLocal8Bit(argv[2]));
        if (!card || !writeFile(keptfiles::filesFolder(folder->path()) + "/notes.txt", "kept by a killed run")
            || !keptfiles::markPending(folder->path(), *card, QString::fromLocal8Bit(argv[3])))
            return 1;
    }
    QTextStream(stdout) << QFileInfo(folder->path()).fileName() << '\n';
    return 0;
}

// Holds FOLDER until standard input ends, as a running copy of the program
// holds its folders: --hold-child FOLDER [no-folder-locks]. Prints "held".
static int runHoldChild(int argc, char *argv[])
{
    if (argc == 4)
        platform::FolderHold::refuseLocks(ENOLCK);
    const platform::FolderHold hold = platform::FolderHold::take(QString::fromLocal8Bit(argv[2]));
    if (!hold.isHeld())
        return 1;
    QTextStream(stdout) << "held" << Qt::endl;
    QFile in;
    if (in.open(stdin, QIODevice::ReadOnly))
        in.readAll();
    return 0;
}

int main(int argc, char *argv[])
{
    // Before any thread: the small cards' mounts stay in this test's own
    // namespace (the children below inherit it).
    if (argc < 2 || !QByteArray(argv[1]).endsWith("-child"))
        smallvolume::enterOwnMounts();
    QCoreApplication app(argc, argv);
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--hold-child") == 0)
        return runHoldChild(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--update-child") == 0)
        return runUpdateChild(argv);
    if (argc == 3 && qstrcmp(argv[1], "--put-back-child") == 0)
        return runPutBackChild(argv);
    if (argc == 3 && qstrcmp(argv[1], "--startup-child") == 0)
        return runStartupChild(argv[2]);
    if ((argc == 2 || argc == 4) && qstrcmp(argv[1], "--leave-child") == 0)
        return runLeaveChild(argc, argv);
    TestMemoryUpdater test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_memoryupdater.moc"
