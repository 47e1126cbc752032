// The 7-Zip workers: output parsing, outcomes and texts (with a scripted
// tool), and real runs of 7-Zip on small trees and crafted archives.
#include "copytool/treehelpers.h"
#include "operations/archivemethods.h"
#include "operations/externaltools.h"
#include "operations/fakescript.h"
#include "operations/freespace.h"
#include "operations/spyvalues.h"
#include "operations/sevenzipexearchivecreator.h"
#include "operations/sevenzipexearchiveextractor.h"
#include "operations/sevenzipoutput.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads a recorded tool output from the tools folder under VELMOR_FIXTURES_DIR. The macro has to
// be a plain string literal, because it is joined to the neighbouring literal while compiling.
QByteArray fixture(const QString &name)
{
    return readFile(QStringLiteral(VELMOR_FIXTURES_DIR "/tools/") + name);
}

// Plays an output to one parser in pieces of chunkSize bytes, as if a pipe had delivered it, and
// collects what each piece yields. The parser outlives the loop, so a figure cut by a piece border
// can still be completed. chunkSize must be above 0, or the loop would not advance; the last piece
// may be shorter.
QList<double> feedInChunks(const QByteArray &output, int chunkSize)
{
    SevenZipProgressParser parser;
    QList<double> figures;
    for (int i = 0; i < output.size(); i += chunkSize) {
        // A piece may yield nothing, and yields one figure at most, so the list can be shorter
        // than the number of pieces.
        if (const auto f = parser.feed(output.mid(i, chunkSize)))
            figures << *f;
    }
    return figures;
}


// A text as a Python literal (carriage returns and all).
QString pythonText(const QString &text)
{
    // Python takes a raw carriage return in its source as a line end, which would break the quoted
    // text, so it is written as the two characters \r. Quotes and backslashes get a backslash in
    // front. A line feed is not handled, so names must not hold one.
    QString literal = "'";
    for (const QChar c : text)
        literal += c == '\r' ? QString("\\r") : c == '\'' || c == '\\' ? QString("\\") + c : QString(c);
    return literal + "'";
}

// Makes a zip archive with Python's zipfile, which writes names as given
// ("../x", "/abs/x"). "name -> target" makes a symbolic link entry.
bool craftZip(const QString &zipPath, const QStringList &names)
{
    // The script is built line by line and handed to "python3 -c"; the archive's path travels as
    // an argument, so it needs no quoting. The names do stand in bare quotes here, unlike in
    // craftTar, so they must hold no quote or backslash.
    QStringList code{"import zipfile, sys", "z = zipfile.ZipFile(sys.argv[1], 'w')"};
    for (const QString &n : names) {
        // The arrow with its blanks is four characters long: "l -> ../.." has it at 1, so left(1)
        // gives "l" and mid(5) gives "../..".
        const int arrow = n.indexOf(" -> ");
        if (arrow < 0) {
            code << QStringLiteral("z.writestr('%1', 'x')").arg(n);
            continue;
        }
        // A zip entry becomes a link through its Unix mode: create_system 3 says the upper 16 bits
        // of the attributes are such a mode, and 0o120777 is a link's. The target is stored as the
        // entry's content.
        code << QStringLiteral("i = zipfile.ZipInfo('%1')").arg(n.left(arrow)) << "i.create_system = 3"
             << "i.external_attr = 0o120777 << 16" << QStringLiteral("z.writestr(i, '%1')").arg(n.mid(arrow + 4));
    }
    code << "z.close()";
    // QProcess::execute gives a negative value when python3 cannot be started or crashes, so that
    // counts as a failure just like a Python error.
    return QProcess::execute("python3", {"-c", code.join('\n'), zipPath}) == 0;
}

// Makes a tar archive with Python's tarfile, names as given: "name/" a
// folder, "name -> target" a symbolic link, anything else a file.
bool craftTar(const QString &tarPath, const QStringList &names)
{
    // Unlike in a zip, a link's target is a header field here, so 7-Zip's listing can show it.
    // Names go through pythonText, which lets a row use a carriage return.
    QStringList code{"import io, tarfile, sys", "t = tarfile.open(sys.argv[1], 'w')"};
    for (const QString &n : names) {
        // The arrow is looked for before the closing slash, so "name -> folder/" makes a link and
        // not a folder.
        const int arrow = n.indexOf(" -> ");
        if (arrow >= 0) {
            code << QStringLiteral("i = tarfile.TarInfo(%1)").arg(pythonText(n.left(arrow)))
                 << "i.type = tarfile.SYMTYPE" << QStringLiteral("i.linkname = %1").arg(pythonText(n.mid(arrow + 4)))
                 << "t.addfile(i)";
        } else if (n.endsWith('/')) {
            // TarInfo starts with a file's mode, 0o644. A folder unpacked with that could not be
            // entered, and the entries below it could not be written.
            code << QStringLiteral("i = tarfile.TarInfo(%1)").arg(pythonText(n)) << "i.type = tarfile.DIRTYPE"
                 << "i.mode = 0o755" << "t.addfile(i)";
        } else {
            // addfile copies as many bytes as the header's size tells, and that is 0 by default,
            // so the size has to match the one byte of content.
            code << QStringLiteral("i = tarfile.TarInfo(%1)").arg(pythonText(n)) << "i.size = 1"
                 << "t.addfile(i, io.BytesIO(b'x'))";
        }
    }
    code << "t.close()";
    return QProcess::execute("python3", {"-c", code.join('\n'), tarPath}) == 0;
}

} // namespace

