// The fuzz targets as plain programs: every file named on the command line,
// and every file inside every folder named there (in name order), goes once
// through the target's LLVMFuzzerTestOneInput. The ordinary test build runs
// them on the seed corpora, so every seed is replayed by every test run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "No such input: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "No input to replay\n");
        return 2;
    }
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "Cannot read %s\n", path.c_str());
            return 2;
        }
        std::fprintf(stderr, "Replaying %s (%zu bytes)\n", path.c_str(), content.size());
        // A zero-sized vector may give a null pointer; the targets get a valid one.
        static const std::uint8_t none = 0;
        const auto* data = content.empty() ? &none : reinterpret_cast<const std::uint8_t*>(content.data());
        LLVMFuzzerTestOneInput(data, content.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
