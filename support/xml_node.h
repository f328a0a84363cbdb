// A cheap shared handle on one node of a parsed XML document, answering typed queries with fallbacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class XmlNode {
public:
    // An empty handle: a normal value, every query on it answers its fallback.
    XmlNode() = default;

    bool IsValid() const { return node_ != nullptr; }
    // The node's name: an element's tag, "#comment", "#text", an attribute's name.
    std::wstring GetName() const;

    // The first node the XPath expression selects relative to this node; empty when nothing matches or
    // the expression is wrong. The narrow form is in the ANSI code page.
    XmlNode SelectSingleNode(const wchar_t* xpath) const;
    XmlNode SelectSingleNode(const char* xpath) const;
    // Keeps the selection in this handle for Count and Item.
    XmlNode& SelectNodes(const wchar_t* xpath);
    // Makes the node's children the list walked by Count and Item.
    void LoadChildNodes();
    // Without a selection, Count and Item walk the node's children (comments included); the children
    // are then kept as the list, so these work on a const handle too.
    int Count() const;
    XmlNode Item(int i) const;

    // True for a comment, and for an empty handle so that loops skip both.
    bool IsComment() const;

    // The text of an attribute, or the text of all descendants of an element.
    std::wstring GetText(const wchar_t* fallback) const;
    // The text narrowed as the C locale does: a character below 256 becomes that byte, any other one
    // ends the text.
    std::string GetTextA(const char* fallback) const;
    // As above; a missing node gives the wide fallback narrowed the same way, at most 255 bytes.
    std::string GetTextA(const wchar_t* fallback) const;
    // A present but empty or non-numeric text reads 0; a missing node gives the fallback, and so does a
    // number that is not finite ("inf", "nan", "1e999"; for GetFloat also one beyond a float's range).
    double GetDouble(double fallback) const;
    float GetFloat(float fallback) const;
    // "#" and hexadecimal digits (wrapping to 32 bits), or a decimal number read by ParseLong (beyond the
    // 32-bit range it gives the nearest end of it).
    int GetInt(int fallback) const;

private:
    friend class XmlDocument;
    using NodeList = std::vector<_xmlNode*>;

    // A handle on node, sharing ownership of the parsed tree; a null node gives an empty handle.
    XmlNode(std::shared_ptr<_xmlDoc> document, _xmlNode* node);
    void LoadChildNodesOnce() const;

    // The tree stays alive as long as any handle on one of its nodes does.
    std::shared_ptr<_xmlDoc> document_;
    _xmlNode* node_ = nullptr;
    // A selection or the children, shared by copies of the handle; a cache, hence mutable.
    mutable std::shared_ptr<const NodeList> list_;
};

// The conversion behind GetDouble: the text in the process's multibyte code page, at most 255 bytes
// (longer reads 0.0), read as a C-locale decimal number; a number too large for a double and the words
// "inf", "infinity" and "nan" give infinity or NaN.
double WideToDouble(const wchar_t* text);
