/*
 * Tests the pure helpers of DriverCatalogue that turn a service's JSON and an ECU image into
 * choices a user can pick. keepAlphanumeric() reduces bytes to capitals and digits. deviceHash()
 * names the machine. matchEcuFamilies() finds catalogue family names in an image or in its file
 * name. vehicleChoices(), driverChoices() and driverId() build labelled entries from JSON arrays.
 * Each test puts malformed entries next to good ones, so the expected outputs also record what is
 * skipped and what is kept as written.
 */
#include "projects/DriverCatalogue.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QtTest>

class TestDriverCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void keepsCapitalsAndDigits_data();
    void keepsCapitalsAndDigits();
    void deviceHash();
    void familyMatch_data();
    void familyMatch();
    void vehicleLabels();
    void driverLabels();
    void driverIds_data();
    void driverIds();
};

void TestDriverCatalogue::keepsCapitalsAndDigits_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("separators") << QByteArray("EDC 17-C.46") << QByteArray("EDC17C46");
    // Only capitals and digits survive: from "Med17.5" the kept bytes are M, 1, 7 and 5.
    QTest::newRow("lower case dropped") << QByteArray("Med17.5") << QByteArray("M175");
    // NUL and high bytes are dropped like punctuation; the literal macro keeps the leading NUL in
    // the array.
    QTest::newRow("binary") << QByteArrayLiteral("\x00Z\xff" "9\x80" "A") << QByteArray("Z9A");
    QTest::newRow("punctuation only") << QByteArray("-./ ") << QByteArray();
}

void TestDriverCatalogue::keepsCapitalsAndDigits()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, kept);
    QCOMPARE(keepAlphanumeric(input), kept);
}

void TestDriverCatalogue::deviceHash()
{
    // The reference digest is the lowercase hex of SHA-256, the form the checks below expect.
    const auto sha = [](const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    // When a machine id is present, it is hashed alone and the host name is ignored.
    QCOMPARE(DriverCatalogue::deviceHash("machine-id", QStringLiteral("host")), sha("machine-id"));
    // Without a machine id, the host name in UTF-8.
    QCOMPARE(DriverCatalogue::deviceHash(QByteArray(), QStringLiteral("officina-è")),
             sha(QStringLiteral("officina-è").toUtf8()));
    const QString current = DriverCatalogue::currentDeviceHash();
    QCOMPARE(current.size(), 64);
    // Exactly 64 lowercase hex digits, the length of a SHA-256 digest written in hex.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(current).hasMatch());
}

void TestDriverCatalogue::familyMatch_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QJsonArray>("families");
    QTest::addColumn<QStringList>("hits");
    // One image serves several rows: readable family names sit between binary bytes, one of them
    // in lower case.
    const QByteArray image = QByteArrayLiteral("\x01\x02" "Bosch EDC17C46 P_1037 \x00 me7.5 \xff");
    // Only the families that are found are returned, in catalogue order; MED17 does not occur in
    // this image.
    QTest::newRow("in the image") << image << "dump.bin" << QJsonArray{"MED17", "EDC17C46"}
                                  << QStringList{"EDC17C46"};
    QTest::newRow("letter case ignored") << image << "dump.bin" << QJsonArray{"ME7.5"} << QStringList{"ME7.5"};
    QTest::newRow("file name only") << QByteArrayLiteral("\x00\x01") << "golf_edc16u34.bin" << QJsonArray{"EDC16U34"}
                                    << QStringList{"EDC16U34"};
    // The catalogue writes a blank the image lacks, and the other way round.
    QTest::newRow("compact, catalogue blank") << image << "dump.bin" << QJsonArray{"EDC 17 C46"}
                                              << QStringList{"EDC 17 C46"};
    // Here the image holds a blank and a dash that the catalogue entry lacks; reducing both sides
    // to capitals and digits still lets the entry match.
    QTest::newRow("compact, image blank") << QByteArray("SID 807-EVO") << "x.bin" << QJsonArray{"SID807EVO"}
                                          << QStringList{"SID807EVO"};
    // The compact haystack keeps capitals and digits of the whole image: a
    // hit may span binary bytes.
    QTest::newRow("compact across binary") << QByteArrayLiteral("ME\x01\x02" "9\xff" "7") << "x.bin" << QJsonArray{"ME97"}
                                           << QStringList{"ME97"};
    // Overlapping hits both count, since EDC17 is also the start of EDC17C46.
    QTest::newRow("two families") << image << "dump.bin" << QJsonArray{"EDC17", "EDC17C46"}
                                  << QStringList{"EDC17", "EDC17C46"};
    // After trimming, the three entries name one family, which is reported once, with the first
    // spelling.
    QTest::newRow("repeated family") << image << "dump.bin" << QJsonArray{"EDC17C46", " EDC17C46 ", "EDC17C46"}
                                     << QStringList{"EDC17C46"};
    // The search ignores letter case, but the hit is returned as the catalogue wrote it.
    QTest::newRow("service spelling kept") << image << "dump.bin" << QJsonArray{"edc17c46"}
                                           << QStringList{"edc17c46"};
    QTest::newRow("no hit") << image << "dump.bin" << QJsonArray{"SIMOS18"} << QStringList{};
    QTest::newRow("empty and non-string entries skipped")
        << image << "dump.bin" << QJsonArray{"", "   ", 17, QJsonObject{}, "EDC17C46"} << QStringList{"EDC17C46"};
    // Punctuation alone has no compact probe: it hits only as written.
    QTest::newRow("punctuation, absent") << QByteArray("ABC") << "x.bin" << QJsonArray{"-/-"} << QStringList{};
    QTest::newRow("punctuation, present") << QByteArray("A-/-B") << "x.bin" << QJsonArray{"-/-"}
                                          << QStringList{"-/-"};
}

