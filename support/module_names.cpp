/*
 * Splits a module path into drive, folder and file name and builds the names its objects use.
 */
#include "support/module_names.h"

#include "platform/win32/module_path.h"
#include "support/string_util.h"

ModuleNames ModuleNamesOf(const std::string& modulePath) {
    std::string drive, dir, fname;
    SplitPath(modulePath, &drive, &dir, &fname, nullptr);
    const StringUtil text;
    ModuleNames names;
    names.folder = drive + dir;
    names.dataFolder = text.ToWide(drive + dir + fname + "/");
    names.name = text.ToWide(fname);
    // The name's first character becomes "T"; an empty name gives "TText".
    names.textObjectName = L"T" + (names.name.empty() ? std::wstring() : names.name.substr(1)) + L"Text";
    return names;
}