// Tests the 7-Zip workers on three levels: the parsers get plain text, the workers run a shell
// script in place of 7-Zip where exit codes, crashes and command lines matter, and real archives
// go through the real tool. Qt Test calls the private slots in the order declared, and a slot
// named with "_data" supplies the rows for the slot it is named after. Tests that need files make
// a fresh temporary folder for each row, so rows do not see each other's archives.
class TestSevenZip : public QObject {
    Q_OBJECT
private slots:
    void progressChunks_data();
    void progressChunks();
    void progressOfRecordedOutput_data();
    void progressOfRecordedOutput();
    void progressStaysWithinBounds();
    void unsafeEntries_data();
    void unsafeEntries();
    void checkParameters_data();
    void checkParameters();
    void exitCodes_data();
    void exitCodes();
    void outputTail();
    void commandLines_data();
    void commandLines();
    void roundTrip();
    void compressionLevel_data();
    void compressionLevel();
    void unpackedSize_data();
    void unpackedSize();
    void extractionNeedsRoom();
    void creationReplacesArchive();
    void creationKeepsNewArchiveWhenItCannotTakeItsName();
    void encryptedArchiveFails_data();
    void encryptedArchiveFails();
    void climbingArchiveWritesNothingOutside_data();
    void climbingArchiveWritesNothingOutside();
    void climbingTarRefusedFromListing_data();
    void climbingTarRefusedFromListing();
};

void TestSevenZip::progressChunks_data()
{
    // Each element of "chunks" is one call of feed(); "figures" holds what the calls yield
    // together, pieces without a figure leaving no trace.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<double>>("figures");
    // One piece with two figures yields the newer one: 12% is dropped and 13.5% comes out as
    // 0.135.
    QTest::newRow("CR form, newest counts") << QList<QByteArray>{"\r 12% 3\r 13.5%"} << QList<double>{0.135};
    QTest::newRow("backspace form") << QList<QByteArray>{"  0%\b\b\b\b    \b\b\b\b  6% 1 + a", "\b\b\b 21% 1 + a"}
                                    << QList<double>{0.06, 0.21};
    // The digit 4 is kept until the next piece brings "5%". A parser starting afresh with each
    // piece would report 0.05 or nothing.
    QTest::newRow("split figure") << QList<QByteArray>{"\r 4", "5% x"} << QList<double>{0.45};
    // The second 7% is a redraw with another file name behind it; an unchanged figure is not
    // reported again.
    QTest::newRow("same figure once") << QList<QByteArray>{"\r 7%", " 1 - a\r 7% 2 - b"} << QList<double>{0.07};
    // A percentage counts only after a carriage return or backspace has begun a redraw, so the 45%
    // is passed over.
    QTest::newRow("figure before any redraw") << QList<QByteArray>{"45% x", "\r 50%"} << QList<double>{0.5};
    QTest::newRow("no figures") << QList<QByteArray>{"  0M Scan  ./src/\b\b\b", "ERROR: 100 files\n"}
                                << QList<double>{};
    // Fractions stay within 0 to 1, however large the figure.
    QTest::newRow("over 100% clamped") << QList<QByteArray>{"\r 250%"} << QList<double>{1.0};
    // 400 nines are beyond the largest double, about 1.8e308. The result still has to be 1.0, not
    // infinity and not a missing figure.
    QTest::newRow("figure beyond any number") << QList<QByteArray>{"\r " + QByteArray(400, '9') + ".5%"}
                                              << QList<double>{1.0};
    // The value decides, not the number of digits: a hundred zeros and a 7 are still 7%.
    QTest::newRow("leading zeros") << QList<QByteArray>{"\r " + QByteArray(100, '0') + "7%"} << QList<double>{0.07};
    // Both figures are malformed, the first without a digit after its dot and the second with one
    // dot too many, so neither is rounded to something usable.
    QTest::newRow("no digit after the dot") << QList<QByteArray>{"\r 12.%", "\r 12.5.%"} << QList<double>{};
    QTest::newRow("figure not at the line's start") << QList<QByteArray>{"\r x 40%", "\r 41%"}
                                                    << QList<double>{0.41};
    // A long line after a redraw: only its start matters.
    QTest::newRow("long line") << QList<QByteArray>{"\r 3", QByteArray(300000, '0').prepend("%"), "\r 9%"}
                               << QList<double>{0.03, 0.09};
}

void TestSevenZip::progressChunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<double>, figures);
    SevenZipProgressParser parser;
    QList<double> got;
    // The same parser gets all pieces of a row in order; rows such as "split figure" depend on
    // what it keeps between calls.
    for (const QByteArray &c : chunks) {
        if (const auto f = parser.feed(c))
            got << *f;
    }
    QCOMPARE(got, figures);
}

void TestSevenZip::progressOfRecordedOutput_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<double>>("figures");
    QTest::newRow("compress") << "7z-compress-stderr.txt"
                              << QList<double>{0, 0.06, 0.21, 0.36, 0.46, 0.55, 0.63, 0.70, 0.77, 0.84, 0.89, 0.95};
    QTest::newRow("extract") << "7z-extract-stderr.txt" << QList<double>{0, 1.0};
}

void TestSevenZip::progressOfRecordedOutput()
{
    QFETCH(QString, file);
    QFETCH(QList<double>, figures);
    const QByteArray output = fixture(file);
    // Guards the fixture itself: an empty file, or one whose backspaces were lost, would leave the
    // redraw form untested.
    QVERIFY(output.contains('\b'));
    // Byte by byte every figure comes out; in larger pieces each piece
    // gives its newest, so the figures seen are a part of them, in order,
    // ending with the last one.
    QCOMPARE(feedInChunks(output, 1), figures);
    // The last size is the whole output, which makes a single piece and so yields just the final
    // figure.
    for (const int size : {5, 64, int(output.size())}) {
        const QList<double> seen = feedInChunks(output, size);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), figures.last());
        // Checks that the figures seen appear in the full list in the same order. The index only
        // moves forward: for 0.06, 0.36, 0.95 it goes to 1, 3 and 11. A figure out of order, or
        // one not in the list, runs it off the end and fails.
        int at = 0;
        for (const double f : seen) {
            while (at < figures.size() && figures[at] != f)
                ++at;
            QVERIFY2(at < figures.size(), qPrintable(QString::number(f)));
        }
    }
}

