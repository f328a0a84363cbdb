// Checks a saved timeline against DES's XML timeline format (XTL) as its public reference describes it:
// the elements, the parent each may have, the attributes each takes and the values of the attributes
// that have a fixed form. The file is read with libxml2 as any XML reader would read it, so a text that
// is not well-formed XML 1.0 fails here too.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace xtl_check {

// One row of the table: the elements that may hold this one and the attributes it may carry;
// whatever else is found there is reported.
struct Element {
    std::set<std::string> parents; // "" for the root
    std::set<std::string> attributes;
};

// Every XTL element with the parents and attributes the reference gives it.
inline const std::map<std::string, Element>& Elements() {
    // Built once, on the first call, and shared by every later call; only timeline lists "" among
    // its parents, so it alone may stand as the root.
    static const std::map<std::string, Element> elements = {
        {"timeline", {{""}, {"defaultfx", "defaulttrans", "enablefx", "enabletrans", "framerate"}}},
        {"group",
         {{"timeline"},
          {"bitdepth", "buffering", "framerate", "height", "lock", "mute", "name", "previewmode",
           "samplingrate", "type", "userdata", "userid", "username", "width"}}},
        {"composite", {{"group", "composite"}, {"lock", "mute", "userdata", "userid", "username"}}},
        {"track", {{"group", "composite"}, {"lock", "mute", "userdata", "userid", "username"}}},
        {"clip",
         {{"track"},
          {"clsid", "framerate", "lock", "mlength", "mstart", "mstop", "mute", "src", "start", "stop",
           "stream", "stretchmode", "userdata", "userid", "username"}}},
        {"effect",
         {{"group", "composite", "track", "clip"},
          {"clsid", "lock", "mute", "start", "stop", "userdata", "userid", "username"}}},
        {"transition",
         {{"composite", "track"},
          {"clsid", "cutpoint", "cutsonly", "lock", "mute", "start", "stop", "swapinputs", "userdata",
           "userid", "username"}}},
        {"param", {{"clip", "effect", "transition"}, {"name", "value"}}},
        {"at", {{"param"}, {"time", "value"}}},
        {"linear", {{"param"}, {"time", "value"}}},
    };
    return elements;
}

// The form of an attribute's value, where XTL fixes one.
inline const std::regex* ValueForm(const std::string& attribute) {
    // regex_match needs the whole value to match: "1:02:03.5" is a time (at most two colons, then
    // an optional fraction), while "1:2:3:4" and "-5" are not.
    static const std::regex time(R"(([0-9]+:){0,2}[0-9]+(\.[0-9]+)?)");
    static const std::regex number(R"([0-9]+(\.[0-9]+)?)");
    // Only integer allows a leading minus; number takes a fraction but no sign.
    static const std::regex integer(R"(-?[0-9]+)");
    // A single character only, so "yes" or "true" fails.
    static const std::regex boolean(R"([yYtT1nNfF0])");
    static const std::regex guid(R"(\{[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\})");
    static const std::regex type("audio|video");
    static const std::regex stretch("stretch|crop|preserveaspectratio|preserveaspectrationoletterbox");
    // An attribute missing from this map, such as name, src, userdata or value, may hold any text.
    static const std::map<std::string, const std::regex*> forms = {
        {"start", &time},          {"stop", &time},        {"mstart", &time},
        {"mstop", &time},          {"mlength", &time},     {"time", &time},
        {"cutpoint", &time},       {"framerate", &number}, {"width", &integer},
        {"height", &integer},      {"bitdepth", &integer}, {"samplingrate", &integer},
        {"buffering", &integer},   {"userid", &integer},   {"stream", &integer},
        {"previewmode", &boolean}, {"mute", &boolean},     {"lock", &boolean},
        {"swapinputs", &boolean},  {"cutsonly", &boolean}, {"enablefx", &boolean},
        {"enabletrans", &boolean}, {"clsid", &guid},       {"defaultfx", &guid},
        {"defaulttrans", &guid},   {"type", &type},        {"stretchmode", &stretch},
    };
    auto it = forms.find(attribute);
    // nullptr tells the caller that no form is checked for this attribute.
    return it == forms.end() ? nullptr : it->second;
}

using Document = std::unique_ptr<xmlDoc, void (*)(xmlDoc*)>;

