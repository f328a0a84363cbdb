/*
 * Parses a registry script into a tree of entries and then either writes that tree to the registry
 * or removes what it wrote. Tokenize splits the text into bare words and quoted strings and
 * substitutes %NAME% variables. ScriptParser turns the tokens into one Root per hive, each holding
 * nested Entry records, and checks every name before any registry call. Register and Unregister
 * walk that tree depth-first, building each key's path with Child. Run performs the walk as one
 * RegTransact change, and RegistrarRun only adds the mapping of bad_alloc to E_OUTOFMEMORY.
 */
#include "platform/com/registrar.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/registry/registry.h"

namespace {

// The longest value name the registry takes.
constexpr size_t kMaxValueNameLength = 16383;

// One script statement. A Key may carry a default value (hasValue with type and data) and child
// entries. A NamedValue uses name, type and data and is written on the enclosing key. A DeleteKey
// uses only name. forceRemove and noRemove are set only for Key entries, and never both.
struct Entry {
    enum Kind { Key, NamedValue, DeleteKey } kind = Key;
    std::string name;
    bool forceRemove = false;
    bool noRemove = false;
    bool hasValue = false;
    DWORD type = REG_SZ;
    // The exact bytes handed to RegSetValueExA: for REG_SZ the text and a terminating zero, for
    // REG_DWORD four bytes in the host's byte order, for REG_BINARY the decoded bytes.
    std::vector<BYTE> data;
    std::vector<Entry> children;
};

struct Root {
    HKEY hive;
    std::vector<Entry> entries;
};

// A bare word or a quoted string, after quote doubling and %NAME% substitution.
struct Token {
    std::string text;
    // Is never matches a quoted token, so '{', '=' or 'val' in quotes are read as names, not as
    // syntax.
    bool quoted = false;
    // The line where the token starts; used only in error messages.
    int line = 0;
    bool Is(std::string_view word) const {
        if (quoted || text.size() != word.size()) {
            return false;
        }
        // Byte-wise ASCII case folding, so hkcr and HKCR both match the word HKCR.
        for (size_t i = 0; i < word.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(text[i])) !=
                std::tolower(static_cast<unsigned char>(word[i]))) {
                return false;
            }
        }
        return true;
    }
};

