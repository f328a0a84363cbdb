// Saved expected outputs ("golden" files) under tests/data.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Reads tests/data/<relativePath>; with ZT_UPDATE_GOLDEN set in the environment, writes `actual` there
// first.
inline std::string Golden(const std::string& relativePath, const std::string& actual) {
    const std::string path = std::string(ZT_TEST_DATA_DIR) + "/" + relativePath;
    if (std::getenv("ZT_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
