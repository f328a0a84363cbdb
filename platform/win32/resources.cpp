/*
 * Finds a module's resource block in a 64-bit little-endian ELF file, splits a block into typed,
 * numbered resources and reads the VERSION resource as name=value pairs. ReadModuleResourceBlock
 * reads the section headers and the section name table with positioned reads, then copies the
 * first section named zt_rsrc. ParseResourceBlock underlies FindResource, which underlies
 * ParseVersionInfo, GetFileVersionInfo and VerQueryValue. Parsed data are views into the block
 * passed in, so that block must outlive them.
 */
#include "platform/win32/resources.h"

#include <elf.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/win32/regular_file.h"
#include "platform/win32/unique_fd.h"

namespace {

// Matched as a prefix with its newline, so "ZTRSRC 10" is refused.
constexpr std::string_view kMagic = "ZTRSRC 1\n";
constexpr const char* kSectionName = "zt_rsrc";
// No module carries resources anywhere near this size; a larger section is a damaged file.
constexpr uint64_t kMaxBlockSize = 16u << 20;

// True only when all of text is decimal digits fitting 64 bits: "12" gives 12, while "", "+1", "
// 1" and "12x" fail.
bool ReadNumber(std::string_view text, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The whole range, or false.
bool ReadAt(int fd, uint64_t offset, void* data, uint64_t size) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        // An offset past the largest off_t would turn negative in the cast, so it fails instead.
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file before the range was filled, which fails like any error.
        if (n <= 0) {
            return false;
        }
        out += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

bool ParseResourceBlock(std::string_view block, std::vector<ModuleResource>* out) {
    out->clear();
    if (block.substr(0, kMagic.size()) != kMagic) {
        return false;
    }
    // Resources reach *out only when the whole block parses, so a failure leaves *out empty.
    std::vector<ModuleResource> found;
    size_t pos = kMagic.size();
    while (pos < block.size()) {
        size_t eol = block.find('\n', pos);
        if (eol == std::string_view::npos) {
            return false;
        }
        std::string_view header = block.substr(pos, eol - pos);
        size_t s1 = header.find(' ');
        size_t s2 = s1 == std::string_view::npos ? s1 : header.find(' ', s1 + 1);
        uint64_t id = 0, size = 0;
        // A header is type, id and size separated by single spaces; s1 == 0 rejects an empty type
        // and extra spaces make ReadNumber fail. For "VERSION 1 5", s1 is 7, s2 is 9, id 1 and
        // size 5.
        if (s2 == std::string_view::npos || s1 == 0 || !ReadNumber(header.substr(s1 + 1, s2 - s1 - 1), &id) ||
            id > std::numeric_limits<UINT>::max() || !ReadNumber(header.substr(s2 + 1), &size)) {
            return false;
        }
        pos = eol + 1;
        // The first test keeps pos + size from overflowing; the rest demand one more byte after
        // the data, and that it be '\n'.
        if (size > block.size() - pos || block.size() - pos - size < 1 || block[pos + size] != '\n') {
            return false;
        }
        found.push_back({std::string(header.substr(0, s1)), static_cast<UINT>(id), block.substr(pos, size)});
        pos += size + 1;
    }
    *out = std::move(found);
    return true;
}

bool FindResource(std::string_view block, std::string_view type, UINT id, std::string_view* data) {
    std::vector<ModuleResource> resources;
    if (!ParseResourceBlock(block, &resources)) {
        return false;
    }
    for (const ModuleResource& r : resources) {
        // When a type and id repeat, the first resource wins.
        if (r.type == type && r.id == id) {
            *data = r.data;
            return true;
        }
    }
    return false;
}

bool ReadModuleResourceBlock(const std::string& path, std::string* block) {
    // A module named from outside: opened without blocking, read only when it is a regular file.
    const platform::UniqueFd file(platform::OpenRegularFile(path));
    const int in = file.Get();
    if (in < 0) {
        return false;
    }
    Elf64_Ehdr eh;
    // e_shstrndx >= e_shnum also rejects a file with no sections.
    if (!ReadAt(in, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) {
        return false;
    }
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(in, eh.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size())) {
        return false;
    }
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size > kMaxBlockSize) {
        return false;
    }
    std::string nameTable(names.sh_size, '\0');
    if (!ReadAt(in, names.sh_offset, nameTable.data(), nameTable.size())) {
        return false;
    }
    for (const Elf64_Shdr& s : sections) {
        // strcmp stops at the NUL std::string keeps after its last byte, even if the table has
        // none.
        if (s.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + s.sh_name, kSectionName) != 0) {
            continue;
        }
        // The first section with the name decides: a wrong type or size fails instead of searching
        // on.
        if (s.sh_type != SHT_PROGBITS || s.sh_size > kMaxBlockSize) {
            return false;
        }
        std::string data(s.sh_size, '\0');
        if (!ReadAt(in, s.sh_offset, data.data(), data.size())) {
            return false;
        }
        // The block ends at its first NUL byte, dropping any padding after the text.
        data.resize(std::strlen(data.c_str()));
        *block = std::move(data);
        return true;
    }
    return false;
}

bool ParseVersionInfo(std::string_view block, VersionEntries* entries) {
    std::string_view data;
    if (!FindResource(block, "VERSION", 1, &data)) {
        return false;
    }
    VersionEntries found;
    // Empty lines are skipped and a last line without '\n' still counts; one line lacking '='
    // fails the whole resource.
    while (!data.empty()) {
        size_t eol = data.find('\n');
        std::string_view line = data.substr(0, eol);
        data = eol == std::string_view::npos ? std::string_view() : data.substr(eol + 1);
        if (line.empty()) {
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return false;
        }
        // Only the first '=' splits: "A=b=c" gives key "A", value "b=c".
        found.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    *entries = std::move(found);
    return true;
}

bool GetFileVersionInfo(const std::string& path, VersionEntries* entries) {
    std::string block;
    return ReadModuleResourceBlock(path, &block) && ParseVersionInfo(block, entries);
}

bool VerQueryValue(const VersionEntries& entries, std::string_view name, std::string* value) {
    // The first match wins; *value is untouched when no key matches.
    for (const auto& [key, text] : entries) {
        if (key == name) {
            *value = text;
            return true;
        }
    }
    return false;
}
