// The firmware image readers: the same bytes read as a raw image and as
// Intel HEX text, and the identity texts found in what was read.
//
// Promises checked: a raw file reads back byte for byte; Intel HEX gives
// exactly the image that its records describe (checked against a small model
// of the record rules written here, which keeps every data byte at its
// address), never larger than the largest image accepted; a failed read
// leaves the bytes as they were; a saved image reads back equal; the
// identity texts are texts of the image.

#include "firmware/Firmware.h"
#include "fuzz/FuzzSupport.h"
#include "projects/EcuIdentity.h"

#include <QList>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// A two-character field as the C library reads a base-16 number from it.
std::optional<long> field(const std::string& line, std::size_t pos)
{
    if (pos + 2 > line.size())
        return std::nullopt;
    const std::string text = line.substr(pos, 2);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 16);
    if (end == text.c_str() || value < 0)
        return std::nullopt;
    return value;
}

struct Record
{
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

// Images above this size are checked by their size alone: filling and
// comparing hundreds of megabytes under the sanitizers takes seconds per input.
constexpr std::uint64_t ModelledSize = 16 * 1024 * 1024;

struct ModelImage
{
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes; // the image itself, when it is at most ModelledSize
};

// The image the records of an Intel HEX text describe; nothing when there is none.
std::optional<ModelImage> modelImage(const QByteArray& text)
{
    std::vector<Record> records;
    std::uint32_t base = 0;
    for (QByteArray raw : text.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const std::string line = raw.toStdString();
        if (line.size() < 11 || line[0] != ':')
            continue;
        const auto count = field(line, 1), high = field(line, 3), low = field(line, 5), type = field(line, 7);
        if (!count || !high || !low || !type)
            continue;
        if (*type == 1)
            break;
        if (*type == 0 && *count > 0) {
            Record record{std::uint32_t((*high << 8) | *low) + base, {}};
            bool whole = true;
            for (long i = 0; i < *count && whole; ++i) {
                const auto value = field(line, std::size_t(9 + 2 * i));
                whole = value.has_value();
                if (whole)
                    record.bytes.push_back(std::uint8_t(*value));
            }
            if (whole)
                records.push_back(record);
        } else if ((*type == 2 || *type == 4) && *count > 1) {
            const auto a = field(line, 9), b = field(line, 11);
            if (a && b)
                base = std::uint32_t((*a << 8) | *b) << (*type == 2 ? 4 : 16);
        }
    }
    if (records.empty())
        return std::nullopt;
    std::uint32_t lowest = records.front().address;
    std::uint32_t highestEnd = records.front().address + std::uint32_t(records.front().bytes.size());
    for (const Record& r : records) {
        lowest = std::min(lowest, r.address);
        highestEnd = std::max(highestEnd, std::uint32_t(r.address + r.bytes.size()));
    }
    if (lowest == 0xFFFFFFFFu || lowest >= highestEnd)
        return std::nullopt;
    const std::uint32_t origin = (lowest >= 0x80000000u && lowest < 0x81000000u) ? 0x80000000u : lowest;
    const std::uint64_t size = highestEnd - origin;
    if (size > Firmware::MaxImageSize)
        return std::nullopt;
    ModelImage model{size, {}};
    if (size > ModelledSize)
        return model;
    std::vector<std::uint8_t>& image = model.bytes;
    image.assign(size, 0xFF);
    for (const Record& r : records) {
        for (std::size_t i = 0; i < r.bytes.size(); ++i) {
            const std::uint64_t at = std::uint64_t(r.address - origin) + i;
            if (r.address >= origin && at < size)
                image[at] = r.bytes[i];
        }
    }
    return model;
}

void checkIdentity(const Firmware& firmware)
{
    const EcuIdentity identity = extractEcuIdentity(firmware);
    const QByteArray image(reinterpret_cast<const char*>(firmware.data().data()), qsizetype(firmware.size()));
    for (const QString* text : {&identity.ecuFamily, &identity.softwareNumber, &identity.hardwareNumber,
                                &identity.calibration, &identity.ecuPartNumber, &identity.engineCode})
        FUZZ_CHECK(text->isEmpty() || image.contains(text->toLatin1()));
    FUZZ_CHECK(identity.upgrade.isEmpty() && identity.reserved.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const std::vector<std::uint8_t> inputBytes(data, data + size);

    // Raw: the file's bytes as they are.
    const QString rawPath = FuzzSupport::writeScratch(QStringLiteral("image.bin"), input);
    Firmware raw;
    FUZZ_CHECK(raw.load(rawPath.toStdString()));
    FUZZ_CHECK(raw.data() == inputBytes);
    FUZZ_CHECK(raw.fileName() == "image.bin" && raw.extension() == "bin");
    checkIdentity(raw);

    // Intel HEX, over an image that was there before.
    const QString hexPath = FuzzSupport::writeScratch(QStringLiteral("image.HEX"), input);
    const std::vector<std::uint8_t> before{1, 2, 3};
    Firmware hex;
    hex.setData(before);
    const bool loaded = hex.load(hexPath.toStdString());
    const std::optional<ModelImage> expected = modelImage(input);
    FUZZ_CHECK(loaded == expected.has_value());
    if (!loaded) {
        FUZZ_CHECK(hex.data() == before);
        return 0;
    }
    FUZZ_CHECK(hex.size() >= 1 && hex.size() <= Firmware::MaxImageSize);
    FUZZ_CHECK(hex.size() == expected->size);
    if (hex.size() > ModelledSize)
        return 0;
    FUZZ_CHECK(hex.data() == expected->bytes);
    checkIdentity(hex);

    // What is saved reads back equal (small images only: the point is the round, not the size).
    if (hex.size() <= 1024 * 1024) {
        const QString savedPath = FuzzSupport::scratchFolder() + QStringLiteral("/saved.bin");
        FUZZ_CHECK(hex.save(savedPath.toStdString()));
        Firmware again;
        FUZZ_CHECK(again.load(savedPath.toStdString()));
        FUZZ_CHECK(again.data() == hex.data());
    }
    return 0;
}
