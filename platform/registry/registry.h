// The registry: hives of keys holding typed values, with the Win32 calls the code makes.
// Key and value names compare without regard to letter case and keep the spelling they were created
// with. Everything lives in one text file (its format is described in the README): $ZELTO_REGISTRY, else
// $XDG_CONFIG_HOME/zelto/registry.txt, else ~/.config/zelto/registry.txt. Every change is one atomic
// replacement of that file under an exclusive lock, applied to the file as it is at that moment, so
// processes writing at the same time lose nothing; RegTransact makes several changes one. A name that is
// a symbolic link is followed: the file it leads to is replaced and the link stays; the lock file lies
// beside that file (see registry_lock.h). A lock held by another program is waited for as long as the
// process's hooks let it wait (ERROR_CANCELLED when they give up); a lock file removed or replaced
// meanwhile starts the change over, at most a bounded number of times (then ERROR_BUSY). Reading takes
// no lock. A damaged file (or anything but a regular file in its place) fails every call with
// ERROR_REGISTRY_CORRUPT and is never overwritten; anything but a regular file in the lock file's place
// (a link included) fails every change the same way, and reads go on. A change that would make the file
// larger than a registry file may be (64 MiB) fails with ERROR_REGISTRY_QUOTA_LIMIT, and one past the
// process's limit on the size of files with ERROR_FILE_TOO_LARGE; neither changes anything. A file its
// user may not write, or in a folder they may not write, is read as usual and refuses every change with
// ERROR_ACCESS_DENIED; a link to a file that does not exist reads as an empty registry and refuses every
// change with ERROR_PATH_NOT_FOUND. A change that is refused makes nothing, not even the lock file, and
// one that fails or is refused once begun takes away the lock file and the folders it made.
// Root gives what it makes for a registry in another user's folder (the file, its folders, its lock file)
// to that user, and follows a link of another user only to what that user could have written
// (ERROR_ACCESS_DENIED otherwise).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
struct SECURITY_ATTRIBUTES;
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The predefined hives; always open, closing them does nothing.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_PATH_NOT_FOUND = 3;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29;
inline constexpr LSTATUS ERROR_READ_FAULT = 30;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_LOCK_FAILED = 167;
inline constexpr LSTATUS ERROR_BUSY = 170;
inline constexpr LSTATUS ERROR_FILE_TOO_LARGE = 223;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_REGISTRY_QUOTA_LIMIT = 613;
inline constexpr LSTATUS ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;
inline constexpr LSTATUS ERROR_CANCELLED = 1223;

// A key name holds at most 255 characters, none of them a control character nor a backslash, and a key
// lies at most 512 levels below its hive. Names are UTF-8: a character takes up to 4 bytes.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxKeyNameBytes = 4 * kMaxKeyNameLength;
inline constexpr size_t kMaxKeyDepth = 512;

// The length of a name as the limits count it: in characters, a UTF-8 sequence counting as one and any
// byte that starts none as one of its own.
size_t RegNameLength(std::string_view name);

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// subKey may name several levels ("SOFTWARE\Zelto Technologies"); null or "" opens hKey itself again.
// A sub-key with an empty, over-long or control-character name is refused with ERROR_INVALID_PARAMETER.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
// Opens the key, creating it and any missing parents. *disposition tells which happened. A key deeper
// than kMaxKeyDepth is refused with ERROR_INVALID_PARAMETER.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM sam,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY hKey);
// A null or empty name is the key's default value. With data null, *cbData receives the size; with a
// buffer smaller than the value, ERROR_MORE_DATA and *cbData receives the size needed.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD cbData);
// REG_SZ and REG_EXPAND_SZ data is stored with a terminating NUL, added when the data does not end in one.
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR subKey);
// Deletes subKey with everything below it; with subKey null or "", empties hKey of subkeys and values,
// except that a hive is never emptied whole (ERROR_INVALID_PARAMETER).
LSTATUS RegDeleteTreeA(HKEY hKey, LPCSTR subKey);
// Subkeys in the order of their names, letter case ignored. *cchName: buffer size in, name length out
// (without the NUL); ERROR_MORE_DATA when the name does not fit, ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD cchClass, FILETIME* lastWriteTime);
// Values in the order of their names (the default value, named "", first); sizes as above.
LSTATUS RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD cbData);

// Runs body as one change: every registry call body makes on this thread works on one copy of the
// registry, read under the file's exclusive lock, which is held until body returns. When body returns
// ERROR_SUCCESS the copy is written at once, if anything changed; otherwise it is dropped and the file is
// left exactly as it was. Other programs see all of body's changes or none of them; other threads of this
// program that write wait for it. A call inside body joins the transaction already open. Returns body's
// result, or the failure to read or write the file (body does not run when the file cannot be read or
// may not be changed; RegistryChangeProblem says why), or ERROR_CANCELLED when the user cancelled before
// the change was put in place (see platform/win32/process_hooks.h). When the file does not exist, body
// first runs on an empty registry without the lock, and nothing is made unless it changed something.
// Body may run more than once: again on the file another program made before the lock was taken, and
// again when the lock file was removed or replaced while the change waited for it or held it. It must
// set everything it answers each time it runs.
LSTATUS RegTransact(const std::function<LSTATUS()>& body);

// The file the calls use at the moment.
std::string RegistryFilePath();
// Why the registry file cannot be read ("<path>:<line>: <reason>"), "" when it can. The lock file plays
// no part: reading takes no lock.
std::string RegistryProblem();
// Why a change to the registry would be refused now, "" when one can be made: the read problem, else the
// file, its folder or its lock file named with the reason ("<path>.lock: is a socket, not a regular
// file"). Looked up afresh without making anything, so it may be asked after a failed change, by any
// program that uses the same file.
std::string RegistryChangeProblem();

// Conveniences over the calls above, for code that registers things.
// Creates root\subKey (and its parents) if needed.
LSTATUS RegEnsureKey(HKEY root, const std::string& subKey);
// Creates root\subKey if needed and sets a REG_SZ value (valueName null or "" for the default value).
LSTATUS RegWriteString(HKEY root, const std::string& subKey, const char* valueName, const std::string& text);
// A REG_SZ or REG_EXPAND_SZ value's text; ERROR_FILE_NOT_FOUND for a missing key or value and for a
// value of another type.
LSTATUS RegReadString(HKEY root, const std::string& subKey, const char* valueName, std::string* text);
// The names of root\subKey's subkeys; empty when the key does not exist.
std::vector<std::string> RegSubKeyNames(HKEY root, const std::string& subKey);
// Whether root\subKey exists.
bool RegKeyExists(HKEY root, const std::string& subKey);
// Whether root\subKey exists with neither subkeys nor values.
bool RegKeyIsEmpty(HKEY root, const std::string& subKey);
