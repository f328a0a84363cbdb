// The names a style module's objects derive from the module's path, shared by the style and its text
// object so both find the same data folder and agree on the text object's name.
#pragma once

#include <string>

struct ModuleNames {
    std::string folder;          // the folder holding the module, with its trailing separator
    std::wstring dataFolder;     // the module's data folder: its path without extension, then "/"
    std::wstring name;           // the module's file name without extension
    std::wstring textObjectName; // "K73003_Orvo3_MSlow" has the text object "T73003_Orvo3_MSlowText"
};

ModuleNames ModuleNamesOf(const std::string& modulePath);