void TestDriverCatalogue::familyMatch()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, fileName);
    QFETCH(QJsonArray, families);
    QFETCH(QStringList, hits);
    QCOMPARE(DriverCatalogue::matchEcuFamilies(image, fileName, families), hits);
}

void TestDriverCatalogue::vehicleLabels()
{
    // Five entries, one of them not an object: the four objects give four choices, in order.
    const QJsonArray groups{QJsonObject{{"vehicle_brand", "VW"}, {"vehicle_model", "Golf"}}, "not an object",
                            QJsonObject{{"vehicle_brand", ""}, {"vehicle_model", "Ibiza"}},
                            QJsonObject{{"vehicle_brand", "Audi"}},
                            QJsonObject{{"vehicle_brand", "%2 %3"}, {"vehicle_model", "%1"}}};
    const QList<DriverCatalogue::VehicleChoice> choices = DriverCatalogue::vehicleChoices(groups, "EDC17C46");
    QStringList labels;
    for (const auto& choice : choices)
        labels << choice.label;
    // A missing or empty brand or model shows as "-", and "%1" and "%2 %3" come out unchanged, so
    // one label part never gets substituted into another.
    QCOMPARE(labels, (QStringList{"VW | Golf | EDC17C46", "- | Ibiza | EDC17C46", "Audi | - | EDC17C46",
                                  "%2 %3 | %1 | EDC17C46"}));
    // The pair chosen is the service's own text, not the label's "-".
    QCOMPARE(choices[1].brand, QString());
    QCOMPARE(choices[1].model, QStringLiteral("Ibiza"));
    QCOMPARE(choices[2].model, QString());
}

void TestDriverCatalogue::driverLabels()
{
    const QJsonArray drivers{
        QJsonObject{{"id", 7}, {"driver_name", "Golf EDC17"}, {"driver_version", "1.2"}, {"map_count", 148},
                    {"vehicle_brand", "VW"}, {"vehicle_model", "Golf"}},
        // No brand: the label starts with " | "; no model: "-"; no map count: 0.
        QJsonObject{{"id", "12"}, {"driver_name", "Generico"}, {"driver_version", "3"}},
        QJsonObject{{"id", 0}, {"driver_name", "zero"}},
        QJsonObject{{"id", -4}, {"driver_name", "negativo"}},
        QJsonObject{{"driver_name", "senza id"}},
        "not an object",
        QJsonObject{{"id", 9}, {"driver_name", "%1"}, {"vehicle_brand", "%3"}}};
    const QList<DriverCatalogue::DriverChoice> choices = DriverCatalogue::driverChoices(drivers, "EDC17C46");
    // Only three entries give a choice: the ids 0 and -4, the missing id and the non-object are
    // dropped, while the string "12" is read as 12.
    QCOMPARE(choices.size(), 3);
    QCOMPARE(choices[0].label, QStringLiteral("VW | Golf | EDC17C46 | v1.2 | 148 mappe | Golf EDC17"));
    QCOMPARE(choices[0].id, qint64(7));
    QCOMPARE(choices[1].label, QStringLiteral(" | - | EDC17C46 | v3 | 0 mappe | Generico"));
    QCOMPARE(choices[1].id, qint64(12));
    // A missing version leaves a bare "v" and a missing map count shows 0; "%1" and "%3" stay
    // literal.
    QCOMPARE(choices[2].label, QStringLiteral("%3 | - | EDC17C46 | v | 0 mappe | %1"));
}

void TestDriverCatalogue::driverIds_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("id");
    QTest::newRow("number") << QJsonValue(42) << qint64(42);
    // 2^40 checks that an id beyond 32 bits comes through whole.
    QTest::newRow("large number") << QJsonValue(qint64(1) << 40) << (qint64(1) << 40);
    QTest::newRow("numeric string") << QJsonValue("315") << qint64(315);
    // A string is trimmed before it is read as a number.
    QTest::newRow("padded string") << QJsonValue(" 8 ") << qint64(8);
    // Only whole numbers give an id; a fraction, plain text, a missing value and a bool all give
    // 0.
    QTest::newRow("fraction") << QJsonValue(2.5) << qint64(0);
    QTest::newRow("text") << QJsonValue("sette") << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("bool") << QJsonValue(true) << qint64(0);
}

void TestDriverCatalogue::driverIds()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, id);
    QCOMPARE(DriverCatalogue::driverId(value), id);
}

QTEST_GUILESS_MAIN(TestDriverCatalogue)
#include "tst_drivercatalogue.moc"
