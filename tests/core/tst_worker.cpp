// The worker base as owners use it: check, run, stop, and the failure texts.
#include "core/baseasyncworker.h"

#include <QtTest>

namespace {
// A worker that fails where it is told to and records what was called.
class ScriptedWorker : public BaseAsyncWorker {
    Q_OBJECT
public:
    bool failCheck = false;
    bool failRun = false;
    // Names go in as they are called, so one comparison covers which methods ran, in what order
    // and how often.
    QStringList calls;

    bool CheckParameters() override
    {
        // Recorded before the outcome is decided, so a failing check still shows up in the list.
        calls << "check";
        if (failCheck)
            SetError("title", "message", "Source missing");
        return !failCheck;
    }
    bool Run() override
    {
        calls << "run";
        emit StatusChanged("working");
        // A value outside 0 to 1 goes first; progressAndStatus expects it to arrive unchanged
        // ahead of 0, 0.5 and 1.
        emit ProgressChanged(-1);
        for (double p : {0.0, 0.5, 1.0})
            emit ProgressChanged(p);
        if (failRun) {
            // The public fields are set directly instead of through SetError, and ErrorMessage is
            // left alone. The row "run fails without a message" therefore expects an empty text
            // between title and detail.
            HasError = true;
            ErrorTitle = "only title";
            ErrorDetail = "only detail";
        }
        return !failRun;
    }
    bool Stop() override
    {
        calls << "stop";
        return false;
    }
};

struct Outcome {
    bool ok;
    QString title, message, detail;
};

// The owner's steps: check, then run only when the check passed.
Outcome runAsOwner(BaseAsyncWorker &worker)
{
    // The && keeps Run from being called after a failed check, which is why that row lists only
    // "check".
    const bool ok = worker.CheckParameters() && worker.Run();
    return {ok, worker.ErrorTitle, worker.ErrorMessage, worker.ErrorDetail};
}
} // namespace

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void ownerFlow_data();
    void ownerFlow();
    void progressAndStatus();
    void stopSlot();
};

void TestWorker::ownerFlow_data()
{
    QTest::addColumn<bool>("failCheck");
    QTest::addColumn<bool>("failRun");
    QTest::addColumn<QStringList>("calls");
    // Title, message and detail, in the order in which Outcome holds them.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("success") << false << false << QStringList{"check", "run"} << QStringList{"", "", ""};
    QTest::newRow("check fails, never run")
        << true << false << QStringList{"check"} << QStringList{"title", "message", "Source missing"};
    QTest::newRow("run fails without a message")
        << false << true << QStringList{"check", "run"} << QStringList{"only title", "", "only detail"};
}

void TestWorker::ownerFlow()
{
    QFETCH(bool, failCheck);
    QFETCH(bool, failRun);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, texts);

    ScriptedWorker worker;
    QVERIFY(!worker.HasError);
    worker.failCheck = failCheck;
    worker.failRun = failRun;
    const Outcome outcome = runAsOwner(worker);
    QCOMPARE(outcome.ok, !failCheck && !failRun);
    // HasError has to agree with the return values in each row, whichever of the two steps failed.
    QCOMPARE(worker.HasError, !outcome.ok);
    QCOMPARE(worker.calls, calls);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE((QStringList{outcome.title, outcome.message, outcome.detail}), texts);
}

void TestWorker::progressAndStatus()
{
    ScriptedWorker worker;
    // Both spies must exist before Run, because the signals are emitted inside that call.
    QSignalSpy progress(&worker, &BaseAsyncWorker::ProgressChanged);
    QSignalSpy status(&worker, &BaseAsyncWorker::StatusChanged);
    QVERIFY(worker.Run());
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].toString(), QStringLiteral("working"));
    QList<double> values;
    for (const QList<QVariant> &args : progress)
        values << args[0].toDouble();
    QCOMPARE(values, (QList<double>{-1, 0, 0.5, 1}));
}

void TestWorker::stopSlot()
{
    ScriptedWorker worker;
    QObject owner;
    // The owner's cancel signal reaches the worker through its slot.
    QVERIFY(QObject::connect(&owner, &QObject::objectNameChanged, &worker, &BaseAsyncWorker::OnOperationStopped));
    // The name starts out empty, so this is a change and emits the signal. Both objects live in
    // one thread, so the slot has run by the time the call returns and no event loop is needed.
    owner.setObjectName("cancel");
    QCOMPARE(worker.calls, QStringList{"stop"});
    QVERIFY(!worker.HasError);
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
