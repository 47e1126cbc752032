// Reading and writing the car-model update document.
#include "cards/modelupdate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Turns car-model update documents into Qt's binary JSON and back, and checks that the constructor
// and FromBinaryJson of ModelUpdate fill the same fields. The round trip starts from four values;
// the reading test starts from hand-built or damaged bytes and states how far the reader gets. The
// two helpers convert without the code under test, so a row can leave out a member or give it
// another type. They use Qt functions marked as deprecated, hence the muted warning around them.
static QByteArray binary(const QJsonDocument &doc) { return doc.toBinaryData(); }
static QJsonObject unbinary(const QByteArray &b) { return QJsonDocument::fromBinaryData(b).object(); }
#pragma GCC diagnostic pop

class TestModelUpdate : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void reading_data();
    void reading();
};

void TestModelUpdate::roundTrip_data()
{
    QTest::addColumn<QString>("carModel");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("md5");
    QTest::newRow("plain") << "Model S7" << "http://127.0.0.1/a.7z" << 123456789
                           << "0123456789abcdef0123456789ABCDEF";
    QTest::newRow("persian, empty md5") << QString::fromUtf8("پژو ۲۰۶") << "u" << 0 << "";
    QTest::newRow("negative size") << "x" << "" << -42 << "m";
    // The largest 32-bit int must survive the way through decimal text.
    QTest::newRow("int max") << "x" << "" << 2147483647 << "m";
}

void TestModelUpdate::roundTrip()
{
    QFETCH(QString, carModel);
    QFETCH(QString, url);
    QFETCH(int, size);
    QFETCH(QString, md5);

    const QByteArray doc = modelUpdateDocument(carModel, url, size, md5);
    // The size travels as decimal text, never as a JSON number.
    QCOMPARE(unbinary(doc).value("Size").toString(),
             QString::number(size));

    ModelUpdate viaCtor(doc);
    ModelUpdate viaReader;
    QVERIFY(viaReader.FromBinaryJson(doc));
    for (const ModelUpdate *m : {&viaCtor, &viaReader}) {
        QCOMPARE(m->CarModel, carModel);
        QCOMPARE(m->Url, url);
        QCOMPARE(m->Size, size);
        QCOMPARE(m->Md5, md5);
        // Both objects live on the stack, so a parent that deletes its children would destroy them
        // a second time.
        QVERIFY(m->parent() == nullptr);
    }
}

// The rows fix the reading order CarModel, Url, Size, Md5. A missing member ends the reading with
// false, and the members before it stay filled. A member with an unusable value gives an empty
// text or 0, and reading goes on.
void TestModelUpdate::reading_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("carModel");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("md5");

    auto obj = [](std::initializer_list<QPair<QString, QJsonValue>> members) {
        QJsonObject o;
        for (const auto &m : members)
            o.insert(m.first, m.second);
        return binary(QJsonDocument(o));
    };

    QTest::newRow("letters as size") << obj({{"CarModel", "a"}, {"Url", "u"}, {"Size", "12ab"}, {"Md5", "m"}})
                                     << true << "a" << "u" << 0 << "m";
    QTest::newRow("empty size") << obj({{"CarModel", "a"}, {"Url", "u"}, {"Size", ""}, {"Md5", "m"}})
                                << true << "a" << "u" << 0 << "m";
    // Size is read as text, so a JSON number gives 0 although the document counts as complete.
    QTest::newRow("size as number") << obj({{"CarModel", "a"}, {"Url", "u"}, {"Size", 77}, {"Md5", "m"}})
                                    << true << "a" << "u" << 0 << "m";
    QTest::newRow("size out of int range")
        << obj({{"CarModel", "a"}, {"Url", "u"}, {"Size", "4294967296"}, {"Md5", "m"}})
        << true << "a" << "u" << 0 << "m";
    QTest::newRow("model as number") << obj({{"CarModel", 5}, {"Url", "u"}, {"Size", "1"}, {"Md5", "m"}})
                                     << true << "" << "u" << 1 << "m";
    // Size and Md5 are present but come after the missing Url, so they keep their defaults.
    QTest::newRow("no url stops reading") << obj({{"CarModel", "a"}, {"Size", "9"}, {"Md5", "m"}})
                                          << false << "a" << "" << 0 << "";
    QTest::newRow("no car model") << obj({{"Url", "u"}, {"Size", "9"}, {"Md5", "m"}})
                                  << false << "" << "" << 0 << "";
    QTest::newRow("no md5") << obj({{"CarModel", "a"}, {"Url", "u"}, {"Size", "9"}})
                            << false << "a" << "u" << 9 << "";
    QTest::newRow("empty bytes") << QByteArray() << false << "" << "" << 0 << "";
    QTest::newRow("text json") << QByteArray("{\"CarModel\":\"a\",\"Url\":\"u\",\"Size\":\"1\",\"Md5\":\"m\"}")
                               << false << "" << "" << 0 << "";
    // The bytes are a valid binary document, but its top level is an array, so the names in it are
    // no members.
    QTest::newRow("array") << binary(QJsonDocument(QJsonArray{"CarModel", "Url"}))
                           << false << "" << "" << 0 << "";
    // Half of a good document still begins correctly. The reader must reject it as a whole and not
    // fill the first fields.
    QByteArray damaged = modelUpdateDocument("a", "u", 1, "m");
    damaged.truncate(damaged.size() / 2);
    QTest::newRow("truncated") << damaged << false << "" << "" << 0 << "";
}

void TestModelUpdate::reading()
{
    QFETCH(QByteArray, doc);
    QFETCH(bool, complete);
    QFETCH(QString, carModel);
    QFETCH(QString, url);
    QFETCH(int, size);
    QFETCH(QString, md5);

    // The constructor returns no result, so an incomplete document shows there just in the fields,
    // which must equal those of the reader.
    ModelUpdate viaCtor(doc);
    ModelUpdate viaReader;
    QCOMPARE(viaReader.FromBinaryJson(doc), complete);
    for (const ModelUpdate *m : {&viaCtor, &viaReader}) {
        QCOMPARE(m->CarModel, carModel);
        QCOMPARE(m->Url, url);
        QCOMPARE(m->Size, size);
        QCOMPARE(m->Md5, md5);
    }
}

QTEST_GUILESS_MAIN(TestModelUpdate)
#include "tst_modelupdate.moc"
