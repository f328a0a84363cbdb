// Scratch files in the program's private temporary folder, deleted when their object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace utils {

class TempFile {
public:
    enum SeekMethod { Begin = 0, Current = 1, End = 2 };

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Closes the file and deletes it, also after Close or a failed Create.
    virtual ~TempFile();

    // Deletes the program's stale temporary files, then creates a new one, open for reading and writing
    // and locked against the purge while it stays open. A size other than 0 reserves that many bytes on
    // the disk; the position stays at 0.
    bool Create(int64_t size);
    std::wstring GetName() const;
    // The whole buffer is written (or read), or the call fails.
    bool Write(const void* buffer, size_t length);
    bool Read(void* buffer, size_t length);
    // The new position, or -1 when the move failed.
    int64_t Seek(int64_t distance, SeekMethod method);
    bool Flush();
    // Closes the file and keeps it on disk until the destructor.
    void Close();

    // The narrow path, "" before Create named a file.
    const std::string& Name() const { return name_; }
    bool IsOpen() const { return handle_ != -1; }

private:
    void Delete();

    int handle_ = -1;
    std::string name_;
    // Identity of the file (device, inode, last change) when last seen open, so that the deletion never
    // removes another file that took its name after a purge removed ours.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t modifiedSec = 0;
        int64_t modifiedNsec = 0;
        bool operator==(const Identity&) const = default;
    };
    bool Remember();

    Identity identity_;
};

// Deletes the program's temporary files that no one holds open.
void PurgeTempFiles();
// Bytes available to this user on the disk of the temporary folder; 0 when it cannot be found out.
uint64_t GetTempFreeSpace();

} // namespace utils
