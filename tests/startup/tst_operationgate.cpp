#include <QtTest>

#include "core/operationgate.h"

class TestOperationGate : public QObject {
    Q_OBJECT
private slots:
    void requestsWaitForTheOperation();
    void holdKeepsRequestsAcrossAChain();
};

void TestOperationGate::requestsWaitForTheOperation()
{
    QStringList done;
    QVERIFY(!OperationGate::isOperationRunning());
    OperationGate::whenIdle([&] { done << "idle"; });
    QCOMPARE(done, QStringList{"idle"});

    OperationGate::setOperationRunning(true);
    QVERIFY(OperationGate::isOperationRunning());
    OperationGate::whenIdle([&] { done << "quit"; });
    OperationGate::whenIdle([&] {
        done << "starts another";
        OperationGate::setOperationRunning(true);
    });
    OperationGate::whenIdle([&] { done << "close"; });
    QCOMPARE(done, QStringList{"idle"});

    // The second action begins a new operation: the third waits for that one.
    OperationGate::setOperationRunning(false);
    QCOMPARE(done, QStringList({"idle", "quit", "starts another"}));
    OperationGate::setOperationRunning(false);
    QCOMPARE(done, QStringList({"idle", "quit", "starts another", "close"}));
    OperationGate::setOperationRunning(false);
    QCOMPARE(done.size(), 4);
}

// An operation that ends and starts the next one under a hold: a request
// that waited for the first waits for the second too.
void TestOperationGate::holdKeepsRequestsAcrossAChain()
{
    QStringList done;
    OperationGate::setOperationRunning(true);
    OperationGate::whenIdle([&] { done << "quit"; });
    {
        OperationGate::Hold hold;
        OperationGate::setOperationRunning(false);
        QVERIFY(!OperationGate::isOperationRunning());
        // Asked now, it waits as well.
        OperationGate::whenIdle([&] { done << "close"; });
        OperationGate::setOperationRunning(true);
    }
    QVERIFY(done.isEmpty());
    OperationGate::setOperationRunning(false);
    QCOMPARE(done, QStringList({"quit", "close"}));

    // Nothing chained: the requests run when the hold goes.
    OperationGate::setOperationRunning(true);
    OperationGate::whenIdle([&] { done << "exit"; });
    {
        OperationGate::Hold outer;
        {
            OperationGate::Hold inner;
            OperationGate::setOperationRunning(false);
        }
        QCOMPARE(done.size(), 2);
    }
    QCOMPARE(done, QStringList({"quit", "close", "exit"}));
}

QTEST_GUILESS_MAIN(TestOperationGate)
#include "tst_operationgate.moc"
