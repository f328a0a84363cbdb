/*
 * Opens one fixed machine-wide key read-only at construction and reads DWORD and string values
 * from it until Close releases the handle. Each read clears its output first and answers false
 * when the key is not open.
 */
#include "support/registry_settings.h"

#include <vector>

namespace {
constexpr const char* kSettingsKey = "SOFTWARE\\Zelto Technologies\\030625\\STY040419";
// A path longer than this is no setting of ours.
constexpr DWORD kStringMax = 64 * 1024;
} // namespace

RegistrySettings::RegistrySettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        key_ = key;
    }
}

void RegistrySettings::Close() {
    if (key_ != nullptr) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
}

bool RegistrySettings::ReadDword(const char* name, DWORD& value) {
    // A shorter value fills only its first bytes: the rest must not be whatever was there.
    value = 0;
    if (key_ == nullptr) {
        return false;
    }
    // size goes in as four bytes; a stored value larger than that makes the query fail.
    DWORD size = sizeof value;
    return RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
           ERROR_SUCCESS;
}

bool RegistrySettings::IsFlagSet(const char* name) {
    DWORD value = 0;
    // Only a stored value of exactly 1 counts; a missing value gives false.
    return key_ != nullptr && ReadDword(name, value) && value == 1;
}

bool RegistrySettings::ReadString(const char* name, std::string& value) {
    value.clear();
    if (key_ == nullptr) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > kStringMax) {
        return false;
    }
    // The extra zeroed byte ends the text even when the stored string lacks a terminator; a value
    // grown between the two queries fails the second.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    value = buffer.data();
    return true;
}
