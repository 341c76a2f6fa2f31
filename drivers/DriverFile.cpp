/*
 * Reads and writes driver files: a big-endian stream of a magic number, a version, five header
 * texts, a header value, an entry count and the entries. Reading goes through StreamReader, which
 * checks every length against the bytes that remain, and readEntry reads only the field groups
 * that the file's version has, so the fields a group lacks keep their DriverEntry defaults.
 * Writing uses a QDataStream configured the same way and writes every field of every entry under
 * CurrentVersion. The file goes through QSaveFile, so a failed save leaves any earlier file as it
 * was. listDriverFiles finds the driver files in a folder.
 */
#include "drivers/DriverFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The length a stream gives to a null QByteArray or QString: it reads back as a null value, with
// no bytes following.
constexpr quint32 NullLength = 0xFFFFFFFFu;
// The fewest bytes an entry takes in the oldest format: four empty texts, five
// addresses and offsets, two flags, five sizes, four empty signatures, the
// reserved value and the signature flag.
constexpr qint64 SmallestEntryBytes = 4 * 4 + 5 * 8 + 2 + 5 * 4 + 4 * 4 + 8 + 1;

// The error pointer is optional: when it is null, the message is dropped.
void setError(QString* error, const char* message)
{
    if (error)
        *error = QString::fromUtf8(message);
}

// Reads the fields of a driver file as a Qt data stream (version Qt 6.0,
// big-endian, double precision) would, through a buffer of its own: the file's
// size is asked once, not for every string. Every length and count is checked
// against the bytes that remain in the file before anything is allocated;
// after the first failed read nothing more is read and the status stays failed.
class StreamReader
{
public:
    // The size is used only by remaining(). The buffer starts with no unread bytes (m_begin ==
    // m_end), so the first take() fills it.
    StreamReader(QIODevice& device, qint64 size)
        : m_device(device)
        , m_size(size)
        , m_buffer(BufferSize, Qt::Uninitialized)
    {
    }

    bool ok() const { return m_status == QDataStream::Ok; }
    // Only the first failure is kept: later calls do not overwrite its status.
    void fail(QDataStream::Status status)
    {
        if (ok())
            m_status = status;
    }

    // Never negative, even when the device hands out more bytes than the size first announced.
    qint64 remaining() const { return qMax<qint64>(0, m_size - m_consumed); }

    // Each read leaves its target unchanged when take() fails.
    void read(qint32& value)
    {
        char bytes[4];
        if (take(bytes, 4))
            value = qFromBigEndian<qint32>(bytes);
    }
    void read(qint64& value)
    {
        char bytes[8];
        if (take(bytes, 8))
            value = qFromBigEndian<qint64>(bytes);
    }
    // The eight bytes are turned into a 64-bit integer in host order and then copied bit for bit
    // into the double, the way a double-precision stream stores an IEEE value.
    void read(double& value)
    {
        char bytes[8];
        if (!take(bytes, 8))
            return;
        const quint64 bits = qFromBigEndian<quint64>(bytes);
        std::memcpy(&value, &bits, sizeof value);
    }
    // Any nonzero byte reads as true.
    void read(bool& value)
    {
        char byte = 0;
        if (take(&byte, 1))
            value = byte != 0;
    }

    // The length is checked before anything is allocated. For example, a length of 0x7FFFFFFF in a
    // file with 100 bytes left fails with ReadPastEnd, and no 2 GiB array is made. A length of 0
    // reads no bytes.
    void read(QByteArray& value)
    {
        quint32 length = 0;
        if (!readLength(length))
            return;
        if (length == NullLength) {
            value = QByteArray();
            return;
        }
        if (qint64(length) > remaining()) {
            fail(QDataStream::ReadPastEnd);
            return;
        }
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        if (take(bytes.data(), length))
            value = std::move(bytes);
    }

    void read(QString& value)
    {
        quint32 length = 0;
        if (!readLength(length))
            return;
        if (length == NullLength) {
            value = QString();
            return;
        }
        // An odd byte count cannot hold whole UTF-16 code units.
        if (length % 2 != 0) {
            fail(QDataStream::ReadCorruptData);
            return;
        }
        if (qint64(length) > remaining()) {
            fail(QDataStream::ReadPastEnd);
            return;
        }
        // Room for length / 2 code units. The raw bytes are copied into the string and then
        // swapped in place to host order.
        QString text(qsizetype(length / 2), Qt::Uninitialized);
        if (!take(reinterpret_cast<char*>(text.data()), length))
            return;
        // UTF-16 code units, high byte first.
        qFromBigEndian<char16_t>(text.data(), text.size(), text.data());
        value = std::move(text);
    }

