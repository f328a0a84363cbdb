// The system's temporary files. They live in a private folder of the user, $TMPDIR (else /tmp) plus
// "/zelto-<uid>/", which nobody else can enter; each file is created exclusively under a fresh random
// name and holds an exclusive advisory lock for as long as its descriptor is open, so that a purge (of
// this or any other process) leaves it alone.
#pragma once

#include <cstdint>
#include <string>

// The private folder, ending with '/', created (mode 0700) when missing. "" when it cannot be made or
// is not safe: not a real directory, or owned by someone else. A folder of ours that others may enter
// is closed to them again.
std::string GetTempFolder();
// The name the private folder has, without the closing '/', whether or not it can be used (for messages).
std::string TempFolderName();

// Creates a new file named prefix + random characters in the folder, mode 0600, open for reading and
// writing and locked. Returns the descriptor (close it to give the lock up) and its full path in *path,
// or -1 when the folder or the file cannot be made.
int CreateTempFile(const char* prefix, std::string* path);

// Deletes the regular files of the folder whose names start with prefix, that we own and that no
// descriptor holds locked. Errors are ignored; an empty prefix deletes nothing.
void PurgeTempFiles(const char* prefix);

// Gives the file size bytes of real disk blocks from offset 0 (growing it to that size when shorter), so
// that writing them later cannot run out of space. False when the disk has no room for them (errno says
// why: ENOSPC for a full disk).
bool ReserveFileSpace(int fd, uint64_t size);

// The bytes available to this user on the disk of the folder; 0 when it cannot be queried.
uint64_t GetTempFreeSpace();
