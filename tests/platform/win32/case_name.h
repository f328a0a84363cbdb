// Readable names for value-parameterised cases: the case's index, then the letters and digits of a text
// that tells the cases apart, every other character as '_'.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

inline std::string CaseName(size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    for (char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

inline std::string CaseName(size_t index, const char* text) {
    return CaseName(index, text != nullptr ? std::string_view(text) : std::string_view("null"));
}

inline std::string CodePageCaseName(size_t index, unsigned codePage) {
    return CaseName(index, "cp" + std::to_string(codePage));
}
