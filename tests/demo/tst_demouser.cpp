// The demo's scripted user (velmor-demo-user, which scripts/demo runs under
// Xvfb) driving the real program here offscreen: against the stand-in
// service and a simulated card with an older installation it clicks through
// the update with a backup and exits 0 only when the card holds the new
// release; a damaged archive ends in the error dialog, a non-zero exit and
// the card as it was.
#include "cards/detectinstalled.h"
#include "fixtures/cards/cardarchives.h"
#include "fixtures/cards/cardfiles.h"
#include "fixtures/cards/cardtree.h"
#include "standins/service/standinthread.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace cardtree;

namespace {

const QString oldRelease = QStringLiteral("1398h1");
const QString newRelease = QStringLiteral("1400h1");

QString recognisedVersion(const QString &root)
{
    const QList<BaseVelmorInstalledInfo *> found = DetectInstalled(root);
    const QString version = found.size() == 1 ? found.first()->InstalledVersion() : QString();
    qDeleteAll(found);
    return version;
}

standin::CatalogueLicense license(const QByteArray &key, const QString &url, const QString &md5)
{
    standin::CatalogueLicense known;
    known.licContent = QString::fromUtf8(key);
    known.carBrand = QStringLiteral("چری");
    known.releaseName = newRelease;
    known.updateFiles = {{QStringLiteral("مدل ۵"), url, 1000, md5}, {QStringLiteral("Model S7"), url, 1000, md5}};
    return known;
}

} // namespace

class DemoUserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(standin.start()); }
    void wholeUpdate_data();
    void wholeUpdate();

private:
    standin::StandinThread standin;
};

void DemoUserTest::wholeUpdate_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("the card is updated") << false;
    QTest::newRow("a damaged archive: error dialog, card intact") << true;
}

void DemoUserTest::wholeUpdate()
{
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString card = dir.filePath("card");
    const QString served = dir.filePath("served");
    QVERIFY(write(card, installation("Navngo", oldRelease)));
    QVERIFY(writeFile(card + "/Music/song.mp3", "a song"));
    QVERIFY(writeCardTable({QJsonObject{{"root", card}, {"label", "NAVI"}, {"readOnly", false}, {"ready", true}}}));
    const QByteArray before = treeDigest(card);

    // The update of the installation folder: a program, a map and a newer key.
    const QByteArray newKey = keyText("20240101000000", newRelease);
    const Tree update{{"Navngo.exe", "MZ new"}, {"Map/NEW.key", newKey}, {"Map/iran.fbl", QByteArray(300000, 'm')}};
    QVERIFY(packTree(served + "/u.7z", update, dir.filePath("scratch")));
    const QString md5 = damaged ? QStringLiteral("0123456789abcdef0123456789abcdef") : md5Of(served + "/u.7z");

    standin::Catalogue catalogue;
    const QString url = standin.service()->baseUrl() + "/u.7z";
    catalogue.licenses = {license(installation("Navngo", oldRelease).first().second, url, md5),
                          license(newKey, url, md5)};
    standin.service()->setCatalogue(catalogue);
    standin.service()->setFilesFolder(served);

    QProcess user;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMOR_SERVICE_URL", standin.service()->endpointUrl());
    env.insert("VELMOR_DISKPREP_AWAY_MS", "50");
    // What the program leaves on purpose (its process-wide objects).
    env.insert("LSAN_OPTIONS",
               "suppressions=" VELMOR_SOURCE_DIR "/tests/startup/gui-lsan.supp:print_suppressions=0");
    user.setProcessEnvironment(env);
    user.setProcessChannelMode(QProcess::SeparateChannels);
    const QString backup = dir.filePath("backup/card.7z");
    const QString screenshot = dir.filePath("result.png");
    const QString windowShot = dir.filePath("window.png");
    user.start(VELMOR_BIN_DIR "/velmor-demo-user",
               {"--card", card, "--model", "Model S7", "--expect", newRelease, "--backup", backup, "--screenshot",
                screenshot, "--window-screenshot", windowShot});
    QVERIFY(user.waitForStarted());
    QVERIFY2(user.waitForFinished(180000), "the scripted user did not end");
    const QString out = QString::fromUtf8(user.readAllStandardOutput());
    const QByteArray errors = user.readAllStandardError();

    QVERIFY2(out.contains("question: "), qPrintable(out));
    QVERIFY(QImage(screenshot).width() > 0);
    // The window as it stood once the card was found, before the update.
    QVERIFY2(out.contains("window screenshot: " + windowShot), qPrintable(out));
    QVERIFY(QImage(windowShot).width() > 0);
    QVERIFY2(QFileInfo(backup).size() > 0, qPrintable(out));
    if (!damaged) {
        QVERIFY2(user.exitCode() == 0, qPrintable(out + QString::fromUtf8(errors.right(3000))));
        QCOMPARE(recognisedVersion(card), newRelease);
        QVERIFY(out.contains("installed version before:  " + oldRelease));
        QVERIFY(out.contains("installed version after:   " + newRelease));
        QVERIFY(readFile(card + "/Music/song.mp3") == "a song");
    } else {
        QCOMPARE(user.exitCode(), 1);
        QVERIFY2(out.contains("the update reported no success"), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("مشکل در فایل دانلود شده")));
        QCOMPARE(treeDigest(card), before);
    }
}

QTEST_GUILESS_MAIN(DemoUserTest)
#include "tst_demouser.moc"
