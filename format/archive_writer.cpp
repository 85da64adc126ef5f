#include "format/archive_writer.h"

#include "format/archive_x86_filter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace archive {

namespace {

struct PlannedBlock {
    Filter filter = Filter::kNone;
    std::vector<std::size_t> entries;  // indexes into the writer's input
    std::uint64_t size = 0;
    std::string packed;
    std::uint32_t packedCrc = 0;
};

std::uint64_t AutoBlockSize(std::uint64_t total) {
    // Every block starts with an empty dictionary, so each one costs ratio; the module decodes
    // on two threads, so fewer than two blocks cost time. Executables and other files go to
    // blocks of their own anyway, so halves give two to four blocks: measured on a 100 MiB
    // product, that is about 190 KB smaller than quarters and unpacks as fast. Below 8 MiB
    // splitting saves no time worth having.
    const std::uint64_t half = total / 2 + 1;
    return std::min<std::uint64_t>(std::max<std::uint64_t>(half, 8u << 20), 64u << 20);
}

void SplitIntoBlocks(const std::vector<WriterEntry>& in, const std::vector<std::size_t>& group, Filter filter,
                     std::uint64_t target, std::vector<PlannedBlock>& blocks) {
    std::uint64_t groupSize = 0;
    for (std::size_t i : group) groupSize += in[i].entry.size;
    if (groupSize == 0) return;
    // count blocks of about groupSize / count each: a file goes to the block its middle byte
    // falls in, so no block is left with a sliver at the end.
    const std::uint64_t count = (groupSize + target - 1) / target;
    const std::uint64_t even = (groupSize + count - 1) / count;
    const std::size_t first = blocks.size();
    std::uint64_t before = 0;
    for (std::size_t i : group) {
        const std::uint64_t size = in[i].entry.size;
        const std::size_t index = first + static_cast<std::size_t>(std::min<std::uint64_t>(count - 1, (before + size / 2) / even));
        while (blocks.size() <= index) {
            blocks.emplace_back();
            blocks.back().filter = filter;
        }
        blocks[index].entries.push_back(i);
        blocks[index].size += size;
        before += size;
    }
    // A block whose files all went to its neighbours stays empty: drop it.
    blocks.erase(std::remove_if(blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.end(),
                                [](const PlannedBlock& b) { return b.entries.empty(); }),
                 blocks.end());
}

}  // namespace

