/*
 * Turns the service's catalogue replies into what the automatic map search needs: a SHA-256 hash
 * naming this machine, the catalogue ECU families found in an image or its file name, and labelled
 * vehicle and driver choices. Each function reads only its arguments, plus the machine's identity
 * for currentDeviceHash. Entries that are not objects, and drivers without a usable id, are
 * skipped without any error, so a malformed reply only gives a shorter list.
 */
#include "projects/DriverCatalogue.h"
#include "projects/ProjectStore.h"

#include <QJsonObject>
#include <QSysInfo>

namespace {

QString stringOf(const QJsonObject& object, const QString& key)
{
    return object.value(key).toString();
}

// A text as a choice list shows it: "-" when empty.
QString shown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

// Lower-case letters are dropped as well, so callers upper-case first: matchEcuFamilies turns
// "edc17-c46" into "EDC17-C46" and then into "EDC17C46".
QByteArray keepAlphanumeric(QByteArray bytes)
{
    QByteArray kept;
    kept.reserve(bytes.size());
    for (const char c : std::as_const(bytes)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            kept.append(c);
    }
    return kept;
}

namespace DriverCatalogue {

QString deviceHash(const QByteArray& machineUniqueId, const QString& hostName)
{
    // An empty unique id falls back to the host name, so the hash then changes whenever the
    // machine is renamed.
    return ProjectStore::sha256Hex(machineUniqueId.isEmpty() ? hostName.toUtf8() : machineUniqueId);
}

QString currentDeviceHash()
{
    return deviceHash(QSysInfo::machineUniqueId(), QSysInfo::machineHostName());
}

QStringList matchEcuFamilies(const QByteArray& image, const QString& fileName, const QJsonArray& families)
{
    // QByteArray::toUpper changes ASCII letters only.
    const QByteArray haystack = image.toUpper() + ' ' + fileName.toLatin1().toUpper();
    // Blanks, dots, dashes and the separating blank all vanish here, so "EDC17 C46" in the
    // catalogue still finds "EDC17C46" in the image.
    const QByteArray compactHaystack = keepAlphanumeric(haystack);
    QStringList hits;
    for (const QJsonValue& value : families) {
        const QString family = value.toString().trimmed();
        if (family.isEmpty())
            continue;
        const QByteArray probe = family.toLatin1().toUpper();
        const QByteArray compactProbe = keepAlphanumeric(probe);
        // The compact test is skipped when nothing of the family survives keepAlphanumeric, for
        // example "-", since an empty probe would be found in every haystack.
        const bool hit =
            haystack.contains(probe) || (!compactProbe.isEmpty() && compactHaystack.contains(compactProbe));
        // A family listed twice, or listed again with other outer blanks, is kept once, in its
        // first spelling.
        if (hit && !hits.contains(family))
            hits.append(family);
    }
    return hits;
}

QList<VehicleChoice> vehicleChoices(const QJsonArray& groups, const QString& ecuFamily)
{
    QList<VehicleChoice> choices;
    for (const QJsonValue& value : groups) {
        if (!value.isObject())
            continue;
        const QJsonObject group = value.toObject();
        VehicleChoice choice;
        choice.brand = stringOf(group, QStringLiteral("vehicle_brand"));
        choice.model = stringOf(group, QStringLiteral("vehicle_model"));
        // One substitution for all three: a text from the service never fills a later placeholder.
        choice.label = QStringLiteral("%1 | %2 | %3").arg(shown(choice.brand), shown(choice.model), ecuFamily);
        choices.append(choice);
    }
    return choices;
}

qint64 driverId(const QJsonValue& value)
{
    // toInteger(0) gives 0 for a number with a fraction, such as 12.5, so driverChoices drops that
    // driver.
    if (value.isDouble())
        return value.toInteger(0);
    if (value.isString()) {
        bool ok = false;
        // Outer blanks are trimmed, so " 42 " gives 42. Text such as "42a" or an empty string
        // fails to parse and gives 0.
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        return ok ? id : 0;
    }
    return 0;
}

QList<DriverChoice> driverChoices(const QJsonArray& drivers, const QString& ecuFamily)
{
    QList<DriverChoice> choices;
    for (const QJsonValue& value : drivers) {
        if (!value.isObject())
            continue;
        const QJsonObject driver = value.toObject();
        DriverChoice choice;
        choice.id = driverId(driver.value(QStringLiteral("id")));
        // Ids of 0 or less, including every unparsable one, remove the driver from the list.
        if (choice.id < 1)
            continue;
        // The brand is shown as written, even when empty, while the model shows "-". The name is
        // added after arg(), so a "%1" inside it is never substituted. Example: brand VW, empty
        // model, family EDC17C46, version 3, map_count 12 and name X give "VW | - | EDC17C46 | v3
        // | 12 mappe | X".
        choice.label = QStringLiteral("%1 | %2 | %3 | v%4 | %5 mappe")
                           .arg(stringOf(driver, QStringLiteral("vehicle_brand")),
                                shown(stringOf(driver, QStringLiteral("vehicle_model"))), ecuFamily,
                                stringOf(driver, QStringLiteral("driver_version")),
                                QString::number(driver.value(QStringLiteral("map_count")).toInteger(0)))
            + QStringLiteral(" | ") + stringOf(driver, QStringLiteral("driver_name"));
        choices.append(choice);
    }
    return choices;
}

} // namespace DriverCatalogue
