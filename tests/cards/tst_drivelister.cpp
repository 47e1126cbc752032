// The drive scan over simulated cards: what is listed, what is chosen.
#include "cards/drivelister.h"
#include "fixtures/cards/cardtree.h"
#include "ui/form/mainform.h"

#include <QMainWindow>
#include <QToolTip>
#include <QtTest>

using cardtree::Card;
using cardtree::CardSet;
using cardtree::installation;
using cardtree::Tree;

// Lets addColumn and QFETCH carry lists of cards. The macro has to stand outside any namespace and
// ahead of their first use.
Q_DECLARE_METATYPE(QList<Card>)

namespace {

// A label after its root, in an isolate of its own.
QString named(const char *label)
{
    // For "NAVI" this is a space, "(", U+2068, NAVI, U+2069 and ")". The isolate keeps a
    // right-to-left label from reordering the root and brackets around it.
    return QStringLiteral(" (\u2068") + QLatin1String(label) + QStringLiteral("\u2069)");
}

} // namespace

// The cases share one window and form, so what a scan leaves in the widgets would reach the next
// row if init() did not reset it.
class TestDriveLister : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void scan_data();
    void scan();
    void noRemovableDrive_data();
    void noRemovableDrive();

private:
    QMainWindow window;
    Ui_MainWindow2 form;
};

void TestDriveLister::initTestCase()
{
    form.setupUi(&window);
    // The lister is handed no form; it reaches the widgets through this global, which must be set
    // before the first Run().
    mainWindowUi = &form;
    window.show();
}

void TestDriveLister::cleanupTestCase()
{
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    mainWindowUi = nullptr;
}

void TestDriveLister::init()
{
    // A tooltip does not vanish at once after hideText(), hence the wait. Otherwise the tip of one
    // row could be taken for that of the next.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    form.cmb_drv->blockSignals(true);
    form.cmb_drv->clear();
    form.cmb_drv->blockSignals(false);
    // Leftovers of an earlier lookup, which the scan clears.
    form.txt_releaseDate->setText("1399h1");
    form.txt_installed_version->setText("1398h1");
    form.cmb_car_model->addItem("old model");
    form.grdinstallStuff->setEnabled(true);
}

void TestDriveLister::scan_data()
{
    QTest::addColumn<QList<Card>>("cards");
    QTest::addColumn<QStringList>("listed");    // card folders, in list order
    QTest::addColumn<QStringList>("suffixes");  // label after the root
    // A card is chosen when it is the only one holding exactly one installation. The value is its
    // index in the list, or -1 when no card or several qualify.
    QTest::addColumn<int>("selected");

    const Tree one = installation("Navngo");
    const Tree two = installation("Navngo") + installation("carinfo");
    QTest::newRow("one card, one installation")
        << QList<Card>{{"a", one, "NAVI"}} << QStringList{"a"} << QStringList{named("NAVI")} << 0;
    QTest::newRow("two cards with one each")
        << QList<Card>{{"a", one, "A"}, {"b", installation("byd"), "B"}} << QStringList{"a", "b"}
        << QStringList{named("A"), named("B")} << -1;
    QTest::newRow("empty card first")
        << QList<Card>{{"a", {}, ""}, {"b", one, ""}} << QStringList{"a", "b"} << QStringList{"", ""} << 1;
    QTest::newRow("empty card last")
        << QList<Card>{{"a", one, ""}, {"b", {}, ""}} << QStringList{"a", "b"} << QStringList{"", ""} << 0;
    QTest::newRow("card with two installations")
        << QList<Card>{{"a", two, "NAVI"}} << QStringList{"a"} << QStringList{named("NAVI")} << -1;
    // Card a is no candidate with its two installations, which leaves b, at index 1, as the single
    // choice.
    QTest::newRow("two installations beside one")
        << QList<Card>{{"a", two, ""}, {"b", one, ""}} << QStringList{"a", "b"} << QStringList{"", ""} << 1;
    // Write protection is shown after the label but does not keep the card from being chosen.
    QTest::newRow("read-only named card")
        << QList<Card>{{"a", one, "NAVI", true}} << QStringList{"a"}
        << QStringList{named("NAVI") + " (Write Protected)"} << 0;
    QTest::newRow("read-only unnamed card")
        << QList<Card>{{"a", {}, "", true}} << QStringList{"a"} << QStringList{" (Write Protected)"} << -1;
    // The last two values are read-only and ready. Card a is skipped although it holds an
    // installation, so b moves up to index 0.
    QTest::newRow("card not ready is not listed")
        << QList<Card>{{"a", one, "GONE", false, false}, {"b", one, ""}} << QStringList{"b"}
        << QStringList{""} << 0;
}

