#include "packer/archive_check.h"

#include "format/archive_reader.h"
#include "packer/packer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace packer {

namespace {

class MemorySource : public archive::ArchiveSource {
public:
    explicit MemorySource(const std::string& data) : data_(data) {}
    std::uint64_t Size() const override { return data_.size(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        if (offset > data_.size() || size > data_.size() - offset) return false;
        std::memcpy(buffer, data_.data() + offset, size);
        return true;
    }

private:
    const std::string& data_;
};

// Takes every file and keeps nothing but counts: the reader does the checking as it hands the
// bytes over. Nothing is created, so there is nothing to remove after a failure.
class CountingSink : public archive::ExtractSink {
public:
    CountingSink(std::uint64_t total, const CheckProgressFn& progress) : total_(total), progress_(progress) {}

    // What the setup program's staging folder leaves for entry paths, as the packer checked.
    std::size_t MaxPathBytes() const override { return kMaxStagedPathBytes; }
    bool MakeFolder(const std::string&, bool& created) override {
        created = false;
        return true;
    }
    File OpenNewFile(const std::string&) override { return this; }  // any non-null handle
    bool Write(File, const void*, std::size_t size) override {
        const std::uint64_t done = bytes_.fetch_add(size) + size;
        if (progress_) {
            // Writes come from several decoding threads; the callback must see one at a time,
            // rising.
            std::lock_guard<std::mutex> lock(progressMutex_);
            if (done > reported_) {
                reported_ = done;
                progress_(done, total_);
            }
        }
        return true;
    }
    bool FinishFile(File, const archive::Entry&) override {
        ++files_;
        return true;
    }
    void AbandonFile(File) override {}
    bool FinishFolder(const archive::Entry&) override { return true; }
    void RemoveFile(const std::string&) override {}
    void RemoveFolder(const std::string&) override {}

    std::uint64_t files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    const std::uint64_t total_;
    const CheckProgressFn& progress_;
    std::atomic<std::uint64_t> files_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex progressMutex_;
    std::uint64_t reported_ = 0;
};

void RunOnThreads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) {
        // The bodies share one queue of blocks, so fewer threads than asked still do all of it.
        try {
            threads.emplace_back(body, i);
        } catch (const std::system_error&) {
            break;
        }
    }
    body(0);
    for (std::thread& t : threads) t.join();
}

const char* Verdict(archive::ExtractError why) {
    switch (why) {
        case archive::ExtractError::kNotAnArchive: return "not an archive";
        case archive::ExtractError::kDamaged: return "damaged";
        case archive::ExtractError::kUnsafePath: return "unsafe path";
        case archive::ExtractError::kPathTooLong: return "path too long";
        case archive::ExtractError::kLimits: return "beyond the reader's limits";
        case archive::ExtractError::kWriteFailed: return "write failed";
        case archive::ExtractError::kOutOfMemory: return "out of memory";
        case archive::ExtractError::kStopped: return "stopped";
        default: return "failed";
    }
}

}  // namespace

bool VerifyArchive(archive::ArchiveSource& source, int threads, const CheckProgressFn& progress, ArchiveCheck& result,
                   std::string& error) {
    result = ArchiveCheck();
    // The total for the progress comes from the header alone; a header that does not parse is
    // reported by the reader below.
    archive::Header header;
    unsigned char raw[archive::kHeaderSize];
    if (source.Size() < archive::kHeaderSize || !source.ReadAt(0, raw, sizeof raw) || !archive::ParseHeader(raw, header))
        header.totalSize = 0;
    if (progress) progress(0, header.totalSize);

    CountingSink sink(header.totalSize, progress);
    archive::ExtractOptions options;
    options.threads = threads;
    options.runParallel = RunOnThreads;
    archive::ExtractError why = archive::ExtractError::kNone;
    std::string detail;
    if (!archive::Extract(source, sink, options, &why, &detail)) {
        error = std::string(Verdict(why)) + (detail.empty() ? "" : ": " + detail);
        return false;
    }
    result.files = sink.files();
    result.bytes = sink.bytes();
    return true;
}

bool VerifyArchive(const std::string& archive, int threads, const CheckProgressFn& progress, ArchiveCheck& result,
                   std::string& error) {
    MemorySource source(archive);
    return VerifyArchive(source, threads, progress, result, error);
}

}  // namespace packer
