// The kept sets' rules, each table of operations/keptsets.h one row a row:
// the transitions, what a step does with a set at a card, and which card
// is a set's.
#include "operations/keptsets.h"

#include <QtTest>

using keptsets::Decision;
using keptsets::Event;
using keptsets::State;
using keptsets::Told;

Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(Decision)
Q_DECLARE_METATYPE(Told)

class TestKeptSets : public QObject {
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
    void decisions_data();
    void decisions();
    void cardTold_data();
    void cardTold();
};

void TestKeptSets::transitions_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<Event>("event");
    QTest::addColumn<State>("to");
    QTest::newRow("kept, the format starts") << State::Kept << Event::FormatStarted << State::UnderWay;
    for (State from : {State::Kept, State::UnderWay, State::Formatted}) {
        const QByteArray name = from == State::Kept ? "kept" : from == State::UnderWay ? "under way" : "formatted";
        QTest::newRow(name + ", a format ended on its card") << from << Event::FormatEnded << State::Formatted;
        QTest::newRow(name + ", files put back") << from << Event::FilesPutBack << from;
        QTest::newRow(name + ", superseded") << from << Event::Superseded << State::Ended;
        QTest::newRow(name + ", an update finished on its card") << from << Event::UpdateFinished << State::Ended;
        QTest::newRow(name + ", its archive restored") << from << Event::Restored << State::Ended;
    }
    QTest::newRow("under way, the format refused, the card as kept")
        << State::UnderWay << Event::FormatRefused << State::Ended;
    QTest::newRow("under way, the format failed") << State::UnderWay << Event::FormatFailed << State::UnderWay;
    QTest::newRow("under way, cut short") << State::UnderWay << Event::CutShort << State::UnderWay;
    // Pairs that no row names leave the state as it is.
    QTest::newRow("formatted, a format starts on its card") << State::Formatted << Event::FormatStarted
                                                            << State::Formatted;
    QTest::newRow("formatted, a later format refused") << State::Formatted << Event::FormatRefused
                                                       << State::Formatted;
    for (Event event : {Event::FormatStarted, Event::FormatEnded, Event::FilesPutBack, Event::UpdateFinished,
                        Event::Restored})
        QTest::addRow("ended, event %d", int(event)) << State::Ended << event << State::Ended;
}

void TestKeptSets::transitions()
{
    QFETCH(State, from);
    QFETCH(Event, event);
    QFETCH(State, to);
    QCOMPARE(keptsets::transition(from, event), to);
}

void TestKeptSets::decisions_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<Told>("told");
    QTest::addColumn<bool>("showsFat");
    QTest::addColumn<bool>("lacks");
    QTest::addColumn<Decision>("decision");
    QTest::newRow("not its card") << State::Formatted << Told::No << true << true << Decision::Leave;
    QTest::newRow("may be its card") << State::Formatted << Told::MayBe << true << true << Decision::Name;
    QTest::newRow("may be its card, no file system") << State::UnderWay << Told::MayBe << false << true
                                                     << Decision::Name;
    QTest::newRow("its card, no file system") << State::UnderWay << Told::OnMedium << false << false
                                              << Decision::WayOut;
    QTest::newRow("its card elsewhere, no file system") << State::Formatted << Told::ByIdentity << false << true
                                                        << Decision::WayOut;
    QTest::newRow("elsewhere before a format ended, a file missing")
        << State::UnderWay << Told::ByIdentity << true << true << Decision::Name;
    QTest::newRow("elsewhere, kept, a file missing") << State::Kept << Told::ByIdentity << true << true
                                                     << Decision::Name;
    QTest::newRow("elsewhere after a format ended, a file missing")
        << State::Formatted << Told::ByIdentity << true << true << Decision::Write;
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
    const qint64 size = 4000000000;
    QTest::newRow("on its medium, whatever it shows") << State::UnderWay << "" << "b:7:1@2048" << "9999-9999" << size
                                                      << true << Told::OnMedium;
    QTest::newRow("put in again, its identity") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << size << false
                                                << Told::ByIdentity;
    // A copy of the card keeps its serial; the card itself is in its slot.
    QTest::newRow("a copy while its card is in its slot") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << size
                                                          << true << Told::MayBe;
    QTest::newRow("put in again after its format, the new identity")
        << State::Formatted << "2222-2222" << "b:8:1@2048" << "2222-2222" << size << false << Told::ByIdentity;
    QTest::newRow("the identity before its format names a copy")
        << State::Formatted << "2222-2222" << "b:8:1@2048" << "1111-1111" << size << false << Told::MayBe;
    QTest::newRow("a format that named none: the medium alone")
        << State::Formatted << "" << "b:8:1@2048" << "1111-1111" << size << false << Told::MayBe;
    QTest::newRow("the disk tool's new identity, its size") << State::Formatted << "2222-2222" << "b:9:1@2048"
                                                            << "5555-5555" << size << false << Told::MayBe;
    QTest::newRow("another size") << State::UnderWay << "" << "b:8:1@2048" << "1111-1111" << qint64(2000000000) << false
                                  << Told::No;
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

QTEST_GUILESS_MAIN(TestKeptSets)
#include "tst_keptsets.moc"