class SyntaxError : public std::runtime_error {
public:
    SyntaxError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

std::string Folded(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        // The unsigned char cast keeps bytes above 0x7F from reaching tolower as negative values,
        // which it does not accept.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

std::vector<Token> Tokenize(std::string_view text, const std::map<std::string, std::string>& vars) {
    // Names are folded once so that each %NAME% lookup ignores case. If two names differ only in
    // case, emplace keeps the one that comes first in the map's order.
    std::map<std::string, std::string> folded;
    for (const auto& [name, value] : vars) {
        folded.emplace(Folded(name), value);
    }
    // Copies raw and replaces each %NAME% with its value, and an empty name (%%) with one %.
    // Substituted text goes to out, never back into raw, so a value holding % is not scanned
    // again. Example: "%Module%\x" with MODULE = /m gives "/m\x".
    auto expand = [&](const std::string& raw, int line) {
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                out += raw[i];
                continue;
            }
            size_t end = raw.find('%', i + 1);
            if (end == std::string::npos) {
                throw SyntaxError(line, "unpaired % in \"" + raw + "\"");
            }
            std::string name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += '%';
            } else {
                auto it = folded.find(Folded(name));
                if (it == folded.end()) {
                    throw SyntaxError(line, "no value for %" + name + "%");
                }
                out += it->second;
            }
            // Jumping to the closing % lets the loop's ++i resume just after it.
            i = end;
        }
        return out;
    };
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Newlines between tokens are counted here; newlines inside quoted text are counted in the
        // quoted loop.
        if (c == '\n') {
            ++line;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        Token t;
        t.line = line;
        std::string raw;
        // Quoted text runs to the next lone quote, and a doubled quote yields one, so 'it''s'
        // becomes it's. Quoted text may span lines. An unclosed quote is reported at the line
        // where it opened.
        if (c == '\'') {
            t.quoted = true;
            for (++i;; ++i) {
                if (i >= text.size()) {
                    throw SyntaxError(t.line, "unterminated quoted text");
                }
                if (text[i] == '\'') {
                    if (i + 1 < text.size() && text[i + 1] == '\'') {
                        raw += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n') {
                    ++line;
                }
                raw += text[i];
            }
        } else {
            // A bare word ends only at whitespace, so braces and = must stand apart: "x={" is one
            // token.
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
                   text[i] != '\n') {
                raw += text[i++];
            }
        }
        // Substitution applies to bare and quoted tokens alike, after quote handling.
        t.text = expand(raw, t.line);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

class ScriptParser {
public:
    explicit ScriptParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Each root is a hive word followed by a braced block. An empty or all-whitespace script
    // yields no roots, and Run then applies an empty change.
    std::vector<Root> Parse() {
        std::vector<Root> roots;
        while (pos_ < tokens_.size()) {
            const Token& t = Next("a root key");
            Root r{HiveOf(t), {}};
            Expect("{");
            r.entries = Block(0);
            roots.push_back(std::move(r));
        }
        return roots;
    }

private:
    // Quoted root names are rejected, because Is never matches a quoted token.
    static HKEY HiveOf(const Token& t) {
        if (t.Is("HKCR") || t.Is("HKEY_CLASSES_ROOT")) {
            return HKEY_CLASSES_ROOT;
        }
        if (t.Is("HKCU") || t.Is("HKEY_CURRENT_USER")) {
            return HKEY_CURRENT_USER;
        }
        if (t.Is("HKLM") || t.Is("HKEY_LOCAL_MACHINE")) {
            return HKEY_LOCAL_MACHINE;
        }
        throw SyntaxError(t.line, "unknown root key \"" + t.text + "\"");
    }

    const Token& Next(const char* what) {
        if (pos_ >= tokens_.size()) {
            // There is no token at the failure point, so the last token's line is reported, or 1
            // for an empty script.
            throw SyntaxError(tokens_.empty() ? 1 : tokens_.back().line,
                              std::string("script ends; expected ") + what);
        }
        return tokens_[pos_++];
    }
    bool Peek(std::string_view word) const { return pos_ < tokens_.size() && tokens_[pos_].Is(word); }
    void Expect(std::string_view word) {
        const Token& t = Next(std::string(word).c_str());
        if (!t.Is(word)) {
            throw SyntaxError(t.line, "expected " + std::string(word) + ", found \"" + t.text + "\"");
        }
    }
    const Token& Name() {
        const Token& t = Next("a key name");
        // Only bare {, } and = are refused; in quotes they are ordinary names.
        if (t.Is("{") || t.Is("}") || t.Is("=")) {
            throw SyntaxError(t.line, "expected a key name, found \"" + t.text + "\"");
        }
        return t;
    }

    static bool HasControlCharacter(std::string_view s) {
        return std::any_of(s.begin(), s.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            // C0 controls and DEL are refused. Bytes from 0x80 up pass, so UTF-8 names are
            // allowed.
            return u < 0x20 || u == 0x7F;
        });
    }

    // A key name below a key `depth` levels deep: each of its backslash-separated parts a name the
    // registry can hold, and the key within the registry's depth. Returns the key's depth.
    static size_t KeyName(const Token& t, size_t depth) {
        // One token may hold several levels: at depth 2, A\B checks A and B separately and returns
        // 4. A leading, trailing or doubled backslash leaves an empty part and is rejected.
        std::string_view rest = t.text;
        for (;;) {
            size_t slash = rest.find('\\');
            std::string_view part = rest.substr(0, slash);
            if (part.empty()) {
                throw SyntaxError(t.line, "empty key name");
            }
            if (RegNameLength(part) > kMaxKeyNameLength) {
                throw SyntaxError(t.line, "key name longer than " + std::to_string(kMaxKeyNameLength) +
                                              " characters");
            }
            if (HasControlCharacter(part)) {
                throw SyntaxError(t.line, "control character in a key name");
            }
            // Depth counts levels below the root, whose own block is parsed at 0.
            if (++depth > kMaxKeyDepth) {
                throw SyntaxError(t.line,
                                  "keys nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
            }
            if (slash == std::string_view::npos) {
                return depth;
            }
            rest.remove_prefix(slash + 1);
        }
    }

    static void ValueName(const Token& t) {
        // Unlike key names, a value name is not split at backslashes, so it may contain them.
        if (t.text.empty()) {
            throw SyntaxError(t.line, "empty value name");
        }
        if (RegNameLength(t.text) > kMaxValueNameLength) {
            throw SyntaxError(t.line, "value name longer than " + std::to_string(kMaxValueNameLength) +
                                          " characters");
        }
        if (HasControlCharacter(t.text)) {
            throw SyntaxError(t.line, "control character in a value name");
        }
    }

    // The entries of a key `depth` levels deep, up to the closing brace.
    std::vector<Entry> Block(size_t depth) {
        std::vector<Entry> entries;
        // When the tokens run out, Peek is false, so OneEntry's Next raises "script ends" rather
        // than looping on an unclosed brace.
        while (!Peek("}")) {
            entries.push_back(OneEntry(depth));
        }
        // Consumes the closing brace that Peek found.
        ++pos_;
        return entries;
    }

    // Reads one of three forms: "Delete name", "val name = type data", or "[ForceRemove|NoRemove]
    // name [= type data] [{ ... }]".
    Entry OneEntry(size_t depth) {
        Entry e;
        const Token& first = Next("a key");
        if (first.Is("Delete")) {
            e.kind = Entry::DeleteKey;
            const Token& name = Name();
            // Only the name is checked. The depth is not needed because Delete takes no block; a
            // following { then fails as a key name.
            KeyName(name, depth);
            e.name = name.text;
            return e;
        }
        if (first.Is("val")) {
            e.kind = Entry::NamedValue;
            const Token& name = Name();
            ValueName(name);
            e.name = name.text;
            Expect("=");
            Data(e);
            return e;
        }
        if (first.Is("ForceRemove") || first.Is("NoRemove")) {
            e.forceRemove = first.Is("ForceRemove");
            e.noRemove = !e.forceRemove;
        } else {
            // The first token was the key name itself, so step back for Name to read it.
            --pos_;
        }
        const Token& name = Name();
        // Children are parsed at keyDepth, so a multi-part name such as A\B counts both levels
        // against the nesting limit.
        const size_t keyDepth = KeyName(name, depth);
        e.name = name.text;
        if (Peek("=")) {
            ++pos_;
            Data(e);
        }
        if (Peek("{")) {
            ++pos_;
            e.children = Block(keyDepth);
        }
        return e;
    }

    // Reads a type word and then its data token. hasValue is set early, but any bad data throws
    // out of the whole parse, so no half-filled Entry is used.
    void Data(Entry& e) {
        const Token& type = Next("a value type (s, d or b)");
        const Token& value = Next("a value");
        e.hasValue = true;
        if (type.Is("s")) {
            e.type = REG_SZ;
            // Example: 'ab' gives the bytes a, b and 0, a size of 3.
            e.data.assign(value.text.begin(), value.text.end());
            e.data.push_back(0);
        } else if (type.Is("d")) {
            const char* s = value.text.c_str();
            char* end = nullptr;
            errno = 0;
            // Base 0 accepts decimal, 0x hex and leading-zero octal: 10 is 10, 0x1F is 31, 010 is
            // 8. The checks reject empty text, trailing characters, overflow and values above
            // 0xFFFFFFFF such as 4294967296. They also reject a leading minus, which strtoull
            // would otherwise wrap into a large number.
            unsigned long long v = std::strtoull(s, &end, 0);
            if (value.text.empty() || *end != 0 || errno != 0 || v > 0xFFFFFFFFull || value.text[0] == '-') {
                throw SyntaxError(value.line, "\"" + value.text + "\" is not a 32-bit number");
            }
            auto d = static_cast<DWORD>(v);
            e.type = REG_DWORD;
            e.data.assign(reinterpret_cast<const BYTE*>(&d), reinterpret_cast<const BYTE*>(&d) + 4);
        } else if (type.Is("b")) {
            e.type = REG_BINARY;
            const std::string& h = value.text;
            auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            // An empty value gives zero bytes. Otherwise each pair of hex digits, in either case,
            // becomes one byte: 0aFF gives 0x0A then 0xFF.
            if (h.size() % 2 != 0) {
                throw SyntaxError(value.line, "binary data needs two hex digits per byte");
            }
            for (size_t i = 0; i < h.size(); i += 2) {
                if (!digit(h[i]) || !digit(h[i + 1])) {
                    throw SyntaxError(value.line, "binary data needs two hex digits per byte");
                }
                // Both digits were already checked, so stoul cannot throw here.
                e.data.push_back(static_cast<BYTE>(std::stoul(h.substr(i, 2), nullptr, 16)));
            }
        } else {
            throw SyntaxError(type.line, "unknown value type \"" + type.text + "\"");
        }
    }

    std::vector<Token> tokens_;
    // Index of the next unread token. It only moves forward, apart from the one step back in
    // OneEntry.
    size_t pos_ = 0;
};

// At a root the path is empty, so Child("", "CLSID") is CLSID and Child("CLSID", "X") is CLSID\X,
// with no leading backslash.
std::string Child(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "\\" + name;
}

HRESULT FromStatus(LSTATUS st) {
    return HRESULT_FROM_WIN32(static_cast<uint32_t>(st));
}

// Creates path if it does not exist, opens it with KEY_WRITE and writes the value; an empty name
// sets the key's default value. The key is closed whether or not the write succeeds.
LSTATUS SetValue(HKEY hive, const std::string& path, const std::string& name, const Entry& e) {
    HKEY k = nullptr;
    LSTATUS st = RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                 &k, nullptr);
    if (st == ERROR_SUCCESS) {
        st = RegSetValueExA(k, name.c_str(), 0, e.type, e.data.data(), static_cast<DWORD>(e.data.size()));
        RegCloseKey(k);
    }
    return st;
}

