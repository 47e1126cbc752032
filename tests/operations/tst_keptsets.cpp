// The kept sets' rules, each table of operations/keptsets.h one row a row:
// the transitions, what a step does with a set at a card, which card is a
// set's, and which kept files the put-back leaves to the update's copy.
#include "operations/keptsets.h"

#include <QtTest>

using keptsets::Decision;
using keptsets::Event;
using keptsets::State;
using keptsets::Told;

// QtTest keeps each table cell under its column's metatype, so a type of keptsets used in
// addColumn() and QFETCH() is declared here, outside any namespace.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(Decision)
Q_DECLARE_METATYPE(Told)

class TestKeptSets : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls the slot with the suffix _data first, then its partner once a row. The two
    // names must change together, or QFETCH() finds no table.
    void transitions_data();
    void transitions();
    void decisions_data();
    void decisions();
    void cardTold_data();
    void cardTold();
    void leftToUpdate_data();
    void leftToUpdate();
};

void TestKeptSets::transitions_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<Event>("event");
    QTest::addColumn<State>("to");
    QTest::newRow("kept, the format starts") << State::Kept << Event::FormatStarted << State::UnderWay;
    // These five events lead to the same state from each of the three live states, so one loop
    // writes 15 rows. Ended is left out: it has rows of its own below.
    for (State from : {State::Kept, State::UnderWay, State::Formatted}) {
        // Stands in front of every tag of this round, so that the three rounds give distinct row
        // names.
        const QByteArray name = from == State::Kept ? "kept" : from == State::UnderWay ? "under way" : "formatted";
        QTest::newRow(name + ", a format ended on its card") << from << Event::FormatEnded << State::Formatted;
        // Putting the files back does not end a set: an update may still fail afterwards and need
        // them again.
        QTest::newRow(name + ", files put back") << from << Event::FilesPutBack << from;
        QTest::newRow(name + ", superseded") << from << Event::Superseded << State::Ended;
        QTest::newRow(name + ", an update finished on its card") << from << Event::UpdateFinished << State::Ended;
        QTest::newRow(name + ", its archive restored") << from << Event::Restored << State::Ended;
    }
    // A refusal ends the set only while its format is under way, since the card then still holds
    // what was kept. A failure or a cut proves no such thing, so the two rows below keep the set
    // under way.
    QTest::newRow("under way, the format refused, the card as kept")
        << State::UnderWay << Event::FormatRefused << State::Ended;
    QTest::newRow("under way, the format failed") << State::UnderWay << Event::FormatFailed << State::UnderWay;
    QTest::newRow("under way, cut short") << State::UnderWay << Event::CutShort << State::UnderWay;
    // Pairs that no row names leave the state as it is.
    QTest::newRow("formatted, a format starts on its card") << State::Formatted << Event::FormatStarted
                                                            << State::Formatted;
    // The refusal concerns the later format only. The earlier one did end, so files of the set may
    // still be missing from the card.
    QTest::newRow("formatted, a later format refused") << State::Formatted << Event::FormatRefused
                                                       << State::Formatted;
    // Ended is final. The tag carries the event's number, so reordering the values of Event
    // renames these rows.
    for (Event event : {Event::FormatStarted, Event::FormatEnded, Event::FilesPutBack, Event::UpdateFinished,
                        Event::Restored})
        QTest::addRow("ended, event %d", int(event)) << State::Ended << event << State::Ended;
}

void TestKeptSets::transitions()
{
    QFETCH(State, from);
    QFETCH(Event, event);
    QFETCH(State, to);
    // No state passes from row to row: the path from Kept over UnderWay to Formatted is checked as
    // two separate calls.
    QCOMPARE(keptsets::transition(from, event), to);
}

