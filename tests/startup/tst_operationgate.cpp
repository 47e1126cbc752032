#include <QtTest>

#include "core/operationgate.h"

class TestOperationGate : public QObject {
    Q_OBJECT
private slots:
    void requestsWaitForTheOperation();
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

QTEST_GUILESS_MAIN(TestOperationGate)
#include "tst_operationgate.moc"