void TestSevenZip::progressStaysWithinBounds()
{
    // Any bytes, in pieces of any size: every figure is a fraction, and the
    // sanitizers see no undefined behaviour.
    QRandomGenerator random(20240611);
    // These are mostly characters that mean something in a progress line, so random strings often
    // come close to a figure. The generator's fixed seed repeats the same strings in every run, so
    // a failure can be reproduced.
    const QByteArray alphabet("0123456789.%\r\b\n \t-x");
    for (int round = 0; round < 200; ++round) {
        QByteArray output;
        // The upper bound is exclusive, giving 1 to 399 bytes; the start value is drawn once per
        // string.
        for (int i = random.bounded(1, 400); i > 0; --i)
            output += alphabet[random.bounded(alphabet.size())];
        // Pieces are 1 to 49 bytes long, never 0, which feedInChunks could not handle. On failure
        // the string is shown percent-encoded, since control characters would garble the message.
        for (const double f : feedInChunks(output, random.bounded(1, 50)))
            QVERIFY2(f >= 0.0 && f <= 1.0, output.toPercentEncoding().constData());
    }
}

void TestSevenZip::unsafeEntries_data()
{
    // A listing is the text 7-Zip prints, with blocks of "Key = value" lines. "unsafe" is the path
    // expected to be reported and is compared only if the function reports one.
    QTest::addColumn<QString>("listing");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("unsafe");
    const QString plain = "Path = a/b.txt\nFolder = -\n\nPath = a\nFolder = +\n";
    QTest::newRow("plain") << plain << true << "";
    // One level down and two up ends above the root, although the path begins harmlessly. The
    // entries before it show that the search goes past the first block.
    QTest::newRow("dot dot") << plain + "\nPath = a/../../x\n" << false << "a/../../x";
    QTest::newRow("absolute") << "Path = /etc/x\n" << false << "/etc/x";
    QTest::newRow("drive") << "Path = C:\\x\n" << false << "C:\\x";
    QTest::newRow("backslash climb") << "Path = a\\..\\..\\x\n" << false << "a\\..\\..\\x";
    // Linux builds take "\\" as a character of a name: "x\\y" is a link in
    // the root there, whose ".." leaves; Windows builds read a link in "x".
    QTest::newRow("backslash name, link climbing from the root")
        << "Path = x\\y\nSymbolic Link = ..\n\nPath = x\\y/evil.txt\n" << false << "x\\y";
    // Read as one name, the link leads to z in the root; read as a link in folder x, it leads to
    // x/z. Both are inside, so it passes.
    QTest::newRow("backslash name, link staying inside either way")
        << "Path = x\\y\nSymbolic Link = z\n\nPath = x\\y/ok.txt\n" << true << "";
    // A symbolic link is followed from its own folder, so "../f" in d ends at f in the root. The
    // empty "Hard Link" line must count as no link at all.
    QTest::newRow("link inside") << "Path = d/l\nSymbolic Link = ../f\nHard Link = \n" << true << "";
    // From folder d the first ".." reaches the root and the second leaves it.
    QTest::newRow("link out") << "Path = d/l\nSymbolic Link = ../../f\n" << false << "d/l";
    QTest::newRow("link absolute") << "Path = l\nSymbolic Link = /etc\n" << false << "l";
    // A hard link's target is read from the archive's root, not from the entry's folder, so the
    // "../f" that a symbolic link in d may have already leaves here.
    QTest::newRow("hard link out") << "Path = d/h\nHard Link = ../f\n" << false << "d/h";

    // 7-Zip's listing of a tar made with "tar -cf x.tar .": "." is the
    // folder itself and "./" a level of nothing.
    const QString tarOfDot = QString::fromUtf8(fixture("7z-list-tar-stdout.txt"));
    // Makes sure the recording still holds the "./" names and the hard link that the next rows are
    // about.
    QVERIFY(tarOfDot.contains("Path = ./sub/ok\n") && tarOfDot.contains("Hard Link = ./f.txt\n"));
    QTest::newRow("tar of .") << tarOfDot << true << "";
    // If "./sub" were counted as two levels, "../../outside" would seem to stay inside. The "." is
    // no level, so the second ".." leaves.
    QTest::newRow("tar of ., link climbing past ./") << tarOfDot + "\nPath = ./sub/l\nSymbolic Link = ../../outside\n"
                                                     << false << "./sub/l";
    // Reaching the root itself is allowed; only going above it is not.
    QTest::newRow("tar of ., link to the folder itself") << tarOfDot + "\nPath = ./sub/up\nSymbolic Link = ..\n"
                                                         << true << "";
    // A link standing for the folder itself is read from outside it; an
    // empty path is an answer, not "nothing unsafe".
    QTest::newRow("link with an empty path") << "Path = \nSymbolic Link = sub\n" << false << "";
    QTest::newRow("link named .") << "Path = .\nSymbolic Link = sub\n" << false << ".";
    // Each entry lands where the links before it lead.
    QTest::newRow("chain of links") << "Path = a/l\nSymbolic Link = ..\n\nPath = a/l/m\nSymbolic Link = ../escaped\n"
                                    << false << "a/l/m";
    // Shortened as text, a/l/../x would be a/x. Followed through the link, a/l is the root and the
    // ".." after it leaves.
    QTest::newRow("hard link through a link") << "Path = a/l\nSymbolic Link = ..\n\nPath = h\nHard Link = a/l/../x\n"
                                              << false << "h";
    // Here a/l leads to b, so m lands in b and its "../c" ends at c in the root.
    QTest::newRow("chain staying inside") << "Path = a/l\nSymbolic Link = ../b\n\nPath = a/l/m\nSymbolic Link = ../c\n"
                                          << true << "";
    // A later link can make an earlier target leave.
    QTest::newRow("target turned out by a later link")
        << "Path = x\nSymbolic Link = y/../outside\n\nPath = y\nSymbolic Link = .\n" << false << "x";
    // A loop has no end that could be checked, so it is refused and the first of its links is
    // named.
    QTest::newRow("links in a loop") << "Path = a\nSymbolic Link = b\n\nPath = b\nSymbolic Link = a\n" << false << "a";
    // Only line feeds end the listing's lines.
    QTest::newRow("carriage return in a target") << "Path = l\nSymbolic Link = ok\r/../../x\n" << false << "l";
}