// Read together, the rows fix an order: first whether the card is the set's, then whether it shows
// a file system, then whether a kept file is missing, and last whether the proof is strong enough
// to write.
void TestKeptSets::decisions_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<Told>("told");
    QTest::addColumn<bool>("showsFat");
    QTest::addColumn<bool>("lacks");
    QTest::addColumn<Decision>("decision");
    QTest::newRow("not its card") << State::Formatted << Told::No << true << true << Decision::Leave;
    QTest::newRow("may be its card") << State::Formatted << Told::MayBe << true << true << Decision::Name;
    // Without a file system the answer is still Name: WayOut is for a card known to be the set's,
    // as in the next two rows.
    QTest::newRow("may be its card, no file system") << State::UnderWay << Told::MayBe << false << true
                                                     << Decision::Name;
    // No file is missing here, yet the answer is not NothingToDo: a wiped card can still read as
    // before, so the file system counts before the files.
    QTest::newRow("its card, no file system") << State::UnderWay << Told::OnMedium << false << false
                                              << Decision::WayOut;
    QTest::newRow("its card elsewhere, no file system") << State::Formatted << Told::ByIdentity << false << true
                                                        << Decision::WayOut;
    // Before a format ended, a copy of the card carries the same identity, so a match elsewhere is
    // too weak for writing. Once a format ended, the identity is the one it gave, and the same
    // facts yield Write two rows below.
    QTest::newRow("elsewhere before a format ended, a file missing")
        << State::UnderWay << Told::ByIdentity << true << true << Decision::Name;
    QTest::newRow("elsewhere, kept, a file missing") << State::Kept << Told::ByIdentity << true << true
                                                     << Decision::Name;
    QTest::newRow("elsewhere after a format ended, a file missing")
        << State::Formatted << Told::ByIdentity << true << true << Decision::Write;
    // The medium tells the card itself, so writing needs no ended format here.
    QTest::newRow("on its medium before a format ended, a file missing")
        << State::UnderWay << Told::OnMedium << true << true << Decision::Write;
    QTest::newRow("on its medium, every path there") << State::UnderWay << Told::OnMedium << true << false
                                                     << Decision::NothingToDo;
    QTest::newRow("elsewhere, every path there") << State::Kept << Told::ByIdentity << true << false
                                                 << Decision::NothingToDo;
}

void TestKeptSets::decisions()
{
    QFETCH(State, state);
    QFETCH(Told, told);
    QFETCH(bool, showsFat);
    QFETCH(bool, lacks);
    QFETCH(Decision, decision);
    // A new field of Facts needs a column and a line here, or every row tests it with the same
    // value.
    keptsets::Facts facts;
    facts.told = told;
    facts.showsFat = showsFat;
    facts.lacksKeptFile = lacks;
    QCOMPARE(keptsets::decide(state, facts), decision);
}

void TestKeptSets::cardTold_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("formatUuid");  // the identity its last format named
    QTest::addColumn<QString>("medium");      // the card's; the set was kept from "b:7:1@2048" (boot, disk, partition)
    QTest::addColumn<QString>("uuid");        // the card's; the set was kept with 1111-1111
    QTest::addColumn<qint64>("size");         // the card's; the set's is 4000000000
    QTest::addColumn<bool>("ownInSlot");      // a card is on the set's medium
    QTest::addColumn<Told>("told");
    // The cells must be exactly qint64, as the column is: QtTest checks the type when a row is
    // filled, and a bare literal has another one. The cast in the row of another size is there for
    // the same reason.
    const qint64 size = 4000000000;
    // The identity differs from the set's 1111-1111, but the equal medium decides alone.
    QTest::newRow("on its medium, whatever it shows") << State::UnderWay << "" << "b:7:1@2048" << "9999-9999" << size
                                                      << true << Told::OnMedium;
    QTest::newRow("put in again, its identity") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << size << false
                                                << Told::ByIdentity;
    // A copy of the card keeps its serial; the card itself is in its slot.
    QTest::newRow("a copy while its card is in its slot") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << size
                                                          << true << Told::MayBe;
    // After a format the set is told by the identity that format named: 2222-2222 matches here,
    // while the old 1111-1111 in the next row gives only MayBe.
    QTest::newRow("put in again after its format, the new identity")
        << State::Formatted << "2222-2222" << "b:8:1@2048" << "2222-2222" << size << false << Told::ByIdentity;
    QTest::newRow("the identity before its format names a copy")
        << State::Formatted << "2222-2222" << "b:8:1@2048" << "1111-1111" << size << false << Told::MayBe;
    QTest::newRow("a format that named none: the medium alone")
        << State::Formatted << "" << "b:8:1@2048" << "1111-1111" << size << false << Told::MayBe;
    // Neither medium nor identity matches; the equal size alone keeps the card a candidate.
    QTest::newRow("the disk tool's new identity, its size") << State::Formatted << "2222-2222" << "b:9:1@2048"
                                                            << "5555-5555" << size << false << Told::MayBe;
    // 2000000000 against the set's 4000000000 rules the card out, although its identity matches.
    QTest::newRow("another size") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << qint64(2000000000) << false
                                  << Told::No;
    // The medium is compared whole: the same disk 7 with partition 2 is not the set's place.
    QTest::newRow("the other partition of its medium") << State::UnderWay << "" << "b:7:2@4096" << "1111-1111"
                                                       << size << true << Told::MayBe;
}

