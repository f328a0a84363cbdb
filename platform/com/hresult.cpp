/*
 * Names HRESULTs for messages. kKnown pairs each known value with its symbolic name and, where the
 * name alone says too little, a meaning for people. HResultName finds a value by linear search
 * through Find and falls back to hexadecimal text. HResultText adds the meaning in parentheses
 * when it is not empty. The registry's Win32 codes are stored as converted by FromWin32, so they
 * match values made with HRESULT_FROM_WIN32.
 */
#include "platform/com/hresult.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace {

// meaning is an empty string, never null, when the name suffices; HResultText tests its first
// character.
struct Known {
    HRESULT value;
    const char* name;
    const char* meaning;
};

// A text holds a character that cannot be written where it goes (a timeline file, say).
constexpr LSTATUS ERROR_NO_UNICODE_TRANSLATION = 1113;

// Casts to unsigned, then keeps the low 16 bits under the Win32 facility, and 0 gives S_OK. For
// example, FromWin32(5) is 0x80070005, the value of E_ACCESSDENIED, and Find returns the first
// matching row in table order.
constexpr HRESULT FromWin32(LSTATUS st) {
    return HRESULT_FROM_WIN32(static_cast<uint32_t>(st));
}

// The registry's failures (its Win32 codes as HRESULTs) and those of registration carry a meaning: they
// reach people through the host tool, and their values alone say nothing.
constexpr Known kKnown[] = {
    {S_OK, "S_OK", ""},
    {S_FALSE, "S_FALSE", ""},
    {E_NOTIMPL, "E_NOTIMPL", ""},
    {E_NOINTERFACE, "E_NOINTERFACE", ""},
    {E_POINTER, "E_POINTER", ""},
    {E_ABORT, "E_ABORT", ""},
    {E_FAIL, "E_FAIL", ""},
    {E_UNEXPECTED, "E_UNEXPECTED", ""},
    {E_ACCESSDENIED, "E_ACCESSDENIED",
     "access denied: a file, a folder or a registry key may not be changed"},
    {E_HANDLE, "E_HANDLE", "the handle is not valid"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", ""},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", ""},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", ""},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "the class is not registered"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB", "the registry could not be read"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB", "the registry could not be written"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", ""},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND",
     "the module could not be loaded: it is missing, is no whole library file, or needs a library that is "
     "not installed"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "the module lacks an entry point it needs: it is no COM module"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", ""},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", ""},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", ""},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION",
     "an exception occurred; from a registration: its script is malformed"},
    {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND", ""},
    {FromWin32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", "no such key, value or file"},
    {FromWin32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND",
     "the registry file's name leads nowhere (a symbolic link to a file or a folder that does not exist); "
     "nothing was written"},
    {FromWin32(ERROR_WRITE_FAULT), "ERROR_WRITE_FAULT",
     "the registry file could not be written; is the disk full?"},
    {FromWin32(ERROR_READ_FAULT), "ERROR_READ_FAULT", "the registry file could not be read"},
    {FromWin32(ERROR_LOCK_FAILED), "ERROR_LOCK_FAILED",
     "the registry's lock file could not be locked (does its file system have no file locks?); the registry "
     "was not changed"},
    {FromWin32(ERROR_BUSY), "ERROR_BUSY",
     "the registry file or its lock file kept being removed or replaced by another program while the change "
     "was being made; the registry was not changed"},
    {FromWin32(ERROR_FILE_TOO_LARGE), "ERROR_FILE_TOO_LARGE",
     "file too large: the registry file would pass the limit on the size of files (ulimit -f); the registry "
     "was not changed"},
    {FromWin32(ERROR_CANCELLED), "ERROR_CANCELLED", "cancelled; the registry was not changed"},
    {FromWin32(ERROR_MORE_DATA), "ERROR_MORE_DATA", "the data is larger than the room given for it"},
    {FromWin32(ERROR_NO_MORE_ITEMS), "ERROR_NO_MORE_ITEMS", "no more entries"},
    {FromWin32(ERROR_REGISTRY_CORRUPT), "ERROR_REGISTRY_CORRUPT",
     "the registry file or its lock file is damaged or is not a regular file; it is left as it is"},
    {FromWin32(ERROR_REGISTRY_QUOTA_LIMIT), "ERROR_REGISTRY_QUOTA_LIMIT",
     "the registry file would grow past its limit of 64 MiB; the registry was not changed"},
    {FromWin32(ERROR_NO_UNICODE_TRANSLATION), "ERROR_NO_UNICODE_TRANSLATION", ""},
    {FromWin32(ERROR_KEY_DELETED), "ERROR_KEY_DELETED",
     "the key was deleted by another program while being written"},
};

// The scan follows table order, so with duplicate values the first row wins; nullptr means the
// value is unknown.
const Known* Find(HRESULT hr) {
    for (const Known& k : kKnown) {
        if (k.value == hr) {
            return &k;
        }
    }
    return nullptr;
}

} // namespace

const char* HResultName(HRESULT hr) {
    if (const Known* k = Find(hr)) {
        return k->name;
    }
    // A thread_local buffer keeps threads from overwriting each other's text, and the pointer
    // stays valid until the same thread names another unknown value. 16 bytes hold "0x", eight
    // digits and the terminator, which is 11.
    thread_local char text[16];
    // For example, 0x80004006 is not in the table and gives "0x80004006".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string HResultText(HRESULT hr) {
    // Copies the name at once, so the result does not depend on the thread_local buffer behind an
    // unknown value's name.
    std::string text = HResultName(hr);
    // An empty meaning adds nothing: E_POINTER gives just "E_POINTER", while E_OUTOFMEMORY gives
    // "E_OUTOFMEMORY (out of memory)".
    if (const Known* k = Find(hr); k != nullptr && *k->meaning != 0) {
        text += " (";
        text += k->meaning;
        text += ')';
    }
    return text;
}
