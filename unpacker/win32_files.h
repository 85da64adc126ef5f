// The archive reader's source and sink over the narrow ("A") Win32 file calls, with paths in the
// system code page, and a thread runner made of platform threads.
#pragma once

#include <windows.h>

#include <string>

#include "format/archive_names.h"
#include "format/archive_reader.h"

namespace unpacker {

// The archive file, read at explicit offsets so that several threads can share the handle.
class Win32Source : public archive::ArchiveSource {
public:
    Win32Source() = default;
    ~Win32Source() override;
    Win32Source(const Win32Source&) = delete;
    Win32Source& operator=(const Win32Source&) = delete;

    bool Open(const char* path);
    void Close();
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

// Writes below a destination folder that ends in "\". Never through a link: a folder or file of
// the destination that turns out to be a junction, a symbolic link or anything else that leads
// elsewhere (Wine: a Unix link) is refused, so the write fails instead of landing outside.
class Win32Sink : public archive::ExtractSink {
public:
    explicit Win32Sink(std::string root);

    std::size_t MaxPathBytes() const override;
    bool MakeFolder(const std::string& path, bool& created) override;
    File OpenNewFile(const std::string& path) override;
    bool Write(File file, const void* data, std::size_t size) override;
    bool FinishFile(File file, const archive::Entry& entry) override;
    void AbandonFile(File file) override;
    bool FinishFolder(const archive::Entry& entry) override;
    void RemoveFile(const std::string& path) override;
    void RemoveFolder(const std::string& path) override;

    // The platform's error of the first folder or file this sink failed to make or write, from
    // whichever thread met it; 0 when none failed.
    DWORD FirstError() const { return static_cast<DWORD>(InterlockedCompareExchange(&firstError_, 0, 0)); }

private:
    // Keeps GetLastError() as the first error unless one is kept already; returns false.
    bool Failed();
    std::string Full(const std::string& path) const;
    // True when the existing `full` (the entry `path` of the archive) is reached under its own
    // name below the destination: it is no reparse point, and opening it (not following a link
    // at its end) arrives at the destination's own place followed by `path`. A platform that
    // cannot tell where an open arrives (before Vista) has only the attribute check.
    bool LandsInPlace(const std::string& full, const std::string& path) const;
    std::string root_;
    std::string rootArrival_;  // where the destination itself is reached; empty when unknown
    mutable volatile LONG firstError_ = 0;
};

// Runs the bodies on CreateThread threads and waits for them, calling whileWaiting (when given)
// on the calling thread every few tens of milliseconds meanwhile.
void RunOnThreads(int count, const std::function<void(int)>& body, const std::function<void()>& whileWaiting);

// The folder path ending in a real "\" (0x5C as the second byte of a character does not count),
// or empty when path does not name an existing folder.
std::string ExistingFolderWithSeparator(const std::string& path);

}  // namespace unpacker
