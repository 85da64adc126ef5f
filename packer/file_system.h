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

// Fills info for path, following a symbolic link (for paths the publisher names on the command
// line). False when the path does not exist or cannot be examined; info is then unchanged.
[[nodiscard]] bool GetFileInfo(const std::string& path, FileInfo& info);

// Fills info for an entry met while walking the product folder, without following it. Only a
// plain file or folder is taken: a symbolic link (a junction or other reparse point on
// Windows), a FIFO, a device or a socket is refused with a one-line error that names `path`
// and says what it is (for a link: where it points, and whether that is outside `root`, the
// product folder, or nowhere, or a loop). Links are refused even when they point inside the
// product: the setup program can only write plain files and folders, and the packer reads
// every file once, by the path it checked. Nothing is opened here, so a FIFO cannot block.
[[nodiscard]] bool GetProductEntryInfo(const std::string& root, const std::string& path, FileInfo& info,
                                       std::string& error);

// Names of the entries of a folder (no "." or ".."), sorted by byte value so that every run
// sees the same order. False when the folder cannot be read; names is then empty and `error`,
// when given, says why in one line naming the folder.
[[nodiscard]] bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string* error = nullptr);

// A regular file open for reading. Open() refuses anything else without waiting on it: the
// file is opened non-blocking and examined through its handle, so a FIFO or device put in the
// place of a checked file can neither hang the packer nor be read. With followLinks false a
// symbolic link (reparse point) at `path` is refused too.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with a one-line error naming `path` (permission denied, not a regular file...).
    [[nodiscard]] bool Open(const std::string& path, bool followLinks, std::string& error);
    // Reads up to `size` bytes; `got` is 0 at the end of the file. False with an error.
    [[nodiscard]] bool Read(void* buffer, std::size_t size, std::size_t& got, std::string& error);
    void Close();

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Reads the whole file. False on any failure; content is then empty. The short form refuses a
// symbolic link (it reads product files the walk has checked); the long form says why it
// failed and follows links when asked (files named on the command line).
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& content);
[[nodiscard]] bool ReadWholeFile(const std::string& path, bool followLinks, std::string& content, std::string& error);

// Reads at most `limit` bytes from the start of a product file (no links followed).
[[nodiscard]] bool ReadFileHead(const std::string& path, std::size_t limit, std::string& head, std::string& error);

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
// the temporary file unless Commit() succeeded, and the temporary file is registered for
// RemoveTemporaryFilesOnInterrupt while it exists.
//
// Tests only: with ZAVO_PACK_HOLD_BEFORE_RENAME set to a path, Commit() creates that file once
// everything is written (the temporary file still open) and waits until it is removed (60 s at
// most) before it renames, so a test can interrupt the packer at that point for certain.
class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    [[nodiscard]] bool Open(const std::string& finalPath, std::string& error);
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    // Writes over, or reads back, bytes written before (offset + size <= BytesWritten()); one
    // call at a time. A failed WriteAt fails the file as a failed Write does.
    [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* data, std::size_t size);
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

// Temporary files that must not outlive an interrupted run. AtomicOutputFile registers its own;
// other writers of a temporary file register theirs (false when all slots are taken: then do
// without). A path registered stays until forgotten, so register it before creating the file and
// forget it after it was renamed or removed.
[[nodiscard]] bool RegisterTemporaryFile(const std::string& path);
void ForgetTemporaryFile(const std::string& path);

// Makes an interrupt (Ctrl+C, SIGINT, SIGTERM, SIGHUP; on Windows also closing the console)
// remove every registered temporary file before the process ends the way it would have ended
// anyway. For the command-line tool; a program that embeds the packer decides for itself.
void RemoveTemporaryFilesOnInterrupt();

}  // namespace packer
