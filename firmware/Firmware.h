#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image of one document: the path it was read from and its bytes.
// Images are read raw or from Intel HEX text (by extension) and always written raw.
// Paths are UTF-8 narrow strings (QString::toStdString of what the caller holds).
//
// The bytes are held in an implicitly shared QByteArray: the document's hex
// table and 2D page take the same buffer, and a copy is made only when one
// side changes its bytes.
class Firmware
{
public:
    // Largest image accepted from any file: a bigger raw file, or Intel HEX
    // records spanning more than this, are refused without allocating them.
    static constexpr std::uint64_t MaxImageSize = 256ull * 1024 * 1024;

    // The bytes seen as unsigned 8-bit values, read only. Valid until the
    // image's bytes are next replaced.
    class ByteView
    {
    public:
        ByteView() = default;
        ByteView(const std::uint8_t* data, std::size_t size)
            : m_data(data)
            , m_size(size)
        {
        }
        const std::uint8_t* data() const { return m_data; }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        const std::uint8_t* begin() const { return m_data; }
        const std::uint8_t* end() const { return m_data + m_size; }
        std::uint8_t operator[](std::size_t i) const { return m_data[i]; }
        std::uint8_t front() const { return m_data[0]; }
        std::uint8_t back() const { return m_data[m_size - 1]; }

        friend bool operator==(const ByteView& a, const ByteView& b)
        {
            return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
        }
        friend bool operator!=(const ByteView& a, const ByteView& b) { return !(a == b); }
        friend bool operator==(const ByteView& a, const std::vector<std::uint8_t>& b)
        {
            return a == ByteView(b.data(), b.size());
        }
        friend bool operator!=(const ByteView& a, const std::vector<std::uint8_t>& b) { return !(a == b); }

    private:
        const std::uint8_t* m_data = nullptr;
        std::size_t m_size = 0;
    };

    Firmware() = default;

    std::size_t size() const { return std::size_t(m_bytes.size()); }
    ByteView data() const
    {
        return ByteView(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), size());
    }
    // The bytes as a copy of `bytes`.
    void setData(const std::vector<std::uint8_t>& bytes);
    // The bytes themselves, shared: taking them costs nothing.
    const QByteArray& bytes() const { return m_bytes; }
    // The bytes become `bytes`, shared with the caller's array.
    void setBytes(const QByteArray& bytes) { m_bytes = bytes; }

    const std::string& filePath() const { return m_filePath; }
    void setFilePath(const std::string& path) { m_filePath = path; }

    // Part of the path after its last slash or backslash; the whole path when it has neither.
    std::string fileName() const;
    // Part of the path after its last '.', searched in the whole path; empty without '.'.
    std::string extension() const;
    // Whether `load` reads the file at this path as Intel HEX: its extension
    // (after the last '.' of the whole path) is hex or ihx in any case.
    static bool readsAsIntelHex(const std::string& path);

    // Stores the path, then reads the file as Intel HEX (extension hex or ihx in
    // any case) or raw, to its end whatever size the system reports for it (a
    // pipe reports none). On failure the bytes are left as they were.
    bool load(const std::string& path);
    // Reads an Intel HEX file into the bytes; does not store the path.
    bool loadIntelHex(const std::string& path);
    // Writes all bytes raw. A failed write leaves an existing file whole.
    bool save(const std::string& path) const;

private:
    std::string m_filePath;
    QByteArray m_bytes;
};
