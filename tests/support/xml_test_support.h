// Helpers shared by the tests of the XML layer and the temporary files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ztest {

// Joins ZT_TEST_DATA_DIR, a macro that must be defined when this header is compiled, with the
// "support" subfolder, so tests name their input files by leaf name only.
inline std::string TestData(const std::string& name) {
    return std::string(ZT_TEST_DATA_DIR) + "/support/" + name;
}

inline std::string ShippedKeyFile() {
    // Climbs two levels above the test data folder to reach the support data folder.
    return std::string(ZT_TEST_DATA_DIR) + "/../../support/data/scramble.key";
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream iterators meet at
// once and the result is an empty vector, with no error raised.
inline std::vector<unsigned char> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& name, const std::vector<unsigned char>& data) {
    // The trunc flag drops any earlier contents, so a shorter write never leaves stale bytes at
    // the end.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void WriteText(const std::string& name, const std::string& text) {
    WriteBytes(name, std::vector<unsigned char>(text.begin(), text.end()));
}

// A fresh folder under the test program's private temporary folder.
inline std::string MakeFolder(const std::string& name) {
    // Falls back to /tmp when TMPDIR is unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + "/";
    // Removing first means each call starts with an empty folder, even if an earlier run left
    // files behind. The returned path ends in a slash, so callers can append a file name directly.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::wstring Wide(const std::string& ascii) {
    // Widens each char by value, which gives the right text only for ASCII input.
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace ztest
