/*
 * Checks what ApiReply reads from raw reply bodies, with no network involved. ApiReply::object
 * parses the bytes into a QJsonObject and can report through a bool pointer whether the body was a
 * JSON object. The typed readers (boolMember, user, customer, version, identityCatalogue,
 * vehicleGroups, drivers, driverRequestId) then read from that object. Each case feeds malformed
 * or mistyped input and expects an empty, false or zero result instead of a failure.
 */
#include "online/ApiReply.h"

#include <QtTest>

#include <limits>

// What the client reads from a reply body, without a network.
class TestApiReply : public QObject
{
    Q_OBJECT

private slots:
    // Each row is something other than one complete JSON object: no bytes, an HTML error page, a
    // top-level array, or an object cut off mid-string. All of them must parse to an empty object.
    void bodyThatIsNoObjectReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("array") << QByteArray("[{\"success\":true}]");
        QTest::newRow("cut") << QByteArray("{\"success\":true,\"message\":\"o");
    }
    void bodyThatIsNoObjectReadsEmpty()
    {
        QFETCH(QByteArray, body);
        const QJsonObject reply = ApiReply::object(body);
        QVERIFY(reply.isEmpty());
        // An empty object gives false for the flag and 0 for the request id, so callers need no
        // separate parse check.
        QVERIFY(!ApiReply::boolMember(reply, QStringLiteral("success")));
        QCOMPARE(ApiReply::driverRequestId(reply), 0);
    }

    // The id goes into the JSON as raw text, so number edge cases reach the integer reader
    // unchanged. Fractions truncate toward zero: 42.9 gives 42 and -7.5 gives -7. A string, a
    // boolean, 1e300 and 2^63 (one past the largest qlonglong) all read 0. -2^63 fits exactly, so
    // it reads as the qlonglong minimum.
    void integerMember_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("whole") << QByteArray("42") << 42LL;
        QTest::newRow("truncated") << QByteArray("42.9") << 42LL;
        QTest::newRow("negative truncated") << QByteArray("-7.5") << -7LL;
        QTest::newRow("string") << QByteArray("\"42\"") << 0LL;
        QTest::newRow("beyond 64 bits") << QByteArray("1e300") << 0LL;
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << 0LL;
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << std::numeric_limits<qlonglong>::min();
        QTest::newRow("bool") << QByteArray("true") << 0LL;
    }
    void integerMember()
    {
        QFETCH(QByteArray, id);
        QFETCH(qlonglong, expected);
        const QJsonObject reply = ApiReply::object("{\"user\":{\"id\":" + id + "}}");
        QCOMPARE(ApiReply::user(reply).id, expected);
    }

    // When both are present, request.id is used (7, not 9). When "request" is not an object, the
    // reader falls back to request_id (9).
    void requestIdPrefersTheRequestObject()
    {
        QCOMPARE(ApiReply::driverRequestId(ApiReply::object("{\"request\":{\"id\":7},\"request_id\":9}")), 7);
        QCOMPARE(ApiReply::driverRequestId(ApiReply::object("{\"request\":5,\"request_id\":9}")), 9);
    }

    void whetherTheBodyIsAnObject_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isObject");
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("object") << QByteArray("{\"success\":false}") << true;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("not JSON") << QByteArray("<html/>") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void whetherTheBodyIsAnObject()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, isObject);
        // The flag starts at the opposite of the expected value, so the comparison proves that
        // object() wrote it rather than leaving it untouched.
        bool read = !isObject;
        ApiReply::object(body, &read);
        QCOMPARE(read, isObject);
    }

    void mapSearchAnswers()
    {
        // Every member here has its expected type. In the second reply below, each member is
        // swapped for another type: the string "true", a numeric message, a string for the array,
        // an object for groups, and null for drivers.
        const QJsonObject reply = ApiReply::object(
            R"({"success":true,"message":"ok","ecu_families":["EDC17C69","MED17"],"groups":[{"vehicle_brand":"Fiat"}],)"
            R"("drivers":[{"id":4}]})");
        const ApiReply::IdentityCatalogue catalogue = ApiReply::identityCatalogue(reply);
        QVERIFY(catalogue.success);
        QCOMPARE(catalogue.message, QStringLiteral("ok"));
        QCOMPARE(catalogue.ecuFamilies, (QJsonArray{"EDC17C69", "MED17"}));
        QCOMPARE(ApiReply::vehicleGroups(reply).size(), 1);
        QCOMPARE(ApiReply::drivers(reply).first().toObject().value(QStringLiteral("id")).toInt(), 4);

        // Members of another type read empty.
        const QJsonObject other = ApiReply::object(
            R"({"success":"true","message":1,"ecu_families":"EDC17","groups":{"a":1},"drivers":null})");
        const ApiReply::IdentityCatalogue none = ApiReply::identityCatalogue(other);
        QVERIFY(!none.success);
        QVERIFY(none.message.isEmpty());
        QVERIFY(none.ecuFamilies.isEmpty());
        QVERIFY(ApiReply::vehicleGroups(other).isEmpty());
        QVERIFY(ApiReply::drivers(other).isEmpty());
    }

    // Each member has the wrong type. Notably, "active":1 does not count as true and a numeric
    // version or customer_code does not become text. An array in place of the user object gives id
    // 0.
    void membersOfAnotherTypeReadEmpty()
    {
        const QJsonObject reply = ApiReply::object(
            "{\"version\":1,\"mandatory\":\"true\",\"customer\":{\"customer_code\":5,\"active\":1},\"user\":[1]}");
        const ApiReply::Version version = ApiReply::version(reply);
        QVERIFY(version.latestVersion.isEmpty());
        QVERIFY(!version.mandatory);
        const ApiReply::Customer customer = ApiReply::customer(reply);
        QVERIFY(customer.customerCode.isEmpty());
        QVERIFY(!customer.active);
        QCOMPARE(ApiReply::user(reply).id, 0);
    }
};

QTEST_GUILESS_MAIN(TestApiReply)
#include "tst_apireply.moc"
