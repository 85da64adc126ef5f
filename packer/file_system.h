// The few file-system operations the packer needs, on both of its platforms: the native Linux
// build (POSIX calls, names as the bytes the kernel holds) and the Windows build (the narrow "A"
// calls, names in the system code page). Nothing here knows about packages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace packer {

// Windows file attribute bits the packer carries into archives.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct FileInfo {
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;  // FILETIME: 100 ns intervals since 1601-01-01 UTC
    std::uint32_t attributes = 0; // the kAttr bits above that apply
};

// Fills info for path. False when the path does not exist or cannot be examined; info is then
// unchanged.
[[nodiscard]] bool GetFileInfo(const std::string& path, FileInfo& info);

// Names of the entries of a folder (no "." or ".."), sorted by byte value so that every run
// sees the same order. False when the folder cannot be read; names is then empty.
[[nodiscard]] bool ListFolder(const std::string& path, std::vector<std::string>& names);

// Reads the whole file. False on any failure; content is then empty.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& content);

// Joins a folder and a name with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last component of a path ("a/b/c.txt" -> "c.txt"; on Windows "\" separates too).
std::string BaseName(const std::string& path);

// Turns a name as the file system spells it into code page 936 bytes, the text the setup
// program and the unpacking module work in. On Linux names are UTF-8; on Windows they already
// are in the system code page and come back unchanged. False when the name has no CP936 form.
[[nodiscard]] bool NameToCp936(const std::string& nativeName, std::string& cp936Name);

// Writes an output file under a temporary name beside its final path and moves it into place
// only at Commit(), so a failed run never leaves a partial output file: the destructor removes
// the temporary file unless Commit() succeeded.
class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    [[nodiscard]] bool Open(const std::string& finalPath, std::string& error);
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    // Flushes, closes and renames over finalPath. False (with error) when any write failed.
    [[nodiscard]] bool Commit(std::string& error);
    std::uint64_t BytesWritten() const { return written_; }

private:
    void Discard();
    std::FILE* file_ = nullptr;
    std::string finalPath_;
    std::string tempPath_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// Removes a file; failures are ignored (used for clean-up only).
void RemoveFileQuietly(const std::string& path);

}  // namespace packer