    // A count of doubles, eight bytes each. Because count is below 2^32, count * 8 fits in qint64.
    // The list replaces the value only when every element was read.
    void read(QList<double>& value)
    {
        quint32 count = 0;
        if (!readLength(count))
            return;
        if (qint64(count) * 8 > remaining()) {
            fail(QDataStream::ReadPastEnd);
            return;
        }
        QList<double> list;
        list.reserve(qsizetype(count));
        for (quint32 i = 0; i < count && ok(); ++i) {
            double element = 0.0;
            read(element);
            list.append(element);
        }
        if (ok())
            value = std::move(list);
    }

private:
    // The device is read in chunks of 64 KiB, whatever the size of the field being read.
    static constexpr qsizetype BufferSize = 64 * 1024;

    // The raw unsigned length. Callers decide what NullLength means.
    bool readLength(quint32& length)
    {
        char bytes[4];
        if (!take(bytes, 4))
            return false;
        length = qFromBigEndian<quint32>(bytes);
        return true;
    }

    // Copies the next `count` bytes of the file to `destination`; false, and
    // the status failed, when the file ends first.
    bool take(char* destination, qint64 count)
    {
        // Once the status has failed, nothing more is read from the device.
        if (!ok())
            return false;
        while (count > 0) {
            // The buffer is used up, so it is refilled. A read error (-1) is clamped to 0 and
            // handled like the end of the file.
            if (m_begin == m_end) {
                m_begin = 0;
                m_end = qMax<qint64>(0, m_device.read(m_buffer.data(), BufferSize));
                if (m_end == 0) {
                    fail(QDataStream::ReadPastEnd);
                    return false;
                }
            }
            // Copies what is buffered, up to count. A long field takes several refills of the
            // buffer.
            const qint64 part = qMin(count, m_end - m_begin);
            std::memcpy(destination, m_buffer.constData() + m_begin, size_t(part));
            m_begin += part;
            m_consumed += part;
            destination += part;
            count -= part;
        }
        return true;
    }

    QIODevice& m_device;
    const qint64 m_size;
    // Bytes handed out to callers, not bytes read from the device; the buffer may hold more than
    // this.
    qint64 m_consumed = 0;
    QByteArray m_buffer;
    // m_begin and m_end bound the unread part of m_buffer.
    qint64 m_begin = 0;
    qint64 m_end = 0;
    QDataStream::Status m_status = QDataStream::Ok;
};

