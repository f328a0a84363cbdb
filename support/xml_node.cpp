/*
 * XmlNode is a handle on a libxml2 node that shares ownership of its document, so the tree lives
 * as long as any handle does. A null node_ is the empty handle, and every reader then answers its
 * fallback. XPath selection goes through Evaluate with errors silenced. Child lists and
 * SelectNodes results share the cache list_, which Count and Item index. Text is read as UTF-8
 * node content, made wide, and then narrowed or parsed into numbers.
 */
#include "support/xml_node.h"

#include <climits>
#include <cmath>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <limits>
#include <memory>

#include "platform/win32/code_page.h"
#include "platform/win32/crt.h"
#include "support/text_helpers.h"

namespace {

// Limits the buffer of WideToDouble and the narrowed fallback of GetTextA.
constexpr size_t kNarrowMax = 255;

std::wstring FromUtf8(const xmlChar* text) {
    if (text == nullptr || *text == 0) {
        return {};
    }
    const char* utf8 = reinterpret_cast<const char*>(text);
    int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), needed);
    // With length -1 the count includes the terminator: "ab" gives 3, and the resize leaves 2.
    wide.resize(wide.find(L'\0'));
    return wide;
}

std::string ToUtf8(const wchar_t* text) {
    int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string narrow(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(narrow.find('\0'));
    return narrow;
}

void IgnoreXPathError(void*, xmlErrorPtr) {}

// Every node the expression selects relative to context, in document order. A failed expression
// answers false; namespace nodes are left out (they are copies that die with the result).
bool Evaluate(xmlDoc* document, xmlNode* context, const wchar_t* xpath, std::vector<xmlNode*>& nodes) {
    nodes.clear();
    if (xpath == nullptr) {
        return false;
    }
    std::string expression = ToUtf8(xpath);
    // Freed on every path, also when collecting the nodes runs out of memory.
    const std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> xpathContext(
        xmlXPathNewContext(document), &xmlXPathFreeContext);
    if (xpathContext == nullptr) {
        return false;
    }
    // Relative expressions such as "item" start from this node.
    xpathContext->node = context;
    xpathContext->error = IgnoreXPathError;
    const std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), xpathContext.get()),
        &xmlXPathFreeObject);
    // An expression that yields a number or a string counts as failed. A node set that is empty is
    // a success with no nodes.
    bool ok = result != nullptr && result->type == XPATH_NODESET;
    if (ok && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNode* node = result->nodesetval->nodeTab[i];
            if (node != nullptr && node->type != XML_NAMESPACE_DECL) {
                nodes.push_back(node);
            }
        }
    }
    return ok;
}

std::wstring QualifiedName(const xmlNode* node) {
    std::wstring name = FromUtf8(node->name);
    if (node->ns != nullptr && node->ns->prefix != nullptr) {
        // A prefixed element reads as, for example, "x:item".
        name = FromUtf8(node->ns->prefix) + L":" + name;
    }
    return name;
}

// "inf", "infinity" and "nan" in any case, after blanks and an optional sign, as strtod reads them: the
// infinity or NaN they name, so that they read as the overflowing "1e999" does. 0.0 for any other text.
double SpelledNonFinite(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // Letters compared as ASCII, whatever the process's locale.
    auto startsWith = [p](const char* word) {
        for (size_t i = 0; word[i] != 0; ++i) {
            // OR with 0x20 folds an ASCII capital to its small letter ('I' 0x49 becomes 'i' 0x69).
            // A shorter text stops at its terminator, since 0 becomes a space and matches no
            // letter.
            if ((p[i] | 0x20) != word[i]) {
                return false;
            }
        }
        return true;
    };
    // Any text that begins with "inf", "infinity" among them, reads as infinity.
    if (startsWith("inf")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (startsWith("nan")) {
        // The sign is not applied to NaN.
        return std::numeric_limits<double>::quiet_NaN();
    }
    return 0.0;
}

} // namespace

XmlNode::XmlNode(std::shared_ptr<_xmlDoc> document, _xmlNode* node) {
    // A null node leaves the document unset too, so an empty handle keeps no tree alive.
    if (node != nullptr) {
        document_ = std::move(document);
        node_ = node;
    }
}

std::wstring XmlNode::GetName() const {
    if (node_ == nullptr) {
        return {};
    }
    switch (node_->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        return QualifiedName(node_);
    case XML_TEXT_NODE:
        return L"#text";
    case XML_CDATA_SECTION_NODE:
        return L"#cdata-section";
    case XML_COMMENT_NODE:
        return L"#comment";
    case XML_DOCUMENT_NODE:
        return L"#document";
    default:
        return FromUtf8(node_->name);
    }
}

XmlNode XmlNode::SelectSingleNode(const wchar_t* xpath) const {
    std::vector<xmlNode*> nodes;
    // The first selected node in document order.
    if (node_ == nullptr || !Evaluate(document_.get(), node_, xpath, nodes) || nodes.empty()) {
        return XmlNode();
    }
    return XmlNode(document_, nodes.front());
}

