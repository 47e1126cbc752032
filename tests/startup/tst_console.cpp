/*
 * Runs short sequences of console calls through AppGlobals against a fake console and compares the
 * calls the fake recorded with the expected list. Rows name their steps as text, which sequences()
 * maps to the AppGlobals functions. A message handler installed before the first row counts the
 * "Console Initiated" reports, which must match the number of "create" calls.
 */
#include <QtTest>

#include "core/appglobals.h"
#include "core/utility.h"
#include "platform/console.h"

namespace {
int initiatedReports = 0;
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg && message == QLatin1String("Console Initiated"))
        ++initiatedReports;
    // Passed on, so the test log still shows the messages counted here.
    previousHandler(type, context, message);
}
} // namespace

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(countingHandler); }
    void sequences_data();
    void sequences();
};

void TestConsole::sequences_data()
{
    const QString title = QStringLiteral("setTitle:MachineID: ") + Utility::MachineGuid().toString();
    QVERIFY(title.contains(QLatin1Char('{')));

    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("visible");

    QTest::newRow("start-up hide without console") << QStringList{"hideOnly"} << QStringList{} << false;
    QTest::newRow("hide without console") << QStringList{"hide"} << QStringList{} << false;
    // The first toggle gives create, show, show and the title, the second hide, the third show and
    // the title again: the console is created once and reused.
    QTest::newRow("toggle three times")
        << QStringList{"toggle", "toggle", "toggle"}
        << QStringList{"create", "show", "show", title, "hide", "show", title} << true;
    QTest::newRow("show re-titles hidden console")
        << QStringList{"show", "hideOnly", "show"}
        << QStringList{"create", "show", "show", title, "hide", "show", title} << true;
    // The second hideOnly adds no call, as it never brings a hidden console back.
    QTest::newRow("hide-only hides visible console")
        << QStringList{"show", "hideOnly", "hideOnly"}
        << QStringList{"create", "show", "show", title, "hide"} << false;
}

void TestConsole::sequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    QFETCH(bool, visible);

    platform::FakeConsole fake;
    platform::setConsoleForTests(&fake);
    // The counter is global and would otherwise carry over from the previous row.
    initiatedReports = 0;
    for (const QString &step : steps) {
        if (step == "hideOnly")
            AppGlobals::ToggleConsole(true);
        else if (step == "toggle")
            AppGlobals::ToggleConsole(false);
        else if (step == "show")
            AppGlobals::ShowConsole();
        else if (step == "hide")
            AppGlobals::HideConsole();
    }
    // Detached before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the pointer to a destroyed fake.
    platform::setConsoleForTests(nullptr);

    QCOMPARE(fake.calls, calls);
    QCOMPARE(initiatedReports, int(calls.count("create")));
    QCOMPARE(fake.isVisible() && fake.exists(), visible);
}

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