// The result is an optional, so an unsafe entry with an empty path stays distinct from finding
// none.
void TestSevenZip::unsafeEntries()
{
    QFETCH(QString, listing);
    QFETCH(bool, safe);
    QFETCH(QString, unsafe);
    const std::optional<QString> found = FirstUnsafeArchiveEntry(listing);
    QCOMPARE(found.has_value(), !safe);
    if (found)
        QCOMPARE(*found, unsafe);
}

void TestSevenZip::checkParameters_data()
{
    // "missing" names the one thing that does not exist in a row. %1 in the expected texts becomes
    // the temporary folder, which is not known until the test runs.
    QTest::addColumn<bool>("creator");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("detail");   // %1 = temp folder
    QTest::addColumn<QString>("message");
    QTest::newRow("x tool") << false << "tool" << "%1/no-7z not exists" << "";
    QTest::newRow("x archive") << false << "archive" << "compressed file %1/none.7z not exists" << "";
    QTest::newRow("x destination") << false << "folder" << "path to extract %1/none not exists" << "";
    QTest::newRow("a tool") << true << "tool" << "%1/no-7z not exists" << "عدم شناسایی ماژول فشرده سازی";
    QTest::newRow("a source") << true << "folder" << "path to compress %1/none not exists"
                              << "مسیر مورد نظر وجود ندارد\r\n%1/none";
}

void TestSevenZip::checkParameters()
{
    QFETCH(bool, creator);
    QFETCH(QString, missing);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    // The extractor needs an existing archive in the rows where something else is missing, or the
    // wrong complaint would come first. Its content does not matter, as nothing is unpacked.
    QVERIFY(writeFile(tmp.path() + "/a.7z", "x"));
    // All but the named item point to something that exists, so the rows with a tool need a real
    // 7-Zip on the machine.
    const QString tool = missing == "tool" ? tmp.path() + "/no-7z" : SevenZipPath();
    const QString folder = missing == "folder" ? tmp.path() + "/none" : tmp.path();
    QScopedPointer<BaseAsyncWorker> worker;
    if (creator) {
        auto *c = new SevenzipExeArchiveCreator;
        c->ToolPath = tool;
        c->SourceDir = folder;
        c->ArchivePath = tmp.path() + "/missing-folder/out.7z";  // not tested here
        worker.reset(c);
    } else {
        auto *x = new SevenzipExeArchiveExtractor;
        x->ToolPath = tool;
        x->ArchivePath = missing == "archive" ? tmp.path() + "/none.7z" : tmp.path() + "/a.7z";
        x->DestinationDir = folder;
        worker.reset(x);
    }
    // The check must return false and also fill the error fields, which callers read afterwards.
    // The title depends on the kind of worker alone, the detail and message on what is missing.
    QVERIFY(!worker->CheckParameters());
    QVERIFY(worker->HasError);
    QCOMPARE(worker->ErrorTitle, creator ? QString("خطا در فشرده سازی فایلها") : QString("خطا در اکسترکت کردن فایلها"));
    QCOMPARE(worker->ErrorDetail, detail.arg(tmp.path()));
    QCOMPARE(worker->ErrorMessage, message.arg(tmp.path()));
}

void TestSevenZip::exitCodes_data()
{
    // "ending" is shell code put at the end of the scripted tool. It decides whether the tool
    // exits with a code, dies by a signal or hangs.
    QTest::addColumn<bool>("creator");
    QTest::addColumn<bool>("acceptWarnings");
    QTest::addColumn<QByteArray>("ending");  // how the scripted tool ends
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");
    // The extractor adds the tool's standard output to its error detail, and the script prints
    // "listed". The creator's rows expect the detail without it.
    const QString out = ", output: listed\n";
    QTest::newRow("x warning accepted") << false << true << QByteArray("exit 1") << true << "" << "";
    QTest::newRow("x warning refused") << false << false << QByteArray("exit 1") << false
                                       << "7z.exe error: warning" + out << "";
    QTest::newRow("x memory") << false << false << QByteArray("exit 8") << false
                              << "7z.exe error: Not enough memory for operation" + out
                              << "عدم وجود حافظه ی کافی بروی دستگاه";
    QTest::newRow("x code 3") << false << false << QByteArray("exit 3") << false
                              << "7z.exe error: exit code 3" + out << "";
    // The shell sends the signal to itself, so the process ends by a signal and not with an exit
    // code.
    QTest::newRow("x crash") << false << false << QByteArray("kill -SEGV $$") << false << "7z.exe crashed" << "";
    // A 7-Zip whose progress stops is ended once its silence bound is over.
    QTest::newRow("x goes silent") << false << false << QByteArray("exec sleep 60") << false
                                   << "7z.exe timed out: no progress for 0.3 seconds" << "";
    QTest::newRow("a warning accepted") << true << true << QByteArray("exit 1") << true << "" << "";
    QTest::newRow("a warning refused") << true << false << QByteArray("exit 1") << false << "7z.exe error: warning"
                                       << "";
    // Accepting warnings covers exit code 1; code 8 stays a failure even so.
    QTest::newRow("a memory") << true << true << QByteArray("exit 8") << false
                              << "7z.exe error: Not enough memory for operation" << "";
    QTest::newRow("a crash") << true << true << QByteArray("kill -SEGV $$") << false << "7z.exe crashed" << "";
    QTest::newRow("a goes silent") << true << true << QByteArray("exec sleep 60") << false
                                   << "7z.exe timed out: no progress for 0.3 seconds" << "";
    // The caller no longer needs the archive ("#stop" sets EndNow).
    QTest::newRow("a no longer needed") << true << true << QByteArray("#stop\nexec sleep 60") << false
                                        << "7z.exe stopped: its work is not needed any more" << "";
}

