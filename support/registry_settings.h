// The styles' settings in the registry (HKEY_LOCAL_MACHINE\SOFTWARE\Zelto Technologies\030625\STY040419),
// opened read-only for the life of the object.
#pragma once

#include <string>

#include "platform/com/types.h"
#include "platform/registry/registry.h"

class RegistrySettings {
public:
    RegistrySettings();
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;
    ~RegistrySettings() { Close(); }

    void Close();
    // A value of at most 4 bytes, whatever its type, into value (zeroed first).
    bool ReadDword(const char* name, DWORD& value);
    // True only when the value reads and equals 1.
    bool IsFlagSet(const char* name);
    // A string value; false when missing or of another type.
    bool ReadString(const char* name, std::string& value);

private:
    HKEY key_ = nullptr;
};