// Applies entries depth-first in script order and returns the first failing status; later entries
// are then not visited.
LSTATUS Register(HKEY hive, const std::string& path, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        std::string key = Child(path, e.name);
        LSTATUS st = ERROR_SUCCESS;
        switch (e.kind) {
        case Entry::DeleteKey:
            // A tree that is already absent counts as deleted.
            st = RegDeleteTreeA(hive, key.c_str());
            st = st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st;
            break;
        case Entry::NamedValue:
            // A named value belongs to the enclosing key, so it is written at path, not at the
            // Child key.
            st = SetValue(hive, path, e.name, e);
            break;
        case Entry::Key:
            if (e.forceRemove) {
                st = RegDeleteTreeA(hive, key.c_str());
                st = st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st;
            }
            if (st == ERROR_SUCCESS) {
                // A key without a value is still created, so the script's empty keys exist
                // afterwards.
                st = e.hasValue ? SetValue(hive, key, "", e) : RegEnsureKey(hive, key);
            }
            if (st == ERROR_SUCCESS) {
                // Children are visited only after their parent key exists.
                st = Register(hive, key, e.children);
            }
            break;
        }
        if (st != ERROR_SUCCESS) {
            return st;
        }
    }
    return ERROR_SUCCESS;
}

// Removes what the script wrote; what is already gone is no failure.
LSTATUS Unregister(HKEY hive, const std::string& path, const std::vector<Entry>& entries) {
    // DeleteKey entries are not handled below, so unregistering leaves them alone.
    auto gone = [](LSTATUS st) { return st == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : st; };
    for (const Entry& e : entries) {
        std::string key = Child(path, e.name);
        LSTATUS st = ERROR_SUCCESS;
        if (e.kind == Entry::NamedValue) {
            HKEY k = nullptr;
            // Any result from RegOpenKeyExA other than success leaves st at ERROR_SUCCESS, so the
            // value is treated as already gone.
            if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
                st = gone(RegDeleteValueA(k, e.name.c_str()));
                RegCloseKey(k);
            }
        } else if (e.kind == Entry::Key && RegKeyExists(hive, key)) {
            if (e.forceRemove) {
                st = gone(RegDeleteTreeA(hive, key.c_str()));
            } else {
                // Children go first so that the key can be empty by the time it is checked.
                st = Unregister(hive, key, e.children);
                // Only subkeys are counted, so a key that still holds values but has no subkeys is
                // deleted.
                if (st == ERROR_SUCCESS && !e.noRemove && RegSubKeyNames(hive, key).empty()) {
                    st = gone(RegDeleteKeyA(hive, key.c_str()));
                }
            }
        }
        if (st != ERROR_SUCCESS) {
            return st;
        }
    }
    return ERROR_SUCCESS;
}