// The field order has to match writeEntry exactly. Later reads after a failure do nothing, so the
// fields keep their defaults.
void readEntry(StreamReader& in, qint32 version, DriverEntry& e)
{
    in.read(e.identifier);
    in.read(e.description);
    in.read(e.unit);
    in.read(e.compuMethod);
    if (version >= 3) {
        in.read(e.displayName);
        in.read(e.category);
        in.read(e.autoLoad);
        in.read(e.excluded);
        in.read(e.note);
    }
    in.read(e.referenceZ);
    in.read(e.referenceX);
    in.read(e.referenceY);
    in.read(e.xOffsetFromZ);
    in.read(e.yOffsetFromZ);
    in.read(e.hasXAxis);
    in.read(e.hasYAxis);
    in.read(e.rows);
    in.read(e.columns);
    in.read(e.zElementSize);
    in.read(e.xElementSize);
    in.read(e.yElementSize);
    in.read(e.zHeadSignature);
    in.read(e.zTailSignature);
    in.read(e.xSignature);
    in.read(e.ySignature);
    if (version >= 4) {
        in.read(e.anchorSignature1);
        in.read(e.anchorSignature2);
        in.read(e.anchorSignature1Delta);
        in.read(e.anchorSignature2Delta);
        in.read(e.useAnchorSignature1);
        in.read(e.useAnchorSignature2);
        in.read(e.zFingerprint);
        in.read(e.xFingerprint);
        in.read(e.yFingerprint);
        in.read(e.anchorSignature1ExpectedHits);
        in.read(e.anchorSignature2ExpectedHits);
    }
    if (version >= 5) {
        in.read(e.byteOrder);
        in.read(e.zFactor);
        in.read(e.zOffset);
        in.read(e.xFactor);
        in.read(e.xOffset);
        in.read(e.yFactor);
        in.read(e.yOffset);
        qint32 anchorCount = 0;
        in.read(anchorCount);
        // A negative count marks the file corrupt; the loop then does not run.
        if (anchorCount < 0)
            in.fail(QDataStream::ReadCorruptData);
        // The count is not trusted: anchors are read one by one while the
        // data lasts.
        for (qint32 i = 0; i < anchorCount && in.ok(); ++i) {
            DriverAnchor anchor;
            in.read(anchor.bytes);
            in.read(anchor.delta);
            in.read(anchor.expectedHits);
            in.read(anchor.reserved);
            // An anchor is appended only when all four of its fields were read.
            if (in.ok())
                e.anchors.append(std::move(anchor));
        }
        in.read(e.rowProfile);
        in.read(e.columnProfile);
        in.read(e.zMin);
        in.read(e.zMax);
        in.read(e.zMean);
        in.read(e.zZeroRatio);
        in.read(e.xMin);
        in.read(e.xMax);
        in.read(e.yMin);
        in.read(e.yMax);
        in.read(e.xDirection);
        in.read(e.yDirection);
        in.read(e.hasV5Data);
    }
    if (version >= 6) {
        in.read(e.manualProfileEnabled);
        in.read(e.manualClass);
        in.read(e.manualCheckX);
        in.read(e.manualCheckY);
        in.read(e.manualWideWindowMinVotes);
        in.read(e.manualScanWindow);
        in.read(e.manualAxisWindow);
        in.read(e.manualZFingerprintThreshold);
        in.read(e.manualRowProfileThreshold);
        in.read(e.manualColumnProfileThreshold);
        in.read(e.manualAxisThreshold);
        in.read(e.manualConfidenceThreshold);
        in.read(e.manualZRangeEnabled);
        in.read(e.manualZMin);
        in.read(e.manualZMax);
        in.read(e.manualXRangeEnabled);
        in.read(e.manualXMin);
        in.read(e.manualXMax);
        in.read(e.manualYRangeEnabled);
        in.read(e.manualYMin);
        in.read(e.manualYMax);
        in.read(e.manualRangeTolerance);
    }
    if (version >= 7) {
        in.read(e.rawXEnabled);
        in.read(e.rawXValues);
        in.read(e.rawXFactor);
        in.read(e.rawXOffset);
        in.read(e.rawXTolerance);
        in.read(e.rawYEnabled);
        in.read(e.rawYValues);
        in.read(e.rawYFactor);
        in.read(e.rawYOffset);
        in.read(e.rawYTolerance);
    }
    if (version >= 8) {
        in.read(e.manualAbsolute);
        in.read(e.manualZ);
        in.read(e.manualX);
        in.read(e.manualY);
    }
    if (version >= 9) {
        in.read(e.rowsOverride);
        in.read(e.columnsOverride);
    }
    // These two fields come last in every version.
    in.read(e.reservedValue);
    in.read(e.signaturesValid);
}

// Writes every group with no version tests, in the order readEntry reads them when all of its
// version tests pass. The anchor count is a qint32 and the list counts are quint32, as readEntry
// reads them.
void writeEntry(QDataStream& out, const DriverEntry& e)
{
    out << e.identifier << e.description << e.unit << e.compuMethod;
    out << e.displayName << e.category << e.autoLoad << e.excluded << e.note;
    out << e.referenceZ << e.referenceX << e.referenceY << e.xOffsetFromZ << e.yOffsetFromZ;
    out << e.hasXAxis << e.hasYAxis;
    out << e.rows << e.columns << e.zElementSize << e.xElementSize << e.yElementSize;
    out << e.zHeadSignature << e.zTailSignature << e.xSignature << e.ySignature;
    out << e.anchorSignature1 << e.anchorSignature2 << e.anchorSignature1Delta << e.anchorSignature2Delta
        << e.useAnchorSignature1 << e.useAnchorSignature2 << e.zFingerprint << e.xFingerprint << e.yFingerprint
        << e.anchorSignature1ExpectedHits << e.anchorSignature2ExpectedHits;
    out << e.byteOrder << e.zFactor << e.zOffset << e.xFactor << e.xOffset << e.yFactor << e.yOffset;
    out << qint32(e.anchors.size());
    for (const DriverAnchor& anchor : e.anchors)
        out << anchor.bytes << anchor.delta << anchor.expectedHits << anchor.reserved;
    out << e.rowProfile << e.columnProfile;
    out << e.zMin << e.zMax << e.zMean << e.zZeroRatio << e.xMin << e.xMax << e.yMin << e.yMax;
    out << e.xDirection << e.yDirection << e.hasV5Data;
    out << e.manualProfileEnabled << e.manualClass << e.manualCheckX << e.manualCheckY
        << e.manualWideWindowMinVotes << e.manualScanWindow << e.manualAxisWindow
        << e.manualZFingerprintThreshold << e.manualRowProfileThreshold << e.manualColumnProfileThreshold
        << e.manualAxisThreshold << e.manualConfidenceThreshold;
    out << e.manualZRangeEnabled << e.manualZMin << e.manualZMax;
    out << e.manualXRangeEnabled << e.manualXMin << e.manualXMax;
    out << e.manualYRangeEnabled << e.manualYMin << e.manualYMax;
    out << e.manualRangeTolerance;
    out << e.rawXEnabled;
    out << quint32(e.rawXValues.size());
    for (double v : e.rawXValues)
        out << v;
    out << e.rawXFactor << e.rawXOffset << e.rawXTolerance;
    out << e.rawYEnabled;
    out << quint32(e.rawYValues.size());
    for (double v : e.rawYValues)
        out << v;
    out << e.rawYFactor << e.rawYOffset << e.rawYTolerance;
    out << e.manualAbsolute << e.manualZ << e.manualX << e.manualY;
    out << e.rowsOverride << e.columnsOverride;
    out << e.reservedValue << e.signaturesValid;
}