bool WriteArchive(const std::vector<WriterEntry>& input, const ContentFn& content, const WriterOptions& options,
                  std::string& out, std::string& error) {
    out.clear();
    error.clear();
    std::uint64_t total = 0;
    std::vector<std::size_t> loose, code, other;  // loose: folders and empty files, no block
    for (std::size_t i = 0; i < input.size(); ++i) {
        const Entry& e = input[i].entry;
        if (e.IsFolder() || e.size == 0) {
            loose.push_back(i);
            continue;
        }
        total += e.size;
        const bool filtered = options.x86Filter && input[i].executable && options.method != Method::kStored;
        (filtered ? code : other).push_back(i);
    }
    const std::uint64_t target = options.blockSize ? options.blockSize : AutoBlockSize(total);
    std::vector<PlannedBlock> blocks;
    SplitIntoBlocks(input, code, Filter::kX86, target, blocks);
    SplitIntoBlocks(input, other, Filter::kNone, target, blocks);
    if (blocks.size() > kMaxBlocks || input.size() > kMaxEntries) {
        error = "too many files or blocks for one archive";
        return false;
    }

    LzmaSettings lzma = options.lzma;
    // No block reaches further back than its own size: a smaller dictionary saves the module
    // memory and costs nothing.
    std::uint64_t largest = 0;
    for (const auto& b : blocks) largest = std::max(largest, b.size);
    if (lzma.dictionarySize > largest) lzma.dictionarySize = static_cast<std::uint32_t>(std::max<std::uint64_t>(largest, 1u << 16));
    if (lzma.dictionarySize > kMaxDictionarySize) {
        error = "the LZMA dictionary may be at most 64 MiB";
        return false;
    }

    std::vector<Entry> entries(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        entries[i] = input[i].entry;
        entries[i].crc = 0;
        entries[i].block = kNoBlock;
        if (entries[i].IsFolder()) entries[i].size = 0;
    }

    // Compress the blocks, the largest first so that the threads finish together.
    std::vector<std::size_t> order(blocks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return blocks[a].size > blocks[b].size; });
    std::atomic<std::size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> done{0};
    std::mutex lock;  // guards error and progress calls
    auto fail = [&](const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        if (!failed.exchange(true)) error = message;
    };
    auto worker = [&]() {
        for (;;) {
            const std::size_t slot = nextBlock.fetch_add(1);
            if (slot >= order.size() || failed) return;
            const std::size_t b = order[slot];
            PlannedBlock& block = blocks[b];
            std::string data;
            data.reserve(static_cast<std::size_t>(block.size));
            for (std::size_t i : block.entries) {
                std::string one, why;
                if (!content(i, one, why)) return fail(why);
                if (one.size() != entries[i].size)
                    return fail("\"" + entries[i].path + "\" changed size while it was packed");
                entries[i].crc = Crc32(0, one.data(), one.size());
                entries[i].block = static_cast<std::uint32_t>(b);
                data += one;
            }
            if (block.filter == Filter::kX86)
                X86Filter(true).Code(reinterpret_cast<unsigned char*>(data.data()), data.size());
            std::string why;
            std::uint64_t reported = 0;  // of this block
            auto report = [&](std::uint64_t blockDone) {
                if (!options.progress || blockDone < reported) return;
                const std::uint64_t now = done += blockDone - reported;
                reported = blockDone;
                std::lock_guard<std::mutex> guard(lock);
                options.progress(now, total);
            };
            if (!CompressBlock(options.method, lzma, data, block.packed, why, report)) return fail(why);
            block.packedCrc = Crc32(0, block.packed.data(), block.packed.size());
            report(block.size);
        }
    };
    const int threads = std::max(1, std::min<int>(options.threads, static_cast<int>(blocks.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
    if (failed) return false;

    // Directory order: loose entries, then each block's entries in block order, so that every
    // block's files follow one another as the format requires.
    std::string directory;
    std::uint32_t count = 0;
    for (std::size_t i : loose) AppendDirectoryEntry(entries[i], directory), ++count;
    for (const auto& block : blocks)
        for (std::size_t i : block.entries) AppendDirectoryEntry(entries[i], directory), ++count;
    if (directory.size() > kMaxDirectorySize) {
        error = "the archive directory is larger than 64 MiB";
        return false;
    }

    Header header;
    header.method = options.method;
    if (options.method == Method::kLzma && !LzmaProperties(lzma, header.lzmaProps)) {
        error = "LZMA settings refused";
        return false;
    }
    // An empty directory is stored as no bytes at all (an empty LZMA stream would still take some).
    std::string packedDirectory;
    if (!directory.empty() && !CompressBlock(options.method, lzma, directory, packedDirectory, error)) return false;
    header.entryCount = count;
    header.blockCount = static_cast<std::uint32_t>(blocks.size());
    header.totalSize = total;
    header.directoryPackedSize = static_cast<std::uint32_t>(packedDirectory.size());
    header.directoryUnpackedSize = static_cast<std::uint32_t>(directory.size());
    header.directoryCrc = Crc32(0, directory.data(), directory.size());

    std::string table;
    std::uint64_t offset = kHeaderSize + blocks.size() * kBlockEntrySize + packedDirectory.size();
    for (const auto& block : blocks) {
        Block b;
        b.packedOffset = offset;
        b.packedSize = block.packed.size();
        b.unpackedSize = block.size;
        b.filter = block.filter;
        b.packedCrc = block.packedCrc;
        unsigned char raw[kBlockEntrySize];
        WriteBlockEntry(b, raw);
        table.append(reinterpret_cast<const char*>(raw), sizeof raw);
        offset += block.packed.size();
    }
    header.tableCrc = Crc32(0, table.data(), table.size());
    unsigned char raw[kHeaderSize];
    WriteHeader(header, raw);

    out.reserve(static_cast<std::size_t>(offset));
    out.append(reinterpret_cast<const char*>(raw), sizeof raw);
    out += table;
    out += packedDirectory;
    for (auto& block : blocks) {
        out += block.packed;
        std::string().swap(block.packed);
    }
    return true;
}

}  // namespace archive