void TestDriveLister::scan()
{
    QFETCH(QList<Card>, cards);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, suffixes);
    QFETCH(int, selected);

    CardSet set;
    QVERIFY(set.publish(cards));
    // Created after init() has emptied the box and before the scan, so it counts just the changes
    // made by the scan.
    QSignalSpy announced(form.cmb_drv, QOverload<int>::of(&QComboBox::currentIndexChanged));
    DriveLister lister;
    QSignalSpy status(&lister, &BaseAsyncWorker::StatusChanged);
    QSignalSpy progress(&lister, &BaseAsyncWorker::ProgressChanged);

    QVERIFY(lister.CheckParameters());
    QVERIFY(lister.Run());
    QVERIFY(!lister.HasError);
    // The choice is reported through SelectedIndex only; the box itself stays without a current
    // entry, as checked further down.
    QCOMPARE(lister.SelectedIndex, selected);

    QCOMPARE(form.cmb_drv->count(), listed.size());
    for (int i = 0; i < listed.size(); ++i) {
        const QString root = set.root(listed[i]);
        QVERIFY(root.endsWith('/'));
        QCOMPARE(form.cmb_drv->itemText(i), root + suffixes[i]);
        // The user data holds the bare root, without the label or the write protection note that
        // the visible text adds.
        QCOMPARE(form.cmb_drv->itemData(i, Qt::UserRole).toString(), root);
    }
    // The refill is silent and leaves no entry current, so that choosing
    // any entry is a change that starts the lookup.
    QCOMPARE(announced.count(), 0);
    QCOMPARE(form.cmb_drv->currentIndex(), -1);

    const bool tip = QToolTip::isVisible()
                     && QToolTip::text() == QString::fromUtf8("لطفا درایو مورد نظر را از این مکان انتخاب کنید");
    // The tip asks the user to pick a drive, so it must appear exactly when the scan could not
    // choose one.
    QCOMPARE(tip, selected == -1);

    // One status and one progress report cover the whole scan, however many cards it lists.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toString(), QString::fromUtf8("در حال جستجوی مموری کارت ها"));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().first().toDouble(), -1.0);
    QVERIFY(form.txt_releaseDate->text().isEmpty());
    QVERIFY(form.txt_installed_version->text().isEmpty());
    QCOMPARE(form.cmb_car_model->count(), 0);
    QVERIFY(!form.grdinstallStuff->isEnabled());
}

void TestDriveLister::noRemovableDrive_data()
{
    QTest::addColumn<QList<Card>>("cards");
    QTest::newRow("no card at all") << QList<Card>{};
    // A card that is not ready counts as no drive at all, so the run fails instead of succeeding
    // with an empty list.
    QTest::newRow("only a card that is not ready") << QList<Card>{{"a", {}, "X", false, false}};
}

void TestDriveLister::noRemovableDrive()
{
    QFETCH(QList<Card>, cards);
    CardSet set;
    QVERIFY(set.publish(cards));
    DriveLister lister;
    // This differs from a ready card without an installation, where the run succeeds and merely
    // selects nothing.
    QVERIFY(!lister.Run());
    QVERIFY(lister.HasError);
    QCOMPARE(lister.SelectedIndex, -1);
    QCOMPARE(lister.ErrorTitle, QString::fromUtf8("مموری کارت متصل به سیستم پیدا نشد"));
    QCOMPARE(lister.ErrorMessage,
             QString::fromUtf8("هیچ مموری کارتی که به سیستم متصل باشد پیدا نشد\r\n"
                               "لطفا مموری کارت doded ولمور را به سیستم متصل کرده و دوباره تلاش نمایید"));
    QCOMPARE(lister.ErrorDetail, QString("no removable drive found at all"));
    QCOMPARE(form.cmb_drv->count(), 0);
    // SelectedIndex is -1 here too, but with nothing to pick from the tip must stay away.
    QVERIFY(!QToolTip::isVisible());
}

// The form and the tooltip are widgets, so this test needs a full QApplication.
QTEST_MAIN(TestDriveLister)
#include "tst_drivelister.moc"