// The same layout that StreamReader decodes by hand.
void configure(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_6_0);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace

namespace DriverFile {

// Reads a driver from a device open for reading that holds `size` bytes.
static bool loadFrom(QIODevice& device, qint64 size, Driver& driver, QString* error)
{
    // A static helper shared by both load overloads. Nothing is read from the device before the
    // size check below.
    StreamReader in(device, size);

    // A file shorter than the two header numbers reads both as 0.
    qint32 magic = 0;
    qint32 version = 0;
    if (size >= 8) {
        in.read(magic);
        in.read(version);
    }
    if (magic != Magic) {
        setError(error, "File non riconosciuto come driver Torvane.");
        return false;
    }
    // The version decides which field groups readEntry reads.
    if (version < OldestVersion || version > CurrentVersion) {
        setError(error, "Versione driver non supportata.");
        return false;
    }

    // Cleared before reading, so nothing from the caller's earlier driver stays.
    driver = Driver();
    in.read(driver.headerText1);
    in.read(driver.headerText2);
    in.read(driver.headerText3);
    in.read(driver.headerText4);
    in.read(driver.headerText5);
    in.read(driver.headerValue);
    qint32 entryCount = 0;
    in.read(entryCount);
    if (entryCount < 0)
        in.fail(QDataStream::ReadCorruptData);
    // The count is not trusted to size anything beyond what the file can hold:
    // room is made for at most as many entries as the remaining bytes could
    // carry (and not for more than 65536 at once); entries are read one by one
    // and the first failed read ends the loop.
    if (in.ok() && entryCount > 0)
        driver.entries.reserve(qsizetype(std::min<qint64>({qint64(entryCount), in.remaining() / SmallestEntryBytes, 65536})));
    for (qint32 i = 0; i < entryCount && in.ok(); ++i) {
        DriverEntry entry;
        readEntry(in, version, entry);
        // Only entries read in full are appended.
        if (in.ok())
            driver.entries.append(std::move(entry));
    }
    if (!in.ok()) {
        // Cleared again on failure, so the caller never gets a half-read driver.
        driver = Driver();
        setError(error, "Driver danneggiato o incompleto.");
        return false;
    }
    return true;
}

bool load(const QString& path, Driver& driver, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, "Impossibile aprire il file driver.");
        return false;
    }
    // The file's size is asked once, here, and bounds every length read from it.
    return loadFrom(file, file.size(), driver, error);
}

// The same checks as for a file, over bytes already in memory.
bool load(const QByteArray& bytes, Driver& driver, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return loadFrom(buffer, bytes.size(), driver, error);
}

bool save(const Driver& driver, const QString& path, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place only on commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, "Impossibile aprire il file driver in scrittura.");
        return false;
    }
    QDataStream out(&file);
    configure(out);
    out << Magic << CurrentVersion;
    out << driver.headerText1 << driver.headerText2 << driver.headerText3 << driver.headerText4
        << driver.headerText5 << driver.headerValue;
    out << qint32(driver.entries.size());
    for (const DriverEntry& entry : driver.entries) {
        // Writing stops at the first stream error. The error is then reported below.
        if (out.status() != QDataStream::Ok)
            break;
        writeEntry(out, entry);
    }
    if (out.status() != QDataStream::Ok) {
        // Drops the temporary file, so the file at the path stays as it was.
        file.cancelWriting();
        setError(error, "Errore durante il salvataggio del driver.");
        return false;
    }
    if (!file.commit()) {
        setError(error, "Errore durante il salvataggio del driver.");
        return false;
    }
    return true;
}

QStringList listDriverFiles(const QString& path)
{
    // A missing folder gives an empty list. Otherwise the list holds the absolute paths of the
    // files matching *.ecudrv, sorted by name.
    QStringList result;
    const QDir dir(path);
    if (!dir.exists())
        return result;
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*.ecudrv")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files)
        result.append(info.absoluteFilePath());
    return result;
}

} // namespace DriverFile
