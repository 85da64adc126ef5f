// Arbitrary bytes as an archive handed to the unpacking module: the reader must never read out of
// bounds, loop for ever or grow memory without bound; every path it asks the destination to
// create must be one that stays below it; and a failure must leave nothing behind.
//
// CRCs protect against damage, not against someone who writes a hostile archive on purpose, so
// before the reader sees the input the harness makes every CRC it can compute from the raw bytes
// right (header, block table, packed blocks, and the directory of a stored archive). The fuzzer
// then reaches the directory, path and decoder checks instead of stopping at the first CRC.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "format/archive_format.h"
#include "format/archive_names.h"
#include "format/archive_reader.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class Source : public archive::ArchiveSource {
public:
    Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
        if (offset > size_ || size > size_ - offset) return false;
        std::memcpy(buffer, data_ + offset, size);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A destination in memory that checks every path it is given.
class Sink : public archive::ExtractSink {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> folders;

    std::size_t MaxPathBytes() const override { return 200; }
    bool MakeFolder(const std::string& path, bool& created) override {
        CheckPath(path);
        created = folders.insert(path).second;
        return true;
    }
    File OpenNewFile(const std::string& path) override {
        CheckPath(path);
        files[path].clear();
        return new std::string(path);
    }
    bool Write(File file, const void* data, std::size_t size) override {
        files[*static_cast<std::string*>(file)].append(static_cast<const char*>(data), size);
        return true;
    }
    bool FinishFile(File file, const archive::Entry&) override {
        delete static_cast<std::string*>(file);
        return true;
    }
    void AbandonFile(File file) override { delete static_cast<std::string*>(file); }
    bool FinishFolder(const archive::Entry& entry) override {
        Check(folders.count(entry.path) == 1);
        return true;
    }
    void RemoveFile(const std::string& path) override { files.erase(path); }
    void RemoveFolder(const std::string& path) override { folders.erase(path); }

private:
    static void CheckPath(const std::string& path) {
        std::string reason;
        Check(archive::CheckEntryPath(path, 200, reason));
    }
};

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint64_t Get64(const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Fixes the CRCs a forger could compute; leaves everything else as the fuzzer made it.
void FixCrcs(std::string& a) {
    using archive::Crc32;
    if (a.size() < archive::kHeaderSize || std::memcmp(a.data(), archive::kMagic, sizeof archive::kMagic) != 0) return;
    const std::uint32_t blocks = static_cast<unsigned char>(a[20]) | (static_cast<unsigned char>(a[21]) << 8);
    const std::uint64_t table = Get64(a, 48);
    if (blocks <= 64 && table <= a.size() && std::uint64_t(blocks) * archive::kBlockEntrySize <= a.size() - table) {
        const std::size_t tableAt = static_cast<std::size_t>(table);
        const std::size_t tableEnd = tableAt + std::size_t(blocks) * archive::kBlockEntrySize;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::size_t entry = tableAt + b * archive::kBlockEntrySize;
            const std::uint64_t offset = Get64(a, entry), packed = Get64(a, entry + 8);
            if (offset <= a.size() && packed <= a.size() - offset)
                Put32(a, entry + 32, Crc32(0, a.data() + offset, static_cast<std::size_t>(packed)));
        }
        Put32(a, 44, Crc32(0, a.data() + tableAt, tableEnd - tableAt));
        const std::uint32_t directory = static_cast<unsigned char>(a[32]) | (static_cast<unsigned char>(a[33]) << 8) |
                                        (static_cast<unsigned char>(a[34]) << 16);
        if (a[10] == 0 && directory <= a.size() - tableEnd) Put32(a, 40, Crc32(0, a.data() + tableEnd, directory));
    }
    Put32(a, 60, Crc32(0, a.data(), 60));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FixCrcs(bytes);
    Source source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Sink sink;
    archive::ExtractOptions options;
    options.threads = 1;
    if (!archive::Extract(source, sink, options)) {
        Check(sink.files.empty() && sink.folders.empty());
    }
    return 0;
}