// Parses as a strict XML 1.0 reader does: no recovery, no network, no entity expansion.
inline Document Parse(const std::string& xml) {
    // The flags keep libxml2 from printing; the reason stays in xmlGetLastError for Faults to
    // read. The pointer is null when the read fails, and it frees the tree when it goes out of
    // scope.
    return Document(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "timeline.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                    xmlFreeDoc);
}

inline std::string Text(const xmlChar* text) {
    // libxml2 gives null for a missing name, content or value; here that reads as "".
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// Walks node and every sibling after it, each checked against parent, then goes down into an
// element's children with its name as their parent; faults gets one line for each finding.
inline void CheckElement(xmlNode* node, const std::string& parent, std::string& faults) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE) {
            const std::string text = Text(node->content);
            // Whitespace between elements is allowed; any other character makes the whole text
            // node a fault.
            if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
                faults += "text \"" + text + "\" in <" + parent + ">\n";
            }
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) {
            // Comments, CDATA, processing instructions and entity references (kept as nodes, since
            // entities are not expanded) end here, named only by libxml2's number for their type.
            faults += "a node of type " + std::to_string(node->type) + " in <" + parent + ">\n";
            continue;
        }
        const std::string name = Text(node->name);
        auto it = Elements().find(name);
        if (it == Elements().end()) {
            // Nothing inside an unknown element is checked, so its children add no further lines.
            faults += "<" + name + "> is not an XTL element\n";
            continue;
        }
        if (it->second.parents.count(parent) == 0) {
            // A misplaced element is still checked inside, so one wrong parent does not hide the
            // faults below it.
            faults += "<" + name + "> inside <" + parent + ">\n";
        }
        // The table lets at and linear stand under any param; a clip's param is held to a value
        // alone, with no element inside it.
        if (name == "param" && parent == "clip" && node->children != nullptr) {
            for (xmlNode* c = node->children; c != nullptr; c = c->next) {
                if (c->type == XML_ELEMENT_NODE) {
                    faults += "<" + Text(c->name) + "> inside a clip's <param>\n";
                }
            }
        }
        for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
            const std::string attribute = Text(a->name);
            if (it->second.attributes.count(attribute) == 0) {
                // An attribute that the element does not take is reported once, and its value is
                // left unchecked.
                faults += "<" + name + "> has " + attribute + ", which XTL does not give it\n";
                continue;
            }
            // Joins the attribute's text children into one string that the caller owns, hence the
            // xmlFree; a null result becomes "" through Text.
            xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
            const std::string value = Text(raw);
            xmlFree(raw);
            const std::regex* form = ValueForm(attribute);
            if (form != nullptr && !std::regex_match(value, *form)) {
                faults += "<" + name + " " + attribute + "=\"" + value + "\"> is not of XTL's form\n";
            }
        }
        CheckElement(node->children, name, faults);
    }
}

// Every way the text departs from XTL, one line each; "" when it is an XTL file.
inline std::string Faults(const std::string& xml) {
    Document doc = Parse(xml);
    if (!doc) {
        const xmlError* error = xmlGetLastError();
        return std::string("not well-formed XML: ") +
               (error != nullptr && error->message != nullptr ? error->message : "the parser refused it");
    }
    std::string faults;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // A document with no root element, or with a different one, gets this single line, and the
    // walk is skipped.
    if (root == nullptr || Text(root->name) != "timeline") {
        return "the root element is not <timeline>";
    }
    // Parent "" is accepted only by timeline; any nodes that follow the root at the top level are
    // walked as well.
    CheckElement(root, "", faults);
    return faults;
}

// Visits every element in document order, including the root's later siblings and elements outside
// the XTL table.
inline void CollectValues(xmlNode* node, const std::string& element, const std::string& attribute,
                          std::vector<std::string>& values) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (Text(node->name) == element) {
            // xmlGetProp returns a copy, or null when the attribute is absent, so elements without
            // it add nothing.
            xmlChar* raw = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attribute.c_str()));
            if (raw != nullptr) {
                values.push_back(Text(raw));
                xmlFree(raw);
            }
        }
        CollectValues(node->children, element, attribute, values);
    }
}

// The values of one attribute of every element of a name, in document order, as a reader gets them.
inline std::vector<std::string> AttributeValues(const std::string& xml, const std::string& element,
                                                const std::string& attribute) {
    std::vector<std::string> values;
    Document doc = Parse(xml);
    // Text that is not well-formed gives an empty list, the same as a document where no such
    // element has the attribute.
    if (doc) {
        CollectValues(xmlDocGetRootElement(doc.get()), element, attribute, values);
    }
    return values;
}

} // namespace xtl_check
