// What the editor reads from the online service's answers: the client's
// replies (sign-in, version, profile, driver request) and the automatic map
// search's catalogue, vehicle groups and driver lists, all from one body. The
// same bytes stand for the image whose ECU family the catalogue is matched
// against.
//
// Promises checked: a body that is not a JSON object reads as an empty one; a
// member of another type reads as empty, false or 0; a number that does not
// fit 64 bits gives 0; every family found is a trimmed catalogue family, once;
// every vehicle group that is an object gives one choice; a driver is offered
// only with an id from 1 up.

#include "fuzz/FuzzSupport.h"
#include "online/ApiReply.h"
#include "projects/DriverCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace {

// What an integer member may be: 0, or the number truncated toward zero.
bool integerRead(const QJsonValue& value, qlonglong read)
{
    if (!value.isDouble())
        return read == 0;
    const double truncated = std::trunc(value.toDouble());
    return read == 0 || double(read) == truncated;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);
    bool isObject = false;
    const QJsonObject reply = ApiReply::object(body, &isObject);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    FUZZ_CHECK(isObject == document.isObject());
    FUZZ_CHECK(reply == (document.isObject() ? document.object() : QJsonObject()));

    // The client's answers.
    const QJsonValue success = reply.value(QLatin1String("success"));
    FUZZ_CHECK(ApiReply::boolMember(reply, QStringLiteral("success")) == (success.isBool() && success.toBool()));
    const QJsonValue message = reply.value(QLatin1String("message"));
    FUZZ_CHECK(ApiReply::stringMember(reply, QStringLiteral("message")) == (message.isString() ? message.toString() : QString()));

    const QJsonValue userValue = reply.value(QLatin1String("user"));
    const ApiReply::User user = ApiReply::user(reply);
    if (!userValue.isObject())
        FUZZ_CHECK(user.id == 0 && user.customerCode.isEmpty() && user.fullName.isEmpty());
    else
        FUZZ_CHECK(integerRead(userValue.toObject().value(QLatin1String("id")), user.id));

    const ApiReply::Version version = ApiReply::version(reply);
    const QJsonValue mandatory = reply.value(QLatin1String("mandatory"));
    FUZZ_CHECK(version.mandatory == (mandatory.isBool() && mandatory.toBool()));
    if (!reply.value(QLatin1String("version")).isString())
        FUZZ_CHECK(version.latestVersion.isEmpty());

    const ApiReply::Customer customer = ApiReply::customer(reply);
    if (!reply.value(QLatin1String("customer")).isObject())
        FUZZ_CHECK(customer.customerCode.isEmpty() && customer.email.isEmpty() && !customer.active);

    const QJsonValue request = reply.value(QLatin1String("request"));
    const qlonglong requestId = ApiReply::driverRequestId(reply);
    FUZZ_CHECK(integerRead(request.isObject() ? request.toObject().value(QLatin1String("id"))
                                              : reply.value(QLatin1String("request_id")),
                           requestId));

    // The automatic map search: the families found in the image (the body itself).
    const ApiReply::IdentityCatalogue identified = ApiReply::identityCatalogue(reply);
    const QJsonArray families = identified.ecuFamilies;
    FUZZ_CHECK(families == reply.value(QLatin1String("ecu_families")).toArray());
    FUZZ_CHECK(ApiReply::vehicleGroups(reply) == reply.value(QLatin1String("groups")).toArray());
    FUZZ_CHECK(ApiReply::drivers(reply) == reply.value(QLatin1String("drivers")).toArray());
    const QStringList hits = DriverCatalogue::matchEcuFamilies(body, QStringLiteral("firmware.bin"), families);
    QSet<QString> catalogue;
    for (const QJsonValue& family : families)
        catalogue.insert(family.toString().trimmed());
    FUZZ_CHECK(QSet<QString>(hits.begin(), hits.end()).size() == hits.size());
    for (const QString& hit : hits)
        FUZZ_CHECK(!hit.isEmpty() && hit == hit.trimmed() && catalogue.contains(hit));
    const QString family = hits.isEmpty() ? QStringLiteral("EDC17") : hits.first();

    const QJsonArray groups = reply.value(QLatin1String("groups")).toArray();
    qsizetype groupObjects = 0;
    for (const QJsonValue& group : groups)
        groupObjects += group.isObject() ? 1 : 0;
    const QList<DriverCatalogue::VehicleChoice> vehicles = DriverCatalogue::vehicleChoices(groups, family);
    FUZZ_CHECK(vehicles.size() == groupObjects);
    for (const DriverCatalogue::VehicleChoice& vehicle : vehicles)
        FUZZ_CHECK(vehicle.label.endsWith(QStringLiteral(" | ") + family));

    const QJsonArray drivers = reply.value(QLatin1String("drivers")).toArray();
    const QList<DriverCatalogue::DriverChoice> choices = DriverCatalogue::driverChoices(drivers, family);
    FUZZ_CHECK(choices.size() <= drivers.size());
    for (const DriverCatalogue::DriverChoice& choice : choices)
        FUZZ_CHECK(choice.id >= 1 && choice.label.contains(QStringLiteral(" | ") + family + QStringLiteral(" | v")));
    for (const QJsonValue& driver : drivers) {
        const QJsonValue id = driver.toObject().value(QLatin1String("id"));
        if (!id.isDouble() && !id.isString())
            FUZZ_CHECK(DriverCatalogue::driverId(id) == 0);
    }
    return 0;
}
