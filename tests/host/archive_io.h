// POSIX source and sink for the archive reader in host tests, and a thread runner.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "format/archive_reader.h"

namespace hostfiles {

// Serves an archive held in memory to the reader; ReadAt copies exactly size bytes or fails.
class MemorySource : public archive::ArchiveSource {
public:
    explicit MemorySource(std::string data) : data_(std::move(data)) {}
    std::uint64_t Size() const override { return data_.size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        // Compares offset first and then size against the remaining length, so offset plus size is
        // never formed and cannot wrap; a read ending exactly at the end succeeds, e.g. offset 90
        // and size 10 of 100 bytes.
        if (offset > data_.size() || size > data_.size() - offset) return false;
        std::memcpy(buffer, data_.data() + offset, size);
        return true;
    }

private:
    std::string data_;
};

// Writes below a folder; can be told to fail the n-th file write to test the clean-up.
class PosixSink : public archive::ExtractSink {
public:
    // maxPath is what MaxPathBytes reports: 159 unless given, so longer relative paths are too
    // long for this destination.
    explicit PosixSink(std::string root, std::size_t maxPath = 159) : root_(std::move(root)), maxPath_(maxPath) {}
    int failWriteAfterFiles = -1;  // fail the first write of the file opened after this many

    std::size_t MaxPathBytes() const override { return maxPath_; }
    bool MakeFolder(const std::string& path, bool& created) override {
        // created is true only when mkdir made the folder; a folder already there still succeeds
        // with created false, which tells it apart from one this run made.
        created = mkdir(Full(path).c_str(), 0755) == 0;
        struct stat st;
        return created || (stat(Full(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    File OpenNewFile(const std::string& path) override {
        // O_TRUNC empties a file that already exists at the path.
        const int fd = open(Full(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return nullptr;
        // opened_ is atomic, so opens on different threads still get distinct numbers.
        auto* f = new Handle{fd, opened_++};
        return f;
    }
    bool Write(File file, const void* data, std::size_t size) override {
        auto* h = static_cast<Handle*>(file);
        // Handles are numbered from 0 in opening order, so with 3 every write to the fourth file
        // opened and to later ones fails, while the first three still write.
        if (failWriteAfterFiles >= 0 && h->number >= failWriteAfterFiles) return false;
        // A short write counts as failure; there is no retry.
        return ::write(h->fd, data, size) == static_cast<ssize_t>(size);
    }
    bool FinishFile(File file, const archive::Entry& e) override {
        auto* h = static_cast<Handle*>(file);
        const bool ok = SetTimes(h->fd, e) && close(h->fd) == 0;
        // The handle is freed whether or not setting the times or closing succeeded.
        delete h;
        return ok;
    }
    void AbandonFile(File file) override {
        auto* h = static_cast<Handle*>(file);
        // Closes without setting times; the file stays on disk until RemoveFile.
        close(h->fd);
        delete h;
    }
    bool FinishFolder(const archive::Entry& e) override {
        // O_DIRECTORY makes the open fail when the path is not a folder.
        const int fd = open(Full(e.path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        const bool ok = SetTimes(fd, e);
        close(fd);
        return ok;
    }
    void RemoveFile(const std::string& path) override { unlink(Full(path).c_str()); }
    void RemoveFolder(const std::string& path) override { rmdir(Full(path).c_str()); }

    std::string Full(const std::string& path) const { return root_ + "/" + path; }

private:
    struct Handle {
        int fd;
        int number;
    };
    // Last-write time only (POSIX has no creation time to set); the read-only bit becomes the
    // missing write permission.
    static bool SetTimes(int fd, const archive::Entry& e) {
        // Subtracts a fixed offset from the 100 ns count and splits the rest into seconds and
        // nanoseconds: 130000000000000002 gives 1355526400 s and 200 ns.
        auto toTimespec = [](std::uint64_t ft) {
            struct timespec ts;
            const std::uint64_t unix100ns = ft - 116444736000000000ULL;
            ts.tv_sec = static_cast<time_t>(unix100ns / 10000000ULL);
            ts.tv_nsec = static_cast<long>((unix100ns % 10000000ULL) * 100);
            return ts;
        };
        // futimens takes the access time first, then the modification time.
        struct timespec times[2] = {toTimespec(e.lastAccess), toTimespec(e.lastWrite)};
        if (futimens(fd, times) != 0) return false;
        if (e.attributes & 0x01) return fchmod(fd, 0444) == 0;
        return true;
    }
    std::string root_;
    std::size_t maxPath_;
    std::atomic<int> opened_{0};
};

// Runs body with indices 1 to count-1 on new threads and index 0 on the caller, then joins them
// all; a count of 1 or less runs body once, on the caller.
inline void RunOnThreads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) threads.emplace_back(body, i);
    body(0);
    for (auto& t : threads) t.join();
}

}  // namespace hostfiles
