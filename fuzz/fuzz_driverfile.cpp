// The driver file reader, on any file.
//
// Promises checked: a file that is no driver, or of an unknown version, leaves
// the driver as it was; a damaged one leaves it empty; every failure says why
// in one of the reader's messages; the same bytes read from memory (a
// download) give the same answer and the same driver; a driver that was
// read, saved again (as the current version, which carries every field),
// reads back equal, and saving it once more writes the same bytes. A driver that was read then
// scans an image (the file's own bytes, so that its signatures are found):
// one item per entry, and every map it would load lies inside the image.

#include "drivers/DriverFile.h"
#include "drivers/DriverMaps.h"
#include "drivers/DriverScanner.h"
#include "fuzz/FuzzSupport.h"

#include <QFile>
#include <QStringList>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Whether the driver equals a copy that shares nothing with it: false
// exactly when one of its numbers is a NaN. (Lists that share their data
// compare equal without looking at their elements.)
bool equalToDeepCopy(const Driver& driver)
{
    Driver copy = driver;
    copy.entries.detach();
    for (DriverEntry& entry : copy.entries) {
        entry.anchors.detach();
        entry.rawXValues.detach();
        entry.rawYValues.detach();
    }
    return copy == driver;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = FuzzSupport::writeScratch(QStringLiteral("driver.ecudrv"), FuzzSupport::bytes(data, size));

    Driver before;
    before.headerText1 = QStringLiteral("prima");
    before.headerValue = 42;
    before.entries.append(DriverEntry());
    Driver driver = before;
    QString error;
    const bool loaded = DriverFile::load(path, driver, &error);

    Driver fromMemory = before;
    QString memoryError;
    FUZZ_CHECK(DriverFile::load(FuzzSupport::bytes(data, size), fromMemory, &memoryError) == loaded);
    FUZZ_CHECK(memoryError == error);
    if (equalToDeepCopy(driver))
        FUZZ_CHECK(fromMemory == driver);
    FUZZ_CHECK(fromMemory.entries.size() == driver.entries.size());

    if (!loaded) {
        static const QStringList untouched = {QStringLiteral("File non riconosciuto come driver Torvane."),
                                              QStringLiteral("Versione driver non supportata.")};
        if (untouched.contains(error)) {
            FUZZ_CHECK(driver == before);
        } else {
            FUZZ_CHECK(error == QLatin1String("Driver danneggiato o incompleto."));
            FUZZ_CHECK(driver == Driver());
        }
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());

    const QString savedPath = FuzzSupport::scratchFolder() + QStringLiteral("/saved.ecudrv");
    FUZZ_CHECK(DriverFile::save(driver, savedPath, &error));
    const QByteArray saved = fileBytes(savedPath);
    Driver reread;
    FUZZ_CHECK(DriverFile::load(savedPath, reread, &error));
    // Equal field by field, unless a NaN was read (equal to nothing, not even
    // to itself: then the bytes saved again tell).
    if (equalToDeepCopy(driver))
        FUZZ_CHECK(reread == driver);
    FUZZ_CHECK(reread.entries.size() == driver.entries.size());
    FUZZ_CHECK(DriverFile::save(reread, savedPath, &error));
    FUZZ_CHECK(fileBytes(savedPath) == saved);

    // The scan says what it tries on every entry: not wanted here.
    static const bool quiet = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}),
                               true);
    Q_UNUSED(quiet);
    const QByteArray image = FuzzSupport::bytes(data, size);
    const DriverScanResult result = DriverScanner::scan(image, driver);
    FUZZ_CHECK(result.entryCount == driver.entries.size());
    FUZZ_CHECK(result.items.size() == driver.entries.size());
    for (const DriverScanItem& item : result.items) {
        if (!DriverMaps::loads(item))
            continue;
        const MapDefinition map = DriverMaps::definition(item);
        FUZZ_CHECK(map.mapOffset >= 0 && map.rows >= 1 && map.columns >= 1);
        FUZZ_CHECK(qint64(map.mapOffset) + qint64(map.rows) * map.columns * qMax(map.zElementSize, 1)
                   <= image.size());
    }
    return 0;
}
