/*
 * Feeds messageHandler one message per data row and compares the exact bytes that reach standard
 * error, which points at a temporary file during the call.
 */
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

#include "core/messagehandler.h"

class TestMessageHandler : public QObject {
    Q_OBJECT
private slots:
    void printsOneLinePerMessage_data();
    void printsOneLinePerMessage();
};

void TestMessageHandler::printsOneLinePerMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("debug") << int(QtDebugMsg) << "\"a\" 1" << QByteArray("Debug: \"a\" 1\n");
    QTest::newRow("warning") << int(QtWarningMsg) << "w" << QByteArray("Warning: w\n");
    QTest::newRow("critical") << int(QtCriticalMsg) << "c" << QByteArray("Critical: c\n");
    QTest::newRow("info") << int(QtInfoMsg) << "i" << QByteArray("Info: i\n");
    QTest::newRow("percent is not a format") << int(QtDebugMsg) << "100%s" << QByteArray("Debug: 100%s\n");
    QTest::newRow("local code page") << int(QtInfoMsg) << "خبر" << QStringLiteral("Info: خبر\n").toLocal8Bit();
    // 5 lies outside the QtMsgType values, which run from 0 to 4, and nothing may be printed for
    // it.
    QTest::newRow("unknown type") << 5 << "x" << QByteArray();
}

void TestMessageHandler::printsOneLinePerMessage()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, printed);

    QTemporaryFile capture;
    QVERIFY(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    messageHandler(QtMsgType(type), QMessageLogContext(), message);
    // Text still buffered here would land on the restored standard error instead of in the file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    // The duplicated descriptor shares its offset with the file, so after the write reading would
    // start at the end.
    capture.seek(0);
    QCOMPARE(capture.readAll(), printed);
}

QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