// Runs a worker against a script that answers "l" with one harmless entry. For the real work it
// prints 50% on standard error and "listed" on standard output, and with "a" also writes a file to
// the path in its second argument. Then comes the row's ending, so that the outcome depends on how
// the tool ended.
void TestSevenZip::exitCodes()
{
    QFETCH(bool, creator);
    QFETCH(bool, acceptWarnings);
    QFETCH(QByteArray, ending);
    QFETCH(bool, ok);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    // Listing succeeds; the real work prints a figure and ends as told.
    const QString tool = writeScript(tmp.path() + "/7z",
                                     "case \"$1\" in l) echo 'Path = a.txt'; exit 0;; esac\n"
                                     "printf '\\r 50%%' >&2; echo listed; [ \"$1\" = a ] && echo x > \"$2\"; "
                                     + ending);
    QVERIFY(writeFile(tmp.path() + "/in.7z", "x"));
    // The "#stop" row also contains "sleep", so both flags are true for it. For the shell "#stop"
    // is just a comment; this test alone gives it a meaning.
    const bool silent = ending.contains("sleep");
    const bool stopped = ending.startsWith("#stop");
    QScopedPointer<BaseAsyncWorker> worker;
    if (creator) {
        auto *c = new SevenzipExeArchiveCreator;
        c->ToolPath = tool;
        c->AcceptWarnings = acceptWarnings;
        // Asked first, so that the stopped row keeps the default silence bound and is ended by
        // EndNow, not by the 300 ms that the silent rows get.
        if (stopped)
            c->EndNow = [] { return true; };
        else if (silent)
            c->SilenceMs = 300;
        c->SourceDir = tmp.path();
        c->ArchivePath = tmp.path() + "/out.7z";
        worker.reset(c);
    } else {
        auto *x = new SevenzipExeArchiveExtractor;
        x->ToolPath = tool;
        x->AcceptWarnings = acceptWarnings;
        if (silent)
            x->SilenceMs = 300;
        x->ArchivePath = tmp.path() + "/in.7z";
        x->DestinationDir = tmp.path();
        worker.reset(x);
    }
    // The spy has to exist before Run, as signals sent earlier would be lost.
    QSignalSpy progress(worker.data(), &BaseAsyncWorker::ProgressChanged);
    // An announced message that does not come fails the test, so this checks the log as well.
    // mid(5) cuts "exit " off the ending to get the code. The stopped row also counts as silent
    // here, so it expects the "timed out" wording.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        ending.startsWith("exit ") ? "^7z\\.exe exited with exit code " + ending.mid(5) + " and normal exit$"
        : silent                   ? QByteArray("^7z\\.exe exited with exit code -?\\d+ and timed out exit$")
                                   : QByteArray("^7z\\.exe exited with exit code -?\\d+ and crash exit$")));
    // Announced for successful rows only: elsewhere the missing message would itself be a failure.
    if (ok)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(creator ? "^compression success in [0-9.]+seconds$"
                                                                    : "^extraction success in [0-9.]+seconds$"));
    QVERIFY(worker->CheckParameters());
    QCOMPARE(worker->Run(), ok);
    QCOMPARE(worker->HasError, !ok);
    QCOMPARE(worker->ErrorDetail, detail);
    QCOMPARE(worker->ErrorMessage, message);
    // The figure, then exactly one 1.0 once the tool has ended (a tool
    // ended at once may not have printed its figure yet).
    QList<double> figures = spyValues(progress);
    // With EndNow true from the start, the tool may be ended before its 50% is read. The missing
    // 0.5 is filled in, so that one comparison serves all rows.
    if (stopped && figures.size() == 1)
        figures.prepend(0.5);
    QCOMPARE(figures, (QList<double>{0.5, 1.0}));
    // Whatever the outcome, no partial file may be left, and the archive has its final name only
    // after a success, even though the script writes a file in the failing rows too.
    if (creator) {
        QVERIFY(!QFile::exists(tmp.path() + "/out.7z.part.7z"));
        QCOMPARE(QFile::exists(tmp.path() + "/out.7z"), ok);
    }
}

// The script prints 1976 times B and then 1024 times E, 3000 characters in all, and exits with 2.
// Its listing is empty, which does not stop the extraction.
void TestSevenZip::outputTail()
{
    QTemporaryDir tmp;
    const QString tool = writeScript(tmp.path() + "/7z",
                                     "case \"$1\" in l) exit 0;; esac\n"
                                     "printf 'B%.0s' $(seq 1 1976); printf 'E%.0s' $(seq 1 1024); exit 2");
    QVERIFY(writeFile(tmp.path() + "/in.7z", "x"));
    SevenzipExeArchiveExtractor x;
    x.ToolPath = tool;
    x.ArchivePath = tmp.path() + "/in.7z";
    x.DestinationDir = tmp.path();
    QSignalSpy progress(&x, &BaseAsyncWorker::ProgressChanged);
    QVERIFY(!x.Run());
    // Just the last 1024 characters go into the detail. A tail one longer would begin with a B,
    // and the first 1024 would be B throughout.
    QCOMPARE(x.ErrorDetail, "7z.exe error: Fatal error, output: " + QString(1024, 'E'));
}

void TestSevenZip::commandLines_data()
{
    // "calls" holds one line for each start of the tool, in order, so a row also fixes how often
    // it is started.
    QTest::addColumn<bool>("creator");
    QTest::addColumn<QString>("archive");    // relative to the temp folder, the working folder here
    QTest::addColumn<QStringList>("calls");  // %1 = temp folder
    // The archive is listed first and unpacked in a second call, which gives the worker the chance
    // to refuse it in between.
    QTest::newRow("extract") << false << "%1/in.7z"
                             << QStringList{"l -slt -ba %1/in.7z", "x %1/in.7z -o%1/out -y -bsp2 -bb3"};
    // 7-Zip would take an argument beginning with "-" as a switch; "./" in front makes it a path
    // again.
    QTest::newRow("extract, name like a switch")
        << false << "-in.7z" << QStringList{"l -slt -ba ./-in.7z", "x ./-in.7z -o%1/out -y -bsp2 -bb3"};
    // The creator works on a partial name beside the final one. The "*" reaches 7-Zip as written,
    // since no shell expands it.
    QTest::newRow("create") << true << "%1/out.7z"
                            << QStringList{"a %1/out.7z.part.7z %1/src/* -bsp2 -bb3 -snl"};
    // 7-Zip reads "@name" as a list of files to use, so this name needs "./" as well.
    QTest::newRow("create, name like a list file")
        << true << "@out.7z" << QStringList{"a ./@out.7z.part.7z %1/src/* -bsp2 -bb3 -snl"};
}

