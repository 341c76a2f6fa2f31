#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What the client reads from the service's answers: plain functions of a
// reply's body, apart from the network code, so that they can be checked on
// any bytes. A member that is missing or of another type reads as the empty
// string, false, 0 or an empty array; nothing here fails.
namespace ApiReply {

// The body as a JSON object; a body that is not one (not JSON, an array,
// empty) reads as an empty object, and `isObject` (when given) says which.
QJsonObject object(const QByteArray& body, bool* isObject = nullptr);

QString stringMember(const QJsonObject& object, const QString& key);
bool boolMember(const QJsonObject& object, const QString& key);
QJsonArray arrayMember(const QJsonObject& object, const QString& key);
// A number truncated toward zero to 64 bits; 0 when absent, not a number, or
// outside the 64-bit range.
qlonglong integerMember(const QJsonObject& object, const QString& key);

// The "user" object of a sign-in answer; empty when it is not an object.
struct User
{
    qlonglong id = 0;
    QString customerCode;
    QString fullName;
};
User user(const QJsonObject& reply);

// A version answer: the latest version, whether it is mandatory, where the
// package lies and its optional SHA-256 ("sha256"), all as received.
struct Version
{
    QString latestVersion;
    bool mandatory = false;
    QString downloadUrl;
    QString notes;
    QString packageSha256;
};
Version version(const QJsonObject& reply);

// The "customer" object of a profile answer; empty when it is not an object.
struct Customer
{
    QString customerCode;
    QString fullName;
    QString email;
    bool active = false;
};
Customer customer(const QJsonObject& reply);

// The id of a driver request's answer: the "id" of "request" when that is an
// object, else the top-level "request_id".
qlonglong driverRequestId(const QJsonObject& reply);

// The answers of the automatic map search. The arrays are passed on as they
// are; an array member that is missing or of another type reads as empty.
struct IdentityCatalogue
{
    bool success = false;
    QString message;
    QJsonArray ecuFamilies; // "ecu_families"
};
IdentityCatalogue identityCatalogue(const QJsonObject& reply);
// "groups": the vehicles of an ECU family.
QJsonArray vehicleGroups(const QJsonObject& reply);
// "drivers": the drivers of a vehicle.
QJsonArray drivers(const QJsonObject& reply);

} // namespace ApiReply
