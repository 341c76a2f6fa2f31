/*
 * Turns the service's reply bodies into plain values. object() parses a body into a JSON object,
 * and the member readers fetch one typed member, giving an empty, false or zero value when the
 * member is missing or of another type. The record readers build each reply's struct from named
 * members through those readers. Nothing here reports a failure: malformed input just yields
 * defaults.
 */
#include "online/ApiReply.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace ApiReply {

// A body that is not a JSON object (empty, invalid, or an array) gives an empty object; isObject
// may be null, and when given it tells a real "{}" from these cases.
QJsonObject object(const QByteArray& body, bool* isObject)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (isObject)
        *isObject = document.isObject();
    return document.isObject() ? document.object() : QJsonObject();
}

QString stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QJsonArray arrayMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

bool boolMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A missing member, or a string such as "true", reads as false.
    return value.isBool() && value.toBool();
}

qlonglong integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Only JSON numbers count: a string "12", null or a missing member gives 0.
    if (!value.isDouble())
        return 0;
    // Truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double number = std::trunc(value.toDouble());
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // NaN, infinities and out-of-range values give 0 instead of an undefined cast; -2^63 itself
    // passes, since only values below it are refused.
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return 0;
    return static_cast<qlonglong>(number);
}

User user(const QJsonObject& reply)
{
    User result;
    const QJsonValue value = reply.value(QStringLiteral("user"));
    // When "user" is missing or not an object, every field keeps its default.
    if (value.isObject()) {
        const QJsonObject user = value.toObject();
        result.id = integerMember(user, QStringLiteral("id"));
        result.customerCode = stringMember(user, QStringLiteral("customer_code"));
        result.fullName = stringMember(user, QStringLiteral("full_name"));
    }
    return result;
}

Version version(const QJsonObject& reply)
{
    Version result;
    result.latestVersion = stringMember(reply, QStringLiteral("version"));
    result.mandatory = boolMember(reply, QStringLiteral("mandatory"));
    result.downloadUrl = stringMember(reply, QStringLiteral("download_url"));
    result.notes = stringMember(reply, QStringLiteral("notes"));
    result.packageSha256 = stringMember(reply, QStringLiteral("sha256"));
    return result;
}

Customer customer(const QJsonObject& reply)
{
    Customer result;
    const QJsonValue value = reply.value(QStringLiteral("customer"));
    if (value.isObject()) {
        const QJsonObject customer = value.toObject();
        result.customerCode = stringMember(customer, QStringLiteral("customer_code"));
        result.fullName = stringMember(customer, QStringLiteral("full_name"));
        result.email = stringMember(customer, QStringLiteral("email"));
        result.active = boolMember(customer, QStringLiteral("active"));
    }
    return result;
}

qlonglong driverRequestId(const QJsonObject& reply)
{
    const QJsonValue request = reply.value(QStringLiteral("request"));
    // An object "request" without an "id" gives 0; it does not fall back to "request_id".
    return request.isObject() ? integerMember(request.toObject(), QStringLiteral("id"))
                              : integerMember(reply, QStringLiteral("request_id"));
}

IdentityCatalogue identityCatalogue(const QJsonObject& reply)
{
    IdentityCatalogue result;
    // A missing or non-boolean "success" counts as failure.
    result.success = boolMember(reply, QStringLiteral("success"));
    result.message = stringMember(reply, QStringLiteral("message"));
    result.ecuFamilies = arrayMember(reply, QStringLiteral("ecu_families"));
    return result;
}

QJsonArray vehicleGroups(const QJsonObject& reply)
{
    return arrayMember(reply, QStringLiteral("groups"));
}

QJsonArray drivers(const QJsonObject& reply)
{
    return arrayMember(reply, QStringLiteral("drivers"));
}

} // namespace ApiReply