void TestSevenZip::commandLines()
{
    QFETCH(bool, creator);
    QFETCH(QString, archive);
    QFETCH(QStringList, calls);
    QTemporaryDir tmp;
    // The rows with a bare file name mean a file in the working folder, so the temporary folder
    // becomes that for the run.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    // One line per call, the arguments joined by blanks.
    const QString tool = writeScript(tmp.path() + "/7z", "echo \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
                                                         "[ \"$1\" = a ] && echo x > \"$2\"; exit 0");
    QVERIFY(QDir().mkpath(tmp.path() + "/src") && QDir().mkpath(tmp.path() + "/out"));
    archive = archive.arg(tmp.path());
    bool ok;
    if (creator) {
        SevenzipExeArchiveCreator c;
        c.ToolPath = tool;
        c.SourceDir = tmp.path() + "/src";
        c.ArchivePath = archive;
        ok = c.Run();
    } else {
        QVERIFY(writeFile(archive, "x"));
        SevenzipExeArchiveExtractor x;
        x.ToolPath = tool;
        x.ArchivePath = archive;
        x.DestinationDir = tmp.path() + "/out";
        ok = x.Run();
    }
    // Restored before the checks below, as a failing check returns at once and would leave later
    // tests in a folder that is being removed.
    QDir::setCurrent(cwd);
    QVERIFY(ok);
    QStringList expected;
    for (const QString &c : qAsConst(calls))
        expected << c.arg(tmp.path());
    QCOMPARE(QString::fromUtf8(readFile(tmp.path() + "/calls")).split('\n', Qt::SkipEmptyParts), expected);
    // Removing the folder's prefix brings both forms of the archive path to a relative name, which
    // is then looked up in the temporary folder. The "x" was written to the partial name, so
    // finding it here shows that the file was renamed.
    if (creator)
        QCOMPARE(readFile(tmp.path() + "/" + QString(archive).remove(tmp.path() + "/")), QByteArray("x\n"));
}

// Packs and unpacks a small tree with the real tool, leaving ToolPath at its default. The tree has
// a name outside ASCII, a hidden file, a subfolder and a link, each of which could get lost on its
// own.
void TestSevenZip::roundTrip()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src";
    QVERIFY(writeFile(src + "/نقشه.dat", QByteArray(200000, 'm')));
    QVERIFY(writeFile(src + "/.hidden", "h"));
    QVERIFY(writeFile(src + "/sub/deep.txt", "d"));
    // The target is relative to the link's folder. That matters for the last check, where the
    // unpacked link must lead to the unpacked folder.
    QVERIFY(QFile::link("sub", src + "/sublink"));

    SevenzipExeArchiveCreator creator;
    creator.SourceDir = src;
    creator.ArchivePath = tmp.path() + "/backup.7z";
    QSignalSpy packed(&creator, &BaseAsyncWorker::ProgressChanged);
    QVERIFY(creator.CheckParameters());
    QVERIFY2(creator.Run(), qPrintable(creator.ErrorDetail));
    QCOMPARE(spyValues(packed).last(), 1.0);

    QVERIFY(QDir().mkpath(tmp.path() + "/out"));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = creator.ArchivePath;
    extractor.DestinationDir = tmp.path() + "/out";
    QSignalSpy unpacked(&extractor, &BaseAsyncWorker::ProgressChanged);
    QVERIFY(extractor.CheckParameters());
    QVERIFY2(extractor.Run(), qPrintable(extractor.ErrorDetail));
    QCOMPARE(spyValues(unpacked).last(), 1.0);
    QCOMPARE(readFile(tmp.path() + "/out/نقشه.dat"), QByteArray(200000, 'm'));
    QCOMPARE(readFile(tmp.path() + "/out/.hidden"), QByteArray("h"));
    QCOMPARE(readFile(tmp.path() + "/out/sub/deep.txt"), QByteArray("d"));
    // The link was stored as a link, not as a copy of the folder.
    QVERIFY(QFileInfo(tmp.path() + "/out/sublink").isSymLink());
    // symLinkTarget gives an absolute path worked out from where the link lies. A link stored with
    // an absolute target would still point into src.
    QCOMPARE(QFile::symLinkTarget(tmp.path() + "/out/sublink"), tmp.path() + "/out/sub");
}

void TestSevenZip::compressionLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("method");
    // -1 leaves the choice to 7-Zip; 0 stores the files uncompressed, which the archive shows as
    // "Copy".
    QTest::newRow("7-Zip's default") << -1 << "LZMA2";
    QTest::newRow("stored") << 0 << "Copy";
}

void TestSevenZip::compressionLevel()
{
    QFETCH(int, level);
    QFETCH(QString, method);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/map.dat", QByteArray(100000, 'm')));
    QVERIFY(writeFile(tmp.path() + "/src/sub/key.txt", "k"));
    SevenzipExeArchiveCreator creator;
    creator.SourceDir = tmp.path() + "/src";
    creator.ArchivePath = tmp.path() + "/a.7z";
    creator.CompressionLevel = level;
    QVERIFY(creator.CheckParameters());
    QVERIFY2(creator.Run(), qPrintable(creator.ErrorDetail));
    // The list must have exactly one entry, so no second method may turn up for either of the two
    // files.
    QCOMPARE(archiveMethods(creator.ArchivePath), QStringList{method});
}

