// Conversion between wide text and narrow text in the process's multibyte code page.
#pragma once

#include <string>

#include "platform/com/types.h"

class StringUtil {
public:
    // Takes the C runtime's current multibyte code page; 0 stands for the ANSI code page.
    StringUtil();
    virtual ~StringUtil() = default;

    std::wstring ToWide(const std::string& s) const;
    // Characters without a form in the code page come out as the code page's default character.
    std::string ToNarrow(const std::wstring& w) const;

private:
    UINT codePage_;
};
