/*
 * Checks startWindowPosition, which centres a window on a screen and lifts it by 25 pixels, with
 * one row per case.
 */
#include <QtTest>

#include "core/windowplacement.h"

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void position_data();
    void position();
};

void TestWindowPlacement::position_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("position");
    // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 - 25 = 215.
    QTest::newRow("centred, 25 above") << QSize(800, 600) << QSize(1920, 1080) << QPoint(560, 215);
    QTest::newRow("odd sizes") << QSize(801, 601) << QSize(1921, 1081) << QPoint(560, 215);
    // Negative positions are kept, not clamped to the screen.
    QTest::newRow("larger than screen") << QSize(1000, 900) << QSize(640, 480) << QPoint(-180, -235);
    // Plain halving would give 50 and 25.
    QTest::newRow("empty window truncates toward zero") << QSize(0, 0) << QSize(100, 100) << QPoint(49, 24);
}

void TestWindowPlacement::position()
{
    QFETCH(QSize, window);
    QFETCH(QSize, screen);
    QFETCH(QPoint, position);
    QCOMPARE(startWindowPosition(window, screen), position);
}

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