void TestSevenZip::unpackedSize_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<qint64>("total");
    QTest::newRow("recorded tar listing") << QString::fromUtf8(fixture("7z-list-tar-stdout.txt")) << qint64(13);
    // 5 and 7 make 12. "Packed Size" contains the text "Size = " too, so the key must match from
    // the line's start; a carriage return at the end does no harm.
    QTest::newRow("packed sizes do not count") << "Size = 5\nPacked Size = 900\r\nSize = 7\r" << qint64(12);
    // A word, a negative number and a number too large for 64 bits are each skipped, and the total
    // stays at 5.
    QTest::newRow("unreadable figure") << "Size = 5\nSize = lots\nSize = -3\nSize = 99999999999999999999"
                                       << qint64(5);
    // The sum stops at the largest qint64. Wrapping round would make it negative, and a huge
    // archive would seem to fit anywhere.
    QTest::newRow("sum beyond 64 bits") << "Size = 9223372036854775807\nSize = 1" << qint64(9223372036854775807);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestSevenZip::unpackedSize()
{
    QFETCH(QString, listing);
    QFETCH(qint64, total);
    ArchiveSizeTotal size;
    // Split at line feeds alone, so addLine gets the carriage returns and has to cope with them.
    for (const QString &line : listing.split('\n'))
        size.addLine(line);
    QCOMPARE(size.total(), total);
}

// An archive that does not fit into the destination's free space is not
// begun; one that fits exactly is unpacked.
void TestSevenZip::extractionNeedsRoom()
{
    // The two files hold 1000 and 24 bytes, so the archive needs 1024 in all: 1023 is one too few
    // and 1024 just enough.
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/a.bin", QByteArray(1000, 'a')));
    QVERIFY(writeFile(tmp.path() + "/src/sub/b.bin", QByteArray(24, 'b')));
    SevenzipExeArchiveCreator creator;
    creator.SourceDir = tmp.path() + "/src";
    creator.ArchivePath = tmp.path() + "/a.7z";
    QVERIFY(creator.CheckParameters() && creator.Run());
    QVERIFY(QDir().mkpath(tmp.path() + "/out"));
    // The refused round comes first, while the destination is still empty; after the second round
    // the check for an empty folder could not hold.
    for (const qint64 room : {qint64(1023), qint64(1024)}) {
        SetFreeSpaceProbe([room](const QString &) { return room; });
        SevenzipExeArchiveExtractor extractor;
        extractor.ArchivePath = creator.ArchivePath;
        extractor.DestinationDir = tmp.path() + "/out";
        QVERIFY(extractor.CheckParameters());
        const bool ok = extractor.Run();
        // The probe is shared by the whole program, so it is reset before any check can leave the
        // function and pass the faked figure on to later tests.
        SetFreeSpaceProbe({});
        QCOMPARE(ok, room == 1024);
        if (!ok) {
            QCOMPARE(extractor.ErrorTitle, QString("خطا در اکسترکت کردن فایلها"));
            QCOMPARE(extractor.ErrorMessage, FreeSpaceMessage());
            QVERIFY2(extractor.ErrorDetail.startsWith("not enough free space in " + tmp.path() + "/out: 1024 bytes"),
                     qPrintable(extractor.ErrorDetail));
            QVERIFY(QDir(tmp.path() + "/out").isEmpty());
        }
    }
    QCOMPARE(readFile(tmp.path() + "/out/sub/b.bin"), QByteArray(24, 'b'));
}

// Packs two folders in turn under the same archive name. 7-Zip's "a" command adds to an archive
// that exists, so old.txt would still be inside if the second run worked on the first run's file.
void TestSevenZip::creationReplacesArchive()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/one/old.txt", "old"));
    QVERIFY(writeFile(tmp.path() + "/two/new.txt", "new"));
    for (const QString source : {"one", "two"}) {
        SevenzipExeArchiveCreator creator;
        creator.SourceDir = tmp.path() + "/" + source;
        creator.ArchivePath = tmp.path() + "/card.7z";
        QVERIFY2(creator.Run(), qPrintable(creator.ErrorDetail));
    }
    QVERIFY(QDir().mkpath(tmp.path() + "/out"));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = tmp.path() + "/card.7z";
    extractor.DestinationDir = tmp.path() + "/out";
    QVERIFY(extractor.Run());
    QCOMPARE(QDir(tmp.path() + "/out").entryList(QDir::Files), QStringList{"new.txt"});
}

void TestSevenZip::creationKeepsNewArchiveWhenItCannotTakeItsName()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/src/new.txt", "new"));
    // A folder where the archive should go: the finished archive cannot be
    // renamed over it.
    const QString archive = tmp.path() + "/card.7z";
    // The file makes the folder non-empty and shows later that the failed rename took nothing
    // away.
    QVERIFY(writeFile(archive + "/in the way", "old"));
    SevenzipExeArchiveCreator creator;
    creator.SourceDir = tmp.path() + "/src";
    creator.ArchivePath = archive;
    QVERIFY(!creator.Run());
    // The detail must name both paths, since the partial one is where the user finds the finished
    // archive. The system's own reason follows the colon, so only the beginning is compared.
    const QString partial = SevenzipExeArchiveCreator::PartialPath(archive);
    QVERIFY2(creator.ErrorDetail.startsWith("unable to rename " + partial + " into " + archive + ": "),
             qPrintable(creator.ErrorDetail));
    QCOMPARE(readFile(archive + "/in the way"), QByteArray("old"));

    // The new archive is whole and stays.
    QVERIFY(QDir().mkpath(tmp.path() + "/out"));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = partial;
    extractor.DestinationDir = tmp.path() + "/out";
    // Unpacking the partial file proves that the packing was complete and only the rename failed.
    QVERIFY2(extractor.Run(), qPrintable(extractor.ErrorDetail));
    QCOMPARE(readFile(tmp.path() + "/out/new.txt"), QByteArray("new"));
}

