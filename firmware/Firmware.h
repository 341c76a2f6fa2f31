#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image of one document: the path it was read from and its bytes.
// Images are read raw or from Intel HEX text (by extension) and always written raw.
// Paths are UTF-8 narrow strings (QString::toStdString of what the caller holds).
class Firmware
{
public:
    // Largest image accepted from any file: a bigger raw file, or Intel HEX
    // records spanning more than this, are refused without allocating them.
    static constexpr std::uint64_t MaxImageSize = 256ull * 1024 * 1024;

    Firmware() = default;

    std::size_t size() const { return m_data.size(); }
    std::vector<std::uint8_t>& data() { return m_data; }
    const std::vector<std::uint8_t>& data() const { return m_data; }
    void setData(const std::vector<std::uint8_t>& bytes);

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
    std::vector<std::uint8_t> m_data;
};
