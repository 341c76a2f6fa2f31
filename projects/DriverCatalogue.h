#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// What the automatic map search makes of the service's driver catalogue: the
// device hash it identifies the machine with, the local match of the
// catalogue's ECU families against an image, and the labels of the vehicle
// and driver choices built from the replies. Plain functions of their
// arguments; nothing here talks to the network or shows anything.
namespace DriverCatalogue {

// 64 lower-case hexadecimal digits: the SHA-256 of the machine's unique id,
// or of its host name in UTF-8 when the id is empty.
QString deviceHash(const QByteArray& machineUniqueId, const QString& hostName);
// deviceHash() of this machine.
QString currentDeviceHash();

// The catalogue families (`families`, in catalogue order, each trimmed; empty
// ones and non-strings left out) that occur in the image or in its file name,
// ignoring the case of ASCII letters. A family matches as it is written, or
// else with only its capitals and digits kept against the capitals and
// digits of the whole haystack (image, a blank, file name). Each family is
// listed once, in the service's spelling.
QStringList matchEcuFamilies(const QByteArray& image, const QString& fileName, const QJsonArray& families);

// One entry of a choice: the text shown and what it stands for.
struct VehicleChoice
{
    QString label; // "brand | model | family", "-" for an empty brand or model
    QString brand; // as the service wrote them
    QString model;
};

struct DriverChoice
{
    QString label; // "brand | model | family | vversion | N mappe | name"
    qint64 id = 0;
};

// The vehicle groups that are objects, in order.
QList<VehicleChoice> vehicleChoices(const QJsonArray& groups, const QString& ecuFamily);
// The drivers that are objects with an id of 1 or more, in order.
QList<DriverChoice> driverChoices(const QJsonArray& drivers, const QString& ecuFamily);
// A driver id: a whole JSON number or a string of decimal digits; 0 otherwise.
qint64 driverId(const QJsonValue& value);

} // namespace DriverCatalogue

// A copy of the bytes that keeps, in order, only 'A' to 'Z' and '0' to '9'.
QByteArray keepAlphanumeric(QByteArray bytes);