HRESULT Run(std::string_view script, const std::map<std::string, std::string>& vars, bool doRegister,
            std::string* problem) {
    std::vector<Root> roots;
    try {
        // The whole script is parsed before RegTransact, so a syntax or variable error anywhere
        // means no registry call is made.
        roots = ScriptParser(Tokenize(script, vars)).Parse();
    } catch (const SyntaxError& e) {
        if (problem != nullptr) {
            *problem = e.what();
        }
        return DISP_E_EXCEPTION;
    }
    // The whole script is one change: written at once when every step succeeds, else not at all, so a
    // failure leaves nothing behind and no undoing can touch what other programs wrote meanwhile.
    LSTATUS st = RegTransact([&] {
        for (const Root& r : roots) {
            // Roots run in script order, and the first failing status ends the change.
            LSTATUS rootStatus =
                doRegister ? Register(r.hive, "", r.entries) : Unregister(r.hive, "", r.entries);
            if (rootStatus != ERROR_SUCCESS) {
                return rootStatus;
            }
        }
        return ERROR_SUCCESS;
    });
    if (st != ERROR_SUCCESS) {
        if (problem != nullptr) {
            *problem = std::string("registry: ") + HResultText(FromStatus(st));
            if (std::string file = RegistryChangeProblem(); !file.empty()) {
                *problem += "\n" + file;
            }
        }
        return FromStatus(st);
    }
    return S_OK;
}

} // namespace

// Only bad_alloc is caught here, mapped to E_OUTOFMEMORY. Syntax errors were already turned into
// DISP_E_EXCEPTION by Run, and any other exception propagates.
HRESULT RegistrarRun(std::string_view script, const std::map<std::string, std::string>& vars, bool doRegister,
                     std::string* problem) {
    try {
        return Run(script, vars, doRegister, problem);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
