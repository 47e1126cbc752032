// Tagged values, line splitting, marker texts and system names.
#include "core/utility.h"

#include "platform/sysinfo.h"

#include <QtTest>

class TestUtilityText : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void extractTaggedValue_data();
    void extractTaggedValue();
    void readVersionMarker();
    void takeLine();
    void takeLines_data();
    void takeLines();
    void reverseString();
    void textBetween_data();
    void textBetween();
    void allTextBetween_data();
    void allTextBetween();
    void windowsVersions_data();
    void windowsVersions();
    void machineGuid();
    void printBackTrace();
};

void TestUtilityText::cleanup()
{
    // Runs after each data row too, so the "default" row really sees no setting and no version
    // reaches another test.
    qunsetenv("VELMOR_WINDOWS_VERSION");
}

// The rows describe one pattern: the tag, an optional dot, an optional '@', then the shortest
// value that is followed by '+' and a word character. Without a match the result is empty.
void TestUtilityText::extractTaggedValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("value");
    QTest::newRow("at") << "x IranKovimar@2019.4.1+build y" << "IranKovimar" << "2019.4.1";
    QTest::newRow("dot") << "IranKovimar.2019.4.1+b" << "IranKovimar" << "2019.4.1";
    QTest::newRow("dot and at") << "IranKovimar.@2019.4.1+b" << "IranKovimar" << "2019.4.1";
    QTest::newRow("bare") << "IranKovimar2019.4.1+b" << "IranKovimar" << "2019.4.1";
    QTest::newRow("shortest value") << "IranKovimar@1+a+b" << "IranKovimar" << "1";
    // The first '+' is followed by a blank and does not end the value. The second one is followed
    // by 'x', so "1+ " is returned with its blank.
    QTest::newRow("plus needs a word") << "IranKovimar@1+ +x" << "IranKovimar" << "1+ ";
    // A value cannot run over a line end. In the row after this one the search goes on and finds
    // the match in the second line.
    QTest::newRow("line break before plus") << "IranKovimar@1\n+x" << "IranKovimar" << "";
    QTest::newRow("later line matches") << "IranKovimar@1\nIranKovimar@2+x" << "IranKovimar" << "2";
    QTest::newRow("case matters") << "irankovimar@1+x" << "IranKovimar" << "";
    // The first "Date" has no '+' on its line and is passed over. The colon is not one of the
    // separators that are dropped, so it stays in the value.
    QTest::newRow("date") << "Date x\nDate:20190102030405+z" << "Date" << ":20190102030405";
    QTest::newRow("no tag") << "nothing here+x" << "IranKovimar" << "";
    // The tag goes into the pattern as it is. A lone "(" makes the pattern invalid, which gives an
    // empty value and no failure.
    QTest::newRow("invalid tag") << "a(b+c" << "(" << "";
}

void TestUtilityText::extractTaggedValue()
{
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QFETCH(QString, value);
    QCOMPARE(Utility::ExtractTaggedValue(text, tag), value);
}

void TestUtilityText::readVersionMarker()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Navngo.key");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The marker stands in the second line, behind a UTF-8 mark and a Windows line end, so neither
    // may disturb the search. The value ends at the '+' before "Map".
    file.write("\xef\xbb\xbfheader\r\nIranKovimar@2020h2+Map\r\n");
    // The reader opens the file by its path, so the buffered bytes must be written out first.
    file.close();
    QCOMPARE(Utility::ReadVersionMarker(path), QStringLiteral("2020h2"));
}

