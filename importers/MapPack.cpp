/*
 * Writes, reads and checks map packs: compact JSON files that bind a list of map definitions to
 * one firmware image by its size and SHA-256 digest. writeMapPack builds the whole document in
 * memory and writes it through QSaveFile, so an existing pack is replaced only by a complete one.
 * readMapPack clears the pack, then checks the magic text and the format version before it takes
 * the firmware identity and the maps; any failure puts a message in pack->error.
 * mapPackMatchesFirmware compares a read pack with firmware bytes, size first and then digest.
 */
#include "importers/MapPack.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

const QLatin1String magicText("TORVANE_MAP_PACK");
constexpr int currentFormatVersion = 1;
// Sizes above this cannot be stored exactly in a JSON number.
constexpr double largestExactSize = 9007199254740992.0; // 2^53

} // namespace

QByteArray sha256Bytes(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool writeMapPack(const QString& path, const QList<MapDefinition>& maps, const QByteArray& firmware,
                  QString* error, QByteArray* written)
{
    QJsonArray mapArray;
    for (const MapDefinition& map : maps)
        mapArray.append(map.toJson());

    QJsonObject root;
    root.insert(QStringLiteral("magic"), magicText);
    root.insert(QStringLiteral("formatVersion"), currentFormatVersion);
    // JSON numbers are doubles, so the size is stored as one; sizes up to 2^53 stay exact, and
    // readMapPack enforces that bound.
    root.insert(QStringLiteral("firmwareSize"), static_cast<double>(firmware.size()));
    // The digest is stored as hex text, because JSON has no byte strings; readMapPack decodes it
    // back to the raw 32 bytes.
    root.insert(QStringLiteral("firmwareSha256"), QString::fromLatin1(sha256Bytes(firmware).toHex()));
    root.insert(QStringLiteral("maps"), mapArray);
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);

    // The message goes out only when the caller gave an error pointer; returning false lets each
    // failure be written as `return fail(...)`.
    const auto fail = [error](const char* message) {
        if (error)
            *error = QString::fromUtf8(message);
        return false;
    };

    QSaveFile file(path);
    // Unbuffered: a short write of a small pack is seen here, not lost in a
    // buffer whose failed flush the commit would not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail("Impossibile creare il pacchetto mappe.");
    if (file.write(text) != text.size()) {
        // Cancelling discards the temporary file, so a short write never replaces an existing
        // pack.
        file.cancelWriting();
        return fail("Errore durante la scrittura del pacchetto mappe.");
    }
    // A failed commit also leaves any existing file whole.
    if (!file.commit())
        return fail("Errore durante la scrittura del pacchetto mappe.");
    // Callers receive exactly the bytes that now sit on disk.
    if (written)
        *written = text;
    return true;
}

bool readMapPack(const QString& path, MapPack* pack)
{
    *pack = MapPack();
    // pack must not be null: every failure path writes its message into pack->error.
    const auto fail = [pack](const char* message) {
        pack->error = QString::fromUtf8(message);
        return false;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail("Impossibile aprire il pacchetto mappe.");
    const QByteArray text = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull())
        return fail("Pacchetto mappe non valido o danneggiato.");
    if (!document.isObject())
        return fail("Formato pacchetto mappe non valido.");
    const QJsonObject root = document.object();

    // A missing or non-text magic value reads as an empty string and is refused here.
    if (root.value(QLatin1String("magic")).toString() != magicText)
        return fail("Il file non è un pacchetto mappe Torvane.");

    // A missing or non-integer version reads as 0, which never equals the current version.
    pack->formatVersion = root.value(QLatin1String("formatVersion")).toInt(0);
    if (pack->formatVersion != currentFormatVersion)
        return fail("Versione del pacchetto mappe non supportata.");

    // A size that is not a finite whole-number range value reads as 0 and so never matches.
    const double size = root.value(QLatin1String("firmwareSize")).toDouble(0.0);
    pack->firmwareSize = (std::isfinite(size) && size >= 0.0 && size <= largestExactSize)
        ? static_cast<qint64>(size)
        : 0;

    // A missing digest decodes to an empty array, which never equals a 32-byte digest, so such a
    // pack matches no firmware.
    pack->firmwareSha256 =
        QByteArray::fromHex(root.value(QLatin1String("firmwareSha256")).toString().toLatin1());

    // A pack without a "maps" array reads as valid but holds no maps.
    const QJsonArray mapArray = root.value(QLatin1String("maps")).toArray();
    pack->maps.reserve(mapArray.size());
    // Elements that are not objects are skipped silently, so maps may hold fewer entries than the
    // array.
    for (const QJsonValue& element : mapArray) {
        if (element.isObject())
            pack->maps.append(MapDefinition::fromJson(element.toObject()));
    }
    return true;
}

bool mapPackMatchesFirmware(const MapPack& pack, const QByteArray& firmware)
{
    // Comparing sizes first avoids hashing firmware that cannot match.
    if (pack.firmwareSize != static_cast<qint64>(firmware.size()))
        return false;
    return pack.firmwareSha256 == sha256Bytes(firmware);
}
