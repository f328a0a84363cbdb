#include "support/xml_document.h"

#include <cstdio>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/win32/code_page.h"
#include "platform/win32/regular_file.h"
#include "support/registry_settings.h"
#include "support/temp_file.h"

namespace {

// Data files are small; anything larger is not one of ours and is not read into memory.
constexpr long kDataFileMax = 16L * 1024 * 1024;
constexpr const wchar_t* kDefaultRoot = L"/properties";
constexpr const char* kKeySetting = "ScrambleKeyFile";
constexpr const char* kDefaultKeyFile = "scramble.key";

// Opened without blocking and only when a regular file: a data or key file that is a pipe, a device or a
// folder is not read.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenForReading(const std::string& name) {
    return File(name.empty() ? nullptr : platform::OpenRegularFileStream(name));
}

bool ReadFileBytes(const std::string& name, std::vector<unsigned char>& data) {
    data.clear();
    std::string bytes;
    if (name.empty() || !platform::ReadRegularFile(name, kDataFileMax, &bytes) || bytes.empty()) {
        return false;
    }
    data.assign(bytes.begin(), bytes.end());
    return true;
}

// The parser must not expand entities nor fetch anything: our data files have no document type, so
// one that declares a document type is refused as soon as the declaration starts.
thread_local bool t_doctypeSeen = false;

void IgnoreError(void*, xmlErrorPtr) {}
void IgnoreMessage(void*, const char*, ...) {}

// The parser reports some faults (an input it cannot decode in the encoding the file declares) not to
// the parse but to the thread's generic handler, which prints them; while we parse, that handler is
// silent too.
class SilentParser {
public:
    SilentParser() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, IgnoreMessage);
    }
    ~SilentParser() { xmlSetGenericErrorFunc(context_, handler_); }
    SilentParser(const SilentParser&) = delete;
    SilentParser& operator=(const SilentParser&) = delete;

private:
    xmlGenericErrorFunc handler_;
    void* context_;
};

void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    t_doctypeSeen = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

bool IsBlank(const xmlChar* text) {
    for (; text != nullptr && *text != 0; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
            return false;
        }
    }
    return true;
}

// White space that only lays out the elements is not part of the data: no such text becomes a child.
void DropBlankText(xmlNode* parent) {
    xmlNode* child = parent->children;
    while (child != nullptr) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && IsBlank(child->content)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            DropBlankText(child);
        }
        child = next;
    }
}

std::shared_ptr<xmlDoc> Parse(const std::string& name) {
    if (name.empty()) {
        return nullptr;
    }
    // The parser reads the bytes we read (a regular file of at most a data file's size), never the name.
    // They are read before the parser's context is made, so a failed allocation leaves nothing to free.
    std::string bytes;
    if (!platform::ReadRegularFile(name, kDataFileMax, &bytes)) {
        return nullptr;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        return nullptr;
    }
    context->sax->internalSubset = RefuseDoctype;
    // Errors reach no one: a document that does not parse just gives no document.
    context->sax->serror = IgnoreError;
    t_doctypeSeen = false;
    xmlDoc* document = nullptr;
    {
        SilentParser silent;
        document = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), name.c_str(),
                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    bool refused = t_doctypeSeen || !context->wellFormed;
    xmlFreeParserCtxt(context);
    if (document == nullptr) {
        return nullptr;
    }
    if (refused || document->intSubset != nullptr || document->extSubset != nullptr) {
        xmlFreeDoc(document);
        return nullptr;
    }
    DropBlankText(reinterpret_cast<xmlNode*>(document));
    return std::shared_ptr<xmlDoc>(document, xmlFreeDoc);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

XmlDocument::XmlDocument(const std::wstring& path, const wchar_t* rootXPath) {
    Load(path, rootXPath);
}

bool XmlDocument::Load(const std::wstring& path, const wchar_t* rootXPath) {
    document_.reset();
    root = XmlNode();

    std::string source = NarrowString(path);
    // Kept open, and so locked against any purge, until the parser is done with it.
    utils::TempFile copy;
    int header = CheckXmlHeader(path);
    if (header == -1) {
        // Nothing to parse. The parser is not asked to try: it would also try the name read as an
        // escaped URI, which may be another file.
        return false;
    }
    if (header == 0) {
        std::vector<unsigned char> key;
        if (!GetScrambleKey(path, key)) {
            return false;
        }
        std::vector<unsigned char> text;
        ReadDescrambled(path, text, key); // an empty file gives an empty copy, which then fails to parse
        if (!copy.Create(0) || !copy.Write(text.data(), text.size()) || !copy.Flush()) {
            return false;
        }
        source = copy.Name();
    }
    document_ = Parse(source);
    return SelectRoot(rootXPath);
}

bool XmlDocument::SelectRoot(const wchar_t* rootXPath) {
    if (!document_) {
        return false;
    }
    root = XmlNode();
    XmlNode documentNode(document_, reinterpret_cast<xmlNode*>(document_.get()));
    root = documentNode.SelectSingleNode(rootXPath != nullptr ? rootXPath : kDefaultRoot);
    return root.IsValid();
}

int CheckXmlHeader(const std::wstring& path) {
    File file = OpenForReading(NarrowString(path));
    if (!file) {
        return -1;
    }
    char header[5] = {};
    return std::fread(header, 1, sizeof header, file.get()) == sizeof header &&
                   std::memcmp(header, "<?xml", sizeof header) == 0
               ? 1
               : 0;
}

bool ReadWholeFile(const std::wstring& path, std::vector<unsigned char>& data) {
    return ReadFileBytes(NarrowString(path), data);
}

bool ReadDescrambled(const std::wstring& path, std::vector<unsigned char>& data,
                     const std::vector<unsigned char>& key) {
    if (!ReadWholeFile(path, data)) {
        return false;
    }
    XorScramble(data.data(), data.data(), data.size(), key.data(), key.size());
    return true;
}

bool GetScrambleKey(const std::wstring& dataPath, std::vector<unsigned char>& key) {
    std::string keyFile;
    {
        RegistrySettings settings;
        settings.ReadString(kKeySetting, keyFile);
    }
    if (keyFile.empty()) {
        std::string data = NarrowString(dataPath);
        if (data.empty()) {
            key.clear();
            return false;
        }
        keyFile = FolderOf(data) + kDefaultKeyFile;
    }
    if (!ReadFileBytes(keyFile, key) || key.size() != kScrambleKeyLength) {
        key.clear();
        return false;
    }
    return true;
}

void XorScramble(unsigned char* out, const unsigned char* in, size_t length, const unsigned char* key,
                 size_t keyLength) {
    for (size_t i = 0; i < length; ++i) {
        out[i] = keyLength != 0 ? static_cast<unsigned char>(key[i % keyLength] ^ in[i]) : in[i];
    }
}

std::string NarrowString(const std::wstring& path) {
    // An embedded NUL would cut the name short and so name another file.
    if (path.empty() || path.find(L'\0') != std::wstring::npos) {
        return {};
    }
    BOOL usedDefault = FALSE;
    int needed = WideCharToMultiByte(_getmbcp(), 0, path.c_str(), -1, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0 || usedDefault) {
        return {};
    }
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(_getmbcp(), 0, path.c_str(), -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(narrow.find('\0'));
    return narrow;
}