void TestUtilityText::takeLine()
{
    QByteArray buffer("first\r\nsec");
    // '\r' and '\n' each end a line and stay at its end, so "\r\n" yields two lines, the second
    // being just "\n".
    QCOMPARE(Utility::TakeLine(buffer), QStringLiteral("first\r"));
    QCOMPARE(Utility::TakeLine(buffer), QStringLiteral("\n"));
    QCOMPARE(buffer, QByteArray("sec"));
    // The partial line waits for its end.
    QCOMPARE(Utility::TakeLine(buffer), QString());
    QCOMPARE(buffer, QByteArray("sec"));
    buffer += "ond\n";
    QCOMPARE(Utility::TakeLine(buffer), QStringLiteral("second\n"));
    QVERIFY(buffer.isEmpty());
    QCOMPARE(Utility::TakeLine(buffer), QString());
    QVERIFY(buffer.isEmpty());

    // The size 10 keeps the bytes behind the zero byte. The returned text stops at that byte, but
    // the whole line up to '\n' leaves the buffer, so "cd" is lost and "rest" remains.
    QByteArray withNul("ab\0cd\nrest", 10);
    QCOMPARE(Utility::TakeLine(withNul), QStringLiteral("ab"));
    QCOMPARE(withNul, QByteArray("rest"));
}

void TestUtilityText::takeLines_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines");  // trimmed, empty ones dropped, as callers read them
    QTest::addColumn<QByteArray>("left");

    QTest::newRow("several lines in one chunk")
        << QByteArrayList{"a\nb\nc\n"} << QStringList{"a", "b", "c"} << QByteArray();
    // The first chunk leaves " 2" in the buffer, which the second completes to " 20%". The last
    // chunk has no line end, so " 30%" stays behind.
    QTest::newRow("line split over chunks")
        << QByteArrayList{" 10%\r 2", "0%\r 3", "0%"} << QStringList{"10%", "20%"} << QByteArray(" 30%");
    // "x\r" is already a complete line. The "\n" of the next chunk then counts as a line of its
    // own, which is empty after trimming and gets dropped.
    QTest::newRow("crlf split between chunks")
        << QByteArrayList{"x\r", "\ny\r\n"} << QStringList{"x", "y"} << QByteArray();
    // D9 86 is one letter. The bytes wait in the buffer undecoded until the line is complete;
    // decoding chunk by chunk would break the letter.
    QTest::newRow("utf-8 split inside a character")
        << QByteArrayList{"\xd9", "\x86\n"} << QStringList{QStringLiteral("ن")} << QByteArray();
}

void TestUtilityText::takeLines()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, left);

    // The buffer lives across all chunks, as it must for any caller: TakeLines removes the
    // complete lines and leaves the unfinished one for the next chunk.
    QByteArray buffer;
    QStringList seen;
    for (const QByteArray &chunk : chunks) {
        buffer += chunk;
        for (const QString &line : Utility::TakeLines(buffer))
            if (!line.trimmed().isEmpty())
                seen << line.trimmed();
    }
    QCOMPARE(seen, lines);
    QCOMPARE(buffer, left);
    // With true the rest is handed out as a last line, untrimmed and without a line end, and the
    // buffer ends up empty. An empty buffer gives no line at all, not an empty one.
    const QStringList last = Utility::TakeLines(buffer, true);
    QCOMPARE(last, left.isEmpty() ? QStringList() : QStringList{QString::fromUtf8(left)});
    QVERIFY(buffer.isEmpty());
}

void TestUtilityText::reverseString()
{
    QCOMPARE(Utility::ReverseString(QStringLiteral("E:\\abc")), QStringLiteral("cba\\:E"));
    QCOMPARE(Utility::ReverseString(QString()), QString());
    // UTF-16 code units, so a pair is reversed too.
    const QString pair = QString::fromUcs4(U"a\U0001F600");
    const QString reversed = Utility::ReverseString(pair);
    // The text has three units, 'a' and the two halves of the pair. Reversed, the second half
    // comes first, so the result is not meant to be shown as text.
    QCOMPARE(reversed.size(), 3);
    QCOMPARE(reversed[0], pair[2]);
    QCOMPARE(reversed[1], pair[1]);
}

void TestUtilityText::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "x<b>mid</b>y" << "mid";
    QTest::newRow("first pair") << "<b>1</b><b>2</b>" << "1";
    // Nothing between the markers and a missing marker both give an empty string, so a caller
    // cannot tell the two apart from the result.
    QTest::newRow("empty between") << "<b></b>" << "";
    QTest::newRow("no open") << "mid</b>" << "";
    QTest::newRow("no close") << "<b>mid" << "";
    // The first close stands before the first open, which ends the search; the later close is not
    // tried.
    QTest::newRow("close before open, and after") << "</b><b>mid</b>" << "";
}

