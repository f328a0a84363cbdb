// Loads one XML data file, plain or scrambled, and selects its root node.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/xml_node.h"

class XmlDocument {
public:
    // Loads the file; a failure shows as an empty root.
    XmlDocument(const std::wstring& path, const wchar_t* rootXPath);

    // True when the file parsed and the root was found. A file that does not begin with "<?xml" is
    // descrambled first.
    bool Load(const std::wstring& path, const wchar_t* rootXPath);
    // Selects the root anew ("/properties" when rootXPath is null); false without a document.
    bool SelectRoot(const wchar_t* rootXPath);

    XmlNode root;

private:
    std::shared_ptr<_xmlDoc> document_;
};

// Steps of the loader.

// 1 when the file begins with "<?xml", 0 when not (also for a shorter file), -1 when it cannot be opened.
int CheckXmlHeader(const std::wstring& path);
// The whole file; false when it cannot be opened or read, is empty, or is too large for a data file.
bool ReadWholeFile(const std::wstring& path, std::vector<unsigned char>& data);
// ReadWholeFile, then XorScramble with key.
bool ReadDescrambled(const std::wstring& path, std::vector<unsigned char>& data,
                     const std::vector<unsigned char>& key);
// The scramble key for the data file at dataPath: the file named by the registry setting
// "ScrambleKeyFile" when there is one, else "scramble.key" in the data file's folder. False when the key
// cannot be read or is not kScrambleKeyLength bytes long.
bool GetScrambleKey(const std::wstring& dataPath, std::vector<unsigned char>& key);
inline constexpr size_t kScrambleKeyLength = 1024;
// out[i] = key[i mod keyLength] XOR in[i]; its own inverse. out and in may be the same buffer.
void XorScramble(unsigned char* out, const unsigned char* in, size_t length, const unsigned char* key,
                 size_t keyLength);
// A file name in the process's multibyte code page; "" when a character has no form there, so that
// no other file is opened in its place.
std::string NarrowString(const std::wstring& path);