void TestKeptSets::cardTold()
{
    QFETCH(State, state);
    QFETCH(QString, formatUuid);
    QFETCH(QString, medium);
    QFETCH(QString, uuid);
    QFETCH(qint64, size);
    QFETCH(bool, ownInSlot);
    QFETCH(Told, told);
    // These values are the ones that the column comments and rows above rely on; change them
    // together.
    keptfiles::Pending set;
    set.medium = "b:7:1@2048";
    set.uuid = "1111-1111";
    set.size = 4000000000;
    set.state = state;
    set.formatUuid = formatUuid;
    platform::Volume card;
    card.ready = true;
    card.medium = medium;
    card.uuid = uuid;
    card.size = size;
    QCOMPARE(keptsets::tell(set, card, ownInSlot), told);
}

// The paths refer to the small trees that leftToUpdate() builds for each row.
void TestKeptSets::leftToUpdate_data()
{
    QTest::addColumn<QString>("folder");  // the installation below the card's root
    QTest::addColumn<QString>("path");    // a kept file's, below the card's root
    QTest::addColumn<bool>("left");
    // The update's trees: the unpacked release and the files set apart.
    QTest::newRow("a file of the release") << "Navngo" << "Navngo/Map/roads.dat" << true;
    QTest::newRow("names in another letter case, as on FAT") << "navngo" << "NAVNGO/map/ROADS.DAT" << true;
    // Found only in the second tree, under MAP, so this row needs both trees searched and letter
    // case ignored.
    QTest::newRow("a file set apart, copied last") << "Navngo" << "Navngo/Map/NEW.key" << true;
    QTest::newRow("a link of the release") << "Navngo" << "Navngo/Map/current" << true;
    // The unpacked release holds this file too, but being on the recognition list outweighs that.
    QTest::newRow("what the recognition reads goes back") << "Navngo" << "Navngo/Map/CARD01.key" << false;
    QTest::newRow("the program, read by the recognition") << "Navngo" << "Navngo/navngo.EXE" << false;
    QTest::newRow("a file the release does not hold") << "Navngo" << "Navngo/Map/old.dat" << false;
    // The release has only a folder of this name, so its copy would not bring the file.
    QTest::newRow("a folder of the release where the file was") << "Navngo" << "Navngo/Content" << false;
    QTest::newRow("the owner's file beside the installation") << "Navngo" << "notes.txt" << false;
    QTest::newRow("the same name in another folder") << "Navngo" << "Other/Map/roads.dat" << false;
    QTest::newRow("an installation in the card's root") << "" << "Map/roads.dat" << true;
    QTest::newRow("an installation two folders down") << "Gps_byd/MIPS" << "gps_byd/mips/Map/roads.dat" << true;
    // The whole prefix must match: were Gps_byd alone cut off, Map/roads.dat would be found in the
    // release.
    QTest::newRow("its first folder alone") << "Gps_byd/MIPS" << "Gps_byd/Map/roads.dat" << false;
}

void TestKeptSets::leftToUpdate()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, left);
    QTemporaryDir trees;
    QVERIFY(trees.isValid());
    const QString unpacked = trees.filePath("unpacked");
    const QString apart = trees.filePath("apart");
    // MAP beside the other tree's Map is deliberate: on a file system that tells case apart, an
    // exact lookup would miss NEW.key.
    QVERIFY(QDir().mkpath(unpacked + "/Map") && QDir().mkpath(unpacked + "/Content/poi")
            && QDir().mkpath(apart + "/MAP"));
    for (const QString &file : {unpacked + "/Map/roads.dat", unpacked + "/Map/CARD01.key", unpacked + "/Navngo.exe",
                                apart + "/MAP/NEW.key"}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("new") == 3);
    }
    // The target is relative to the link's own folder, so it resolves to the roads.dat beside it.
    QVERIFY(QFile::link("roads.dat", unpacked + "/Map/current"));
    keptsets::LaterWrites later;
    later.folder = folder;
    later.trees = QStringList{unpacked, apart};
    // Empty for an installation in the root, so that the list reads Map/CARD01.key and not
    // /Map/CARD01.key; with Navngo it reads Navngo/Map/CARD01.key.
    const QString base = folder.isEmpty() ? QString() : folder + "/";
    later.recognition = QStringList{base + "Map/CARD01.key", base + "Navngo.exe"};
    QCOMPARE(keptsets::leftToUpdate(later, path), left);
    // Without an update that writes next, every kept file goes back.
    QVERIFY(!keptsets::leftToUpdate(keptsets::LaterWrites{}, path));
}

// Runs on a QCoreApplication, so the test needs no display. The moc file follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKeptSets)
#include "tst_keptsets.moc"