XmlNode XmlNode::SelectSingleNode(const char* xpath) const {
    if (xpath == nullptr) {
        return XmlNode();
    }
    // A narrow expression is read in the ANSI code page.
    int needed = MultiByteToWideChar(CP_ACP, 0, xpath, -1, nullptr, 0);
    if (needed <= 0) {
        return XmlNode();
    }
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, xpath, -1, wide.data(), needed);
    return SelectSingleNode(wide.c_str());
}

XmlNode& XmlNode::SelectNodes(const wchar_t* xpath) {
    if (node_ == nullptr) {
        return *this;
    }
    // After a success, Count and Item walk the selection instead of the children. After a failure
    // list_ is empty, so the next Count loads the children again.
    list_.reset();
    auto nodes = std::make_shared<NodeList>();
    if (Evaluate(document_.get(), node_, xpath, *nodes)) {
        list_ = std::move(nodes);
    }
    return *this;
}

void XmlNode::LoadChildNodes() {
    if (node_ == nullptr) {
        return;
    }
    auto children = std::make_shared<NodeList>();
    // Every kind of child is kept, comments and text included.
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        children->push_back(child);
    }
    list_ = std::move(children);
}

void XmlNode::LoadChildNodesOnce() const {
    if (!list_) {
        // Filling the cache changes no value that a caller sees.
        const_cast<XmlNode*>(this)->LoadChildNodes();
    }
}

int XmlNode::Count() const {
    if (node_ == nullptr) {
        return 0;
    }
    LoadChildNodesOnce();
    // A list longer than INT_MAX reports INT_MAX.
    return list_->size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(list_->size());
}

XmlNode XmlNode::Item(int i) const {
    // Count fills list_ first, so it is set whenever it is indexed here.
    if (i < 0 || i >= Count()) {
        return XmlNode();
    }
    return XmlNode(document_, (*list_)[static_cast<size_t>(i)]);
}

bool XmlNode::IsComment() const {
    // An empty handle answers true as well.
    return node_ == nullptr || node_->type == XML_COMMENT_NODE;
}

std::wstring XmlNode::GetText(const wchar_t* fallback) const {
    if (node_ == nullptr) {
        return fallback != nullptr ? std::wstring(fallback) : std::wstring();
    }
    // xmlNodeGetContent returns a new string (for an element, the text of all its descendants),
    // which xmlFree releases.
    const std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node_), xmlFree);
    return FromUtf8(content.get());
}

std::string XmlNode::GetTextA(const char* fallback) const {
    if (node_ == nullptr) {
        return fallback != nullptr ? std::string(fallback) : std::string();
    }
    return CrtNarrowCLocale(GetText(nullptr).c_str());
}

std::string XmlNode::GetTextA(const wchar_t* fallback) const {
    if (node_ == nullptr) {
        std::string narrow = CrtNarrowCLocale(fallback);
        // Only the fallback is cut to 255 bytes; the node's own text is narrowed whole.
        return narrow.size() > kNarrowMax ? narrow.substr(0, kNarrowMax) : narrow;
    }
    return CrtNarrowCLocale(GetText(nullptr).c_str());
}

double XmlNode::GetDouble(double fallback) const {
    if (node_ == nullptr) {
        return fallback;
    }
    // No time, size or level of a data file is infinite: such a number is taken as not given.
    const double value = WideToDouble(GetText(nullptr).c_str());
    // For example, "1e999" reads as infinity and so gives the fallback.
    return std::isfinite(value) ? value : fallback;
}

float XmlNode::GetFloat(float fallback) const {
    // A number too large for a float is infinite as one, and so not given either.
    const float value = static_cast<float>(GetDouble(fallback));
    return std::isfinite(value) ? value : fallback;
}

int XmlNode::GetInt(int fallback) const {
    if (node_ == nullptr) {
        return fallback;
    }
    std::wstring text = GetText(nullptr);
    // The text after '#' goes to CrtScanHex. Any other text is decimal for ParseLong, so "12abc"
    // gives 12.
    if (!text.empty() && text[0] == L'#') {
        return static_cast<int>(CrtScanHex(CrtNarrowCLocale(text.c_str() + 1).c_str()));
    }
    return ParseLong(text.c_str());
}

double WideToDouble(const wchar_t* text) {
    if (text == nullptr) {
        return 0.0;
    }
    char buffer[kNarrowMax + 1] = {};
    // The converted text and its terminator must fit the buffer, else the conversion fails: 0.0.
    if (WideCharToMultiByte(_getmbcp(), 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) <= 0) {
        return 0.0;
    }
    const double spelled = SpelledNonFinite(buffer);
    // A spelled word never yields 0.0, so 0.0 leaves the text to CrtAtof.
    return spelled == 0.0 ? CrtAtof(buffer) : spelled;
}