void TestSevenZip::encryptedArchiveFails_data()
{
    // The switch goes to 7-Zip as it stands when the archive is made.
    QTest::addColumn<QString>("headers");
    // With encrypted headers even the listing asks for the password; else
    // only the extraction does.
    QTest::newRow("names encrypted") << "-mhe=on";
    QTest::newRow("content encrypted") << "-mhe=off";
}

void TestSevenZip::encryptedArchiveFails()
{
    QFETCH(QString, headers);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/secret.txt", "s"));
    const QString archive = tmp.path() + "/locked.7z";
    // Calls 7-Zip directly to make the locked archive, without the creator. The extractor below
    // gets no password.
    QCOMPARE(QProcess::execute(SevenZipPath(), {"a", "-pPASSWORD", headers, archive, tmp.path() + "/secret.txt"}),
             0);
    QVERIFY(QDir().mkpath(tmp.path() + "/out"));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = archive;
    extractor.DestinationDir = tmp.path() + "/out";
    QVERIFY(!extractor.Run());
    // The two rows fail at different steps with different output, so only the common beginning is
    // compared.
    QVERIFY(extractor.ErrorDetail.startsWith("7z.exe error: "));
    QVERIFY(!QFile::exists(tmp.path() + "/out/secret.txt"));
}

void TestSevenZip::climbingArchiveWritesNothingOutside_data()
{
    QTest::addColumn<QStringList>("names");
    // Names that climb are refused from the listing, before anything is
    // written; a zip link's target is not listed, and 7-Zip itself refuses
    // to make a link that leads out.
    QTest::addColumn<bool>("refusedFromListing");
    // A good entry stands before the bad one: the whole archive is refused, so ok.txt must not
    // appear either.
    QTest::newRow("dot dot") << QStringList{"ok.txt", "../escaped.txt"} << true;
    QTest::newRow("middle dot dot") << QStringList{"a/../../escaped.txt"} << true;
    QTest::newRow("absolute") << QStringList{"%1/escaped.txt"} << true;
    // A link leading out, then a file written through it.
    QTest::newRow("link climbing") << QStringList{"l -> ../..", "l/escaped.txt"} << false;
    // %1 becomes the temporary folder, so the link points at a real, writable place where an
    // escaped file would be found.
    QTest::newRow("link absolute") << QStringList{"l -> %1", "l/escaped.txt"} << false;
}

void TestSevenZip::climbingArchiveWritesNothingOutside()
{
    QFETCH(QStringList, names);
    QFETCH(bool, refusedFromListing);
    QTemporaryDir tmp;
    for (QString &n : names)
        n = n.arg(tmp.path());
    const QString archive = tmp.path() + "/evil.zip";
    QVERIFY(craftZip(archive, names));
    // The destination lies two levels down so that escapes land where they can be seen:
    // "../escaped.txt" would end in target, and a file through "l -> ../.." in the temporary
    // folder itself. Both places are checked below.
    const QString target = tmp.path() + "/target/inner";
    QVERIFY(QDir().mkpath(target));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = archive;
    extractor.DestinationDir = target;
    QVERIFY(!extractor.Run());
    QVERIFY(extractor.HasError);
    QVERIFY(!QFile::exists(tmp.path() + "/escaped.txt"));
    QVERIFY(!QFile::exists(tmp.path() + "/target/escaped.txt"));
    // The link rows get as far as the extraction, which may leave something in the destination, so
    // an empty folder is required only after a refusal from the listing.
    if (refusedFromListing) {
        QVERIFY2(extractor.ErrorDetail.startsWith("archive entry outside the destination: "),
                 qPrintable(extractor.ErrorDetail));
        QVERIFY(QDir(target).isEmpty());
    }
}

void TestSevenZip::climbingTarRefusedFromListing_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("unsafe"); // "": the archive is safe and unpacked
    // The ordinary case, with "./" in front of all names: it must not be refused along with the
    // climbing ones.
    QTest::newRow("tar of .") << QStringList{"./", "./f.txt", "./sub/", "./sub/g.txt", "./sub/ok -> g.txt"} << "";
    QTest::newRow("link climbing past ./") << QStringList{"./", "./sub/", "./sub/l -> ../../outside"} << "./sub/l";
    // a/l leads back to the root, so m is made there and its "../escaped" leaves; f.txt would then
    // be written through it.
    QTest::newRow("chain of links") << QStringList{"a/", "a/l -> ..", "a/l/m -> ../escaped", "a/l/m/f.txt"}
                                    << "a/l/m";
    // Seen as one line the target climbs out; cut at the carriage return it would look like a
    // plain "ok".
    QTest::newRow("carriage return in a target") << QStringList{"l -> ok\r/../../x", "l/f.txt"} << "l";
}

// Does with real tar archives and a real listing what unsafeEntries does with text, so it also
// shows that 7-Zip prints links in the form the check expects.
void TestSevenZip::climbingTarRefusedFromListing()
{
    QFETCH(QStringList, names);
    QFETCH(QString, unsafe);
    QTemporaryDir tmp;
    const QString archive = tmp.path() + "/update.tar";
    QVERIFY(craftTar(archive, names));
    const QString target = tmp.path() + "/target/inner";
    QVERIFY(QDir().mkpath(target));
    SevenzipExeArchiveExtractor extractor;
    extractor.ArchivePath = archive;
    extractor.DestinationDir = target;
    // An empty "unsafe" means that the extraction must succeed, so one comparison covers both
    // kinds of row.
    QCOMPARE(extractor.Run(), unsafe.isEmpty());
    if (unsafe.isEmpty()) {
        QCOMPARE(readFile(target + "/f.txt"), QByteArray("x"));
        QCOMPARE(QFile::symLinkTarget(target + "/sub/ok"), target + "/sub/g.txt");
        return;
    }
    QCOMPARE(extractor.ErrorDetail, "archive entry outside the destination: " + unsafe);
    // The refusal has to come before anything is written, including the entries that stand before
    // the bad one.
    QVERIFY(QDir(target).isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestSevenZip)
#include "tst_sevenzip.moc"
