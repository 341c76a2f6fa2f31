/*
 * Checks how DriverScanner classifies maps. It covers the name of each category number, the
 * lowered text that classification reads, and the category and score that each sample identifier
 * or description gets. It also covers items that are not recognised, and how suggestions are
 * filtered and ordered. Every case builds its item through item(), so only the fields a case sets
 * differ from one shared baseline.
 */
#include "drivers/DriverScanner.h"
#include "drivers/MapCategory.h"

#include <QtTest>

namespace {

// The baseline is recognised, with confidence 95 and an 8 by 8 size. That passes the suggestion
// filters that suggestions() tests: confidence 87.9 or zero rows leave an item out.
DriverScanItem item(const QString& identifier, const QString& description = QString(), const QString& unit = QString(),
                    const QString& compuMethod = QString())
{
    DriverScanItem i;
    i.identifier = identifier;
    i.description = description;
    i.unit = unit;
    i.compuMethod = compuMethod;
    i.recognised = true;
    i.confidence = 95.0;
    i.rows = 8;
    i.columns = 8;
    return i;
}

} // namespace

class TestDriverCategories : public QObject
{
    Q_OBJECT

private slots:
    void names();
    void classificationText();
    void classify_data();
    void classify();
    void notRecognised();
    void suggestions();
};

void TestDriverCategories::names()
{
    // -1, 0 and 20 all give "Unknown". So numbers outside the named categories share the name of
    // category 0, which classifyItem returns when nothing matches.
    QCOMPARE(DriverScanner::categoryName(-1), QStringLiteral("Unknown"));
    QCOMPARE(DriverScanner::categoryName(0), QStringLiteral("Unknown"));
    QCOMPARE(DriverScanner::categoryName(20), QStringLiteral("Unknown"));
    QCOMPARE(DriverScanner::categoryName(MapCategory::TorqueIqConversion), QStringLiteral("Torque / IQ Conversion"));
    QCOMPARE(DriverScanner::categoryName(MapCategory::Egr), QStringLiteral("EGR"));
    QCOMPARE(DriverScanner::categoryName(MapCategory::Rpm), QStringLiteral("RPM"));
    QCOMPARE(DriverScanner::categoryName(MapCategory::InjectionQuantity), QStringLiteral("Injection Quantity"));
}

void TestDriverCategories::classificationText()
{
    // The four texts are joined with single spaces and lowered, so "KF_Ladedruck" becomes
    // "kf_ladedruck".
    QCOMPARE(DriverScanner::classificationText(item("KF_Ladedruck", "Boost LIMIT", "hPa", "CM_X")),
             QStringLiteral("kf_ladedruck boost limit hpa cm_x"));
    // The display name is not part of it.
    DriverScanItem i = item("a");
    i.displayName = QStringLiteral("Torque");
    // With only the identifier set, the three separators stay, giving "a" and three spaces.
    QCOMPARE(DriverScanner::classificationText(i), QStringLiteral("a   "));
    // Texts are taken as they are, also when they hold placeholders.
    QCOMPARE(DriverScanner::classificationText(item("Rail%2", "%1 bar", "%", "x%4")),
             QStringLiteral("rail%2 %1 bar % x%4"));
}