void TestUtilityText::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(TextBetween(text, "<b>", "</b>"), result);
}

void TestUtilityText::allTextBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("result");
    QTest::newRow("three pairs") << "<i>1</i> <i>2</i><i>3</i>" << QStringList{"1", "2", "3"};
    // After the first pair the next close comes before the next open, so the list stops there and
    // "2" is not reached.
    QTest::newRow("stray close ends the list") << "<i>1</i></i><i>2</i>" << QStringList{"1"};
    QTest::newRow("open without close") << "<i>1</i><i>2" << QStringList{"1"};
    QTest::newRow("none") << "plain" << QStringList();
}

// The last check does not depend on the row. In "|a|b|" the middle bar closes "a" and also opens
// "b", so three bars give two values.
void TestUtilityText::allTextBetween()
{
    QFETCH(QString, text);
    QFETCH(QStringList, result);
    QCOMPARE(AllTextBetween(text, "<i>", "</i>"), result);
    // Same marker on both sides.
    QCOMPARE(AllTextBetween("|a|b|", "|", "|"), (QStringList{"a", "b"}));
}

// The setting may be hexadecimal or decimal: "64" is 0x40. Vista, 0x80, is the limit and does not
// itself count as older; 0x30 and 0x40 lie below it.
void TestUtilityText::windowsVersions_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("olderThanVista");
    QTest::newRow("default") << QByteArray() << "WV_WINDOWS10" << false;
    QTest::newRow("seven") << QByteArray("0x0090") << "WV_WINDOWS7" << false;
    QTest::newRow("vista") << QByteArray("0x80") << "WV_VISTA" << false;
    QTest::newRow("xp") << QByteArray("0x30") << "WV_XP" << true;
    QTest::newRow("2003") << QByteArray("64") << "WV_2003" << true;
    QTest::newRow("ce") << QByteArray("0x100") << "WV_CE" << false;
    // A number without a known name comes back as its bare hexadecimal digits, in lower case and
    // without "0x".
    QTest::newRow("no row") << QByteArray("0xf0") << "f0" << false;
}

void TestUtilityText::windowsVersions()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, name);
    QFETCH(bool, olderThanVista);
    // The empty setting stands for "not set": the variable is left alone, and the version falls
    // back to Windows 10.
    if (!setting.isEmpty())
        qputenv("VELMOR_WINDOWS_VERSION", setting);
    QCOMPARE(Utility::CurrentWindowsVersionName(), name);
    QCOMPARE(Utility::IsOlderThanVista(), olderThanVista);
}

void TestUtilityText::machineGuid()
{
    const QString text = platform::machineIdText();
    const QUuid id = Utility::MachineGuid();
    // Without a machine id the result is the null UUID, which still prints as a full string of
    // zeros, so an empty text is never to be expected.
    if (text.isEmpty())
        QCOMPARE(id.toString(), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    else
        QCOMPARE(id.toString(), "{" + text + "}");
}

namespace {
// A Qt message handler is a plain function pointer, so the lambda below cannot capture anything
// and the counter has to live outside the function.
int debugMessages = 0;
}

void TestUtilityText::printBackTrace()
{
    // Two debug messages per frame (number, address), then the hash.
    debugMessages = 0;
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &) {
        if (type == QtDebugMsg)
            ++debugMessages;
    });
    const int result = Utility::PrintBackTrace();
    // The earlier handler goes back before the checks, because a failed check leaves the function
    // at once and would otherwise keep the counting handler installed.
    qInstallMessageHandler(previous);
    QCOMPARE(result, 0);
    // Pairs of messages plus the single hash always make an odd number. One frame gives 3, and the
    // upper limit of 64 frames gives 129.
    QVERIFY(debugMessages % 2 == 1);
    QVERIFY(debugMessages >= 3 && debugMessages <= 2 * 64 + 1);
}

QTEST_GUILESS_MAIN(TestUtilityText)
#include "tst_utility_text.moc"
