// The checked forms of calls that a program built with _FORTIFY_SOURCE makes instead of the plain ones,
// which the C library exports but declares only for its own macros.
#pragma once

#include <sys/types.h>

extern "C" {
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir, const char* path, int flags);
int __openat64_2(int dir, const char* path, int flags);
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t bufferSize) noexcept;
ssize_t __readlinkat_chk(int dir, const char* path, char* buffer, size_t size, size_t bufferSize) noexcept;
char* __realpath_chk(const char* path, char* resolved, size_t resolvedSize) noexcept;
}
