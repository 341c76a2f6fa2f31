#include "firmware/Firmware.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

QString toQtPath(const std::string& path)
{
    return QString::fromStdString(path);
}

std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One two-character field of a record line, read as a base-16 number from those
// two characters alone: leading blanks and one sign are skipped, digits are read
// up to the first character that is not one. Returns -1 when the field is
// invalid: no digit, a negative value, or a line too short to hold it.
int hexField(const char* line, std::size_t length, std::size_t pos)
{
    if (pos + 2 > length)
        return -1;
    const char* p = line + pos;
    const char* const end = p + 2;
    while (p < end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int value = 0;
    int digits = 0;
    for (; p < end; ++p) {
        const int d = hexDigitValue(*p);
        if (d < 0)
            break;
        value = value * 16 + d;
        ++digits;
    }
    if (digits == 0 || (negative && value != 0))
        return -1;
    return value;
}

struct HexRecord
{
    std::uint32_t address;
    std::size_t dataPos; // index of the first byte in the shared data buffer
    std::uint32_t length;
};

// Collects the data records of an Intel HEX text, line by line.
class IntelHexReader
{
public:
    // False once the records hold more bytes than any acceptable image could.
    bool handleLine(const char* line, std::size_t length)
    {
        if (length > 0 && line[length - 1] == '\r')
            --length;
        if (length == 0 || line[0] != ':' || length < 11)
            return true;

        const int count = hexField(line, length, 1);
        const int high = hexField(line, length, 3);
        const int low = hexField(line, length, 5);
        const int type = hexField(line, length, 7);
        if (count < 0 || high < 0 || low < 0 || type < 0)
            return true;

        switch (type) {
        case 0: {
            const std::uint32_t address =
                (static_cast<std::uint32_t>(high) << 8 | static_cast<std::uint32_t>(low)) + m_base;
            if (count == 0)
                return true;
            const std::size_t start = m_data.size();
            for (int i = 0; i < count; ++i) {
                const int value = hexField(line, length, 9 + 2 * static_cast<std::size_t>(i));
                if (value < 0) {
                    m_data.resize(start); // a damaged record is dropped whole
                    return true;
                }
                m_data.push_back(static_cast<std::uint8_t>(value));
            }
            if (m_data.size() > Firmware::MaxImageSize)
                return false;
            m_records.push_back({address, start, static_cast<std::uint32_t>(count)});
            const std::uint32_t end = address + static_cast<std::uint32_t>(count);
            if (m_records.size() == 1) {
                m_lowest = address;
                m_highestEnd = end;
            } else {
                m_lowest = std::min(m_lowest, address);
                m_highestEnd = std::max(m_highestEnd, end);
            }
            return true;
        }
        case 1:
            m_ended = true;
            return true;
        case 2:
        case 4: {
            if (count <= 1)
                return true;
            const int a = hexField(line, length, 9);
            const int b = hexField(line, length, 11);
            if (a < 0 || b < 0)
                return true;
            const std::uint32_t value = static_cast<std::uint32_t>(a) << 8 | static_cast<std::uint32_t>(b);
            m_base = type == 2 ? value << 4 : value << 16;
            return true;
        }
        default:
            return true;
        }
    }

    bool ended() const { return m_ended; }

    // Builds the image from the kept records; false when there is none usable
    // or the image would be larger than any image we accept.
    bool buildImage(QByteArray& out) const
    {
        if (m_records.empty())
            return false;
        if (m_lowest == 0xFFFFFFFFu || m_lowest >= m_highestEnd)
            return false;
        // Images of the 16 MB from 0x80000000 up are always based at 0x80000000.
        const std::uint32_t origin = (m_lowest - 0x80000000u) < 0x1000000u ? 0x80000000u : m_lowest;
        const std::uint64_t size = static_cast<std::uint64_t>(m_highestEnd - origin);
        if (size > Firmware::MaxImageSize)
            return false;

        QByteArray image(static_cast<qsizetype>(size), char(0xFF));
        for (const HexRecord& record : m_records) {
            if (record.address < origin)
                continue;
            const std::uint64_t index = record.address - origin;
            if (index >= size)
                continue;
            const std::uint64_t n = std::min<std::uint64_t>(record.length, size - index);
            std::memcpy(image.data() + index, m_data.data() + record.dataPos, static_cast<std::size_t>(n));
        }
        out.swap(image);
        return true;
    }

private:
    std::vector<HexRecord> m_records;
    std::vector<std::uint8_t> m_data;
    std::uint32_t m_base = 0;
    std::uint32_t m_lowest = 0;
    std::uint32_t m_highestEnd = 0;
    bool m_ended = false;
};

} // namespace

void Firmware::setData(const std::vector<std::uint8_t>& bytes)
{
    m_bytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::string Firmware::fileName() const
{
    const std::size_t cut = m_filePath.find_last_of("/\\");
    return cut == std::string::npos ? m_filePath : m_filePath.substr(cut + 1);
}

std::string Firmware::extension() const
{
    return extensionOf(m_filePath);
}

bool Firmware::readsAsIntelHex(const std::string& path)
{
    std::string ext = extensionOf(path);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == "hex" || ext == "ihx";
}

bool Firmware::load(const std::string& path)
{
    m_filePath = path;
    if (readsAsIntelHex(path))
        return loadIntelHex(path);

    QFile file(toQtPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 0 || static_cast<std::uint64_t>(size) > MaxImageSize)
        return false;

    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    // Then on to the end: a pipe or a special file reports a size of 0 and
    // still has content. The image never grows past the largest one accepted.
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (static_cast<std::uint64_t>(bytes.size()) + static_cast<std::uint64_t>(n) > MaxImageSize)
            return false;
        bytes.append(chunk.data(), static_cast<qsizetype>(n));
    }
    m_bytes.swap(bytes);
    return true;
}

bool Firmware::loadIntelHex(const std::string& path)
{
    QFile file(toQtPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;

    // The text is mapped rather than read: a large file costs no heap, and the
    // reader keeps only the data bytes of the records.
    const char* text = nullptr;
    std::size_t textSize = 0;
    QByteArray readText;
    if (file.size() > 0) {
        if (uchar* mapped = file.map(0, file.size())) {
            text = reinterpret_cast<const char*>(mapped);
            textSize = static_cast<std::size_t>(file.size());
        } else {
            readText = file.readAll();
            text = readText.constData();
            textSize = static_cast<std::size_t>(readText.size());
        }
    }

    IntelHexReader reader;
    std::size_t lineStart = 0;
    while (lineStart < textSize && !reader.ended()) {
        const void* nl = std::memchr(text + lineStart, '\n', textSize - lineStart);
        const std::size_t lineEnd = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : textSize;
        if (!reader.handleLine(text + lineStart, lineEnd - lineStart))
            return false;
        lineStart = lineEnd + 1;
    }

    return reader.buildImage(m_bytes);
}

bool Firmware::save(const std::string& path) const
{
    QSaveFile file(toQtPath(path));
    // Unbuffered: every write reaches the file at once, so a short write (a
    // full disk) is seen here. A buffered write of a small image would only
    // fail while committing, where the failure is not reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const qint64 size = static_cast<qint64>(m_bytes.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(m_bytes.constData() + done, size - done);
        if (n <= 0) {
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    return file.commit();
}