void TestDriverCategories::classify_data()
{
    // The expected score is a double compared exactly, so every row fixes the scorer's arithmetic.
    // "torque iq" at 110 and "Fahrerwunsch" at 105 show that scores go above 100.
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("category");
    QTest::addColumn<double>("score");
    QTest::newRow("boost limit") << QString() << QStringLiteral("boost limit") << 7 << 100.0;
    QTest::newRow("charge pressure in hPa") << QStringLiteral("KF_LD") << QStringLiteral("Ladedruck soll hPa") << 6
                                            << 95.0;
    QTest::newRow("rail pressure [bar]") << QString() << QStringLiteral("rail pressure [bar]") << 8 << 100.0;
    QTest::newRow("max rail pressure") << QString() << QStringLiteral("max rail pressure") << 9 << 100.0;
    QTest::newRow("Max Torque Nm") << QStringLiteral("Max Torque Nm") << QString() << 2 << 100.0;
    QTest::newRow("torque iq") << QStringLiteral("torque iq") << QString() << 4 << 110.0;
    QTest::newRow("plain torque") << QStringLiteral("Engine torque") << QString() << 1 << 70.0;
    QTest::newRow("torque monitoring") << QString() << QStringLiteral("Drehmoment Überwachung") << 3 << 100.0;
    // Engine speed alone gives no category and a zero score, while the rev limiter row with the
    // same stem gives 19.
    QTest::newRow("Motordrehzahl alone") << QStringLiteral("Motordrehzahl") << QString() << 0 << 0.0;
    QTest::newRow("rev limiter") << QStringLiteral("Drehzahlbegrenzung") << QString() << 19 << 100.0;
    QTest::newRow("temperature alone") << QStringLiteral("Kuehlmittel") << QString() << 17 << 50.0;
    QTest::newRow("driver wish") << QString() << QStringLiteral("Fahrerwunsch") << 5 << 105.0;
    QTest::newRow("iq marker with fuel") << QStringLiteral("iq fuel") << QString() << 10 << 75.0;
    QTest::newRow("injection start") << QStringLiteral("SOI inject") << QString() << 12 << 80.0;
    // Lambda and EGR score the same here, and the lower category number, 13, wins.
    QTest::newRow("lambda and egr tie: lambda first") << QStringLiteral("lambda egr") << QString() << 13 << 90.0;
    QTest::newRow("smoke limiter") << QStringLiteral("Rauchbegrenzung") << QString() << 14 << 100.0;
    QTest::newRow("air mass") << QStringLiteral("MAF sensor") << QString() << 15 << 85.0;
    QTest::newRow("speed limiter") << QStringLiteral("Vmax") << QString() << 18 << 95.0;
    QTest::newRow("injection duration") << QStringLiteral("Ansteuerdauer") << QString() << 11 << 95.0;
    QTest::newRow("nothing known") << QStringLiteral("ABC_123") << QStringLiteral("misc") << 0 << 0.0;
}

void TestDriverCategories::classify()
{
    QFETCH(QString, identifier);
    QFETCH(QString, description);
    QFETCH(int, category);
    QFETCH(double, score);
    // The score starts at -1, so an equal comparison proves that classifyItem wrote it.
    double got = -1;
    QCOMPARE(DriverScanner::classifyItem(item(identifier, description), &got), category);
    QCOMPARE(got, score);
    // A null score pointer is accepted and the category is the same.
    QCOMPARE(DriverScanner::classifyItem(item(identifier, description), nullptr), category);
}

void TestDriverCategories::notRecognised()
{
    // The identifier alone would give category 7 with score 100. The unrecognised flag alone makes
    // the result 0.
    DriverScanItem i = item("boost limit");
    i.recognised = false;
    double score = 5;
    // The score given in, 5, is overwritten with 0.
    QCOMPARE(DriverScanner::classifyItem(i, &score), 0);
    QCOMPARE(score, 0.0);
}

void TestDriverCategories::suggestions()
{
    DriverScanResult result;
    DriverScanItem boost = item("boost limit");       // 100, confidence 95: priority 103.5
    DriverScanItem rail = item("rail pressure bar");  // 100
    rail.confidence = 88.0;                           // priority 100
    DriverScanItem low = item("boost limit");
    low.confidence = 87.9;                            // below 88: left out
    DriverScanItem flat = item("boost limit");
    flat.rows = 0;                                    // no rows: left out
    DriverScanItem unknown = item("ABC");             // no category: left out
    DriverScanItem lambda = item("lambda");           // 90, confidence 99: priority 95.5
    lambda.confidence = 99.0;
    lambda.category = 4;
    DriverScanItem missed = item("lambda");
    missed.recognised = false;
    // Rail is placed before boost, so the output order must come from sorting by priority, highest
    // first.
    result.items = {rail, boost, low, flat, unknown, lambda, missed};
    result.recognisedCount = 6;
    // Only boost, rail and lambda pass. The expected priorities fit the score plus half the
    // confidence above 88: 100 + 7/2 = 103.5, 100 + 0 = 100, and 90 + 11/2 = 95.5.
    const QList<CategorySuggestion> s = DriverScanner::suggestCategories(result);
    QCOMPARE(s.size(), 3);
    QCOMPARE(s[0].suggestedCategory, 7);
    QCOMPARE(s[0].priority, 103.5);
    QCOMPARE(s[1].suggestedCategory, 8);
    QCOMPARE(s[1].priority, 100.0);
    QCOMPARE(s[2].suggestedCategory, 13);
    QCOMPARE(s[2].priority, 95.5);
    QCOMPARE(s[2].item.category, 4); // the item's own category is kept
    QCOMPARE(s[2].item.identifier, QStringLiteral("lambda"));
    // An empty scan result gives no suggestions.
    QVERIFY(DriverScanner::suggestCategories(DriverScanResult()).isEmpty());
}

QTEST_GUILESS_MAIN(TestDriverCategories)
#include "tst_drivercategories.moc"
