#include "format/archive_writer.h"

#include "format/archive_x86_filter.h"
#include "format/archive_x86_split.h"
#include "format/exception_guard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace archive {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// Compressing an already compressed block must save more than 1/200 (0.5 %) of it; below that it
// is stored, and the module copies it instead of decoding it.
constexpr std::uint64_t kStoreGainDivisor = 200;

constexpr unsigned char LcLpPb(int lc, int lp, int pb) { return static_cast<unsigned char>((pb * 5 + lp) * 9 + lc); }

struct KindSettings {
    bool filtered = false;
    bool tryStored = false;
    LzmaSettings lzma;
};

// Per kind, measured on a product of Windows programs, Linux libraries, C headers and compressed
// files: lc3 lp0 pb2 stays best for code (what the filter leaves is mostly opcodes and data, the
// operands went elsewhere; lc0 lp2 was 0.7 % larger); text gains from a fourth byte of context
// and loses nothing by ignoring positions. Longer matches looked for (fast bytes) are not always
// better: 128 gave the smallest code, 192 the smallest text, 273 was 0.2 % larger on code.
KindSettings SettingsFor(ContentKind kind, const WriterOptions& options) {
    KindSettings k;
    k.lzma.dictionarySize = std::min(options.dictionarySize, kMaxDictionarySize);
    k.lzma.fastBytes = 128;
    switch (kind) {
        case ContentKind::kX86Code:
        case ContentKind::kX64Code:
            k.filtered = true;
            k.lzma.lcLpPb = LcLpPb(3, 0, 2);
            break;
        case ContentKind::kText:
            k.lzma.lcLpPb = LcLpPb(4, 0, 0);
            k.lzma.fastBytes = 192;
            break;
        case ContentKind::kCompressed:
            k.tryStored = true;
            k.lzma.lcLpPb = LcLpPb(3, 0, 2);
            break;
        case ContentKind::kOther:
            k.lzma.lcLpPb = LcLpPb(3, 0, 2);
            break;
    }
    return k;
}

LzmaSettings SideSettings(int stream, std::uint32_t dictionary) {
    LzmaSettings s;
    s.dictionarySize = dictionary;
    s.lcLpPb = stream == kFlagStream ? kFlagStreamLcLpPb : kTargetStreamLcLpPb;
    return s;
}

bool IsCode(ContentKind kind) { return kind == ContentKind::kX86Code || kind == ContentKind::kX64Code; }

std::uint64_t AutoBlockSize(std::uint64_t total) {
    // Every block starts with an empty dictionary, so each one costs ratio; the module decodes
    // on two threads, so fewer than two blocks cost time. Kinds go to blocks of their own anyway,
    // so halves give a few blocks. Below 8 MiB splitting saves no time worth having.
    const std::uint64_t half = total / 2 + 1;
    return std::min<std::uint64_t>(std::max<std::uint64_t>(half, 8u << 20), 64u << 20);
}

struct PlannedBlock {
    ContentKind kind = ContentKind::kOther;
    std::vector<std::size_t> entries;  // indexes into the writer's input, in block order
    std::uint64_t size = 0;
    Block block;  // filled in as it is compressed
};

void SplitIntoBlocks(const std::vector<WriterEntry>& in, const std::vector<std::size_t>& group, ContentKind kind,
                     std::uint64_t target, std::vector<PlannedBlock>& blocks) {
    std::uint64_t groupSize = 0;
    for (std::size_t i : group) groupSize += in[i].entry.size;
    if (groupSize == 0) return;
    // count blocks of about groupSize / count each: a file goes to the block its middle byte
    // falls in, so no block is left with a sliver at the end.
    const std::uint64_t count = (groupSize + target - 1) / target;
    const std::uint64_t even = (groupSize + count - 1) / count;
    std::vector<PlannedBlock> split(static_cast<std::size_t>(std::min<std::uint64_t>(count, group.size())));
    std::uint64_t before = 0;
    for (std::size_t i : group) {
        const std::uint64_t size = in[i].entry.size;
        const std::size_t index = static_cast<std::size_t>(
            std::min<std::uint64_t>(split.size() - 1, (before + size / 2) / even));
        split[index].entries.push_back(i);
        split[index].size += size;
        before += size;
    }
    for (PlannedBlock& b : split) {
        // A block whose files all went to its neighbours stays empty: dropped.
        if (b.entries.empty()) continue;
        b.kind = kind;
        blocks.push_back(std::move(b));
    }
}

class ArchiveWriter;

// The packed bytes of one block on their way out: straight to the output once it is the block's
// turn, into memory before that.
class BlockSink : public EncodeOutput {
public:
    // holdLimit > 0: a trial; everything is held, and Write fails once more than holdLimit bytes
    // came (Exceeded() tells that apart from a failure).
    BlockSink(ArchiveWriter& writer, std::size_t block, std::uint64_t holdLimit)
        : writer_(writer), block_(block), holdLimit_(holdLimit) {}
    bool Write(const unsigned char* data, std::size_t size) override;
    // Back to empty, e.g. to store a block whose trial did not pay.
    void Restart() {
        std::string().swap(buffer_);
        size_ = 0;
        crc_ = 0;
        holdLimit_ = 0;
        exceeded_ = false;
    }
    bool Exceeded() const { return exceeded_; }
    std::uint64_t Size() const { return size_; }
    std::uint32_t Crc() const { return crc_; }
    bool Direct() const { return direct_; }
    std::string& Buffer() { return buffer_; }

private:
    ArchiveWriter& writer_;
    const std::size_t block_;
    std::uint64_t holdLimit_;
    bool direct_ = false;
    bool exceeded_ = false;
    std::string buffer_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
};

class ArchiveWriter {
public:
    ArchiveWriter(const std::vector<WriterEntry>& input, const OpenEntryFn& open, const WriterOptions& options,
                  ArchiveOutput& output)
        : input_(input), open_(open), options_(options), output_(output) {}

    bool Run(std::string& error) {
        if (!Plan(error)) return false;
        if (!Append(std::string(kHeaderSize, '\0'))) return Failed(error);  // the header's place
        RunWorkers();
        if (failed_) return Failed(error);
        return WriteTableDirectoryAndHeader(error);
    }

    // --- for the workers' helpers ---
    bool IsFailed() const { return failed_; }
    void Fail(const std::string& message) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!failed_) error_ = message;
            failed_ = true;
        }
        turnChanged_.notify_all();
    }
    bool IsTurn(std::size_t block) {
        std::lock_guard<std::mutex> guard(mutex_);
        return turn_ == block;
    }
    // Only the thread whose block has the turn calls this.
    bool Append(const void* data, std::size_t size) {
        if (!output_.Append(data, size)) {
            Fail("cannot write the archive");
            return false;
        }
        return true;
    }
    bool Append(const std::string& bytes) { return Append(bytes.data(), bytes.size()); }

    void Report(std::uint64_t bytes) {
        if (!options_.progress || bytes == 0) return;
        std::lock_guard<std::mutex> guard(progressMutex_);
        done_ += bytes;
        options_.progress(done_, total_);
    }

    const WriterEntry& Input(std::size_t i) const { return input_[i]; }
    Entry& Output(std::size_t i) { return entries_[i]; }
    const OpenEntryFn& Opener() const { return open_; }

private:
    bool Failed(std::string& error) {
        std::lock_guard<std::mutex> guard(mutex_);
        error = error_.empty() ? "cannot write the archive" : error_;
        return false;
    }

    bool Plan(std::string& error) {
        entries_.resize(input_.size());
        std::map<std::pair<int, int>, std::vector<std::size_t>> groups;  // by kind and group
        for (std::size_t i = 0; i < input_.size(); ++i) {
            Entry& e = entries_[i];
            e = input_[i].entry;
            e.crc = 0;
            e.block = kNoBlock;
            if (e.IsFolder()) e.size = 0;
            ContentKind kind = input_[i].kind;
            // A split block counts its side streams in 32 bits: a file that big is not taken for
            // code. A code range must lie within its file.
            if (IsCode(kind) && e.size > 0xFFFFFFFFu) kind = ContentKind::kOther;
            const bool filtered = IsCode(kind) && options_.x86 != X86Mode::kNone &&
                                  options_.method != Method::kStored;
            if (!filtered || e.codeOffset > e.size || e.codeSize > e.size - e.codeOffset) e.codeOffset = e.codeSize = 0;
            if (e.IsFolder() || e.size == 0) {
                loose_.push_back(i);
                continue;
            }
            total_ += e.size;
            groups[{static_cast<int>(kind), input_[i].group}].push_back(i);
        }
        std::uint64_t target = options_.blockSize ? options_.blockSize : AutoBlockSize(total_);
        for (const auto& [key, group] : groups) {
            const auto kind = static_cast<ContentKind>(key.first);
            const std::uint64_t limit = IsCode(kind) ? 0xFFFFFFFFu : ~0ull;
            SplitIntoBlocks(input_, group, kind, std::min(target, limit), blocks_);
        }
        // The largest first, so that the threads finish together: a thread takes the next block
        // in table order.
        std::stable_sort(blocks_.begin(), blocks_.end(),
                         [](const PlannedBlock& a, const PlannedBlock& b) { return a.size > b.size; });
        if (blocks_.size() > kMaxBlocks || input_.size() > kMaxEntries) {
            error = "too many files or blocks for one archive";
            return false;
        }
        for (std::size_t b = 0; b < blocks_.size(); ++b)
            for (std::size_t i : blocks_[b].entries) entries_[i].block = static_cast<std::uint32_t>(b);
        return true;
    }

    void RunWorkers() {
        int count = std::max(1, std::min<int>(options_.threads, static_cast<int>(blocks_.size())));
        if (sizeof(void*) == 4 && options_.method == Method::kLzma) {
            // A 32-bit packer (the Windows build) has 2 GiB of address space, and an LZMA encoder
            // takes about 11.5 times its dictionary (which the encoder rounds up to 1.5 times the
            // block at most): no more encoders at once than fit in about 1.5 GiB.
            std::uint64_t largest = 0;
            for (const PlannedBlock& b : blocks_) largest = std::max(largest, b.size + b.size / 2);
            const std::uint64_t dictionary = std::min<std::uint64_t>(largest, options_.dictionarySize);
            const std::uint64_t perEncoder = dictionary * 23 / 2 + (8u << 20);
            count = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(count, (3ull << 29) / perEncoder)));
        }
        std::vector<std::thread> pool;
        for (int t = 1; t < count; ++t) {
            // Fewer threads than asked still do all of it: they share one queue of blocks.
            ZAVO_TRY { pool.emplace_back([this] { Work(); }); }
            ZAVO_CATCH(const std::system_error&) { break; }
        }
        Work();
        for (auto& t : pool) t.join();
    }

    void Work() {
        for (;;) {
            const std::size_t b = next_.fetch_add(1);
            if (b >= blocks_.size() || failed_) return;
            if (!CompressBlock(b)) return;
        }
    }

    bool CompressBlock(std::size_t b);

    // The finished block b goes out now if it has the turn; otherwise it is held back while there
    // is room, else its thread waits for the turn.
    bool Finish(std::size_t b, BlockSink& sink) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (turn_ != b) {
            if (heldBytes_ + sink.Buffer().size() <= options_.heldBackLimit) {
                heldBytes_ += sink.Buffer().size();
                held_[b].swap(sink.Buffer());
                return true;
            }
            turnChanged_.wait(lock, [&] { return turn_ == b || failed_; });
            if (failed_) return false;
        }
        lock.unlock();
        if (!sink.Buffer().empty() && !Append(sink.Buffer())) return false;
        std::string().swap(sink.Buffer());
        lock.lock();
        // Pass the turn on, writing out the blocks held back for it.
        for (++turn_;; ++turn_) {
            auto it = held_.find(turn_);
            if (it == held_.end()) break;
            std::string bytes;
            bytes.swap(it->second);
            held_.erase(it);
            lock.unlock();
            const bool ok = Append(bytes);
            lock.lock();
            heldBytes_ -= bytes.size();
            if (!ok) return false;
        }
        lock.unlock();
        turnChanged_.notify_all();
        return true;
    }

    bool WriteTableDirectoryAndHeader(std::string& error) {
        std::uint64_t offset = kHeaderSize;
        std::string table;
        for (PlannedBlock& b : blocks_) {
            b.block.packedOffset = offset;
            offset += b.block.packedSize;
            unsigned char raw[kBlockEntrySize];
            WriteBlockEntry(b.block, raw);
            table.append(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        // Directory order: loose entries, then each block's entries in block order, so that every
        // block's files follow one another as the format requires.
        std::string directory;
        std::uint32_t count = 0;
        for (std::size_t i : loose_) AppendDirectoryEntry(entries_[i], directory), ++count;
        for (const PlannedBlock& b : blocks_)
            for (std::size_t i : b.entries) AppendDirectoryEntry(entries_[i], directory), ++count;
        if (directory.size() > kMaxDirectorySize) {
            error = "the archive directory is larger than 64 MiB";
            return false;
        }
        Header header;
        header.directoryMethod = options_.method;
        // An empty directory is no bytes at all (an empty LZMA stream would still take some).
        std::string packedDirectory;
        if (!directory.empty()) {
            LzmaSettings settings;
            settings.dictionarySize = std::min(options_.dictionarySize, kMaxDictionarySize);
            if (!EncodeString(options_.method, settings, directory, packedDirectory, header.directoryProps, error))
                return false;
        }
        header.entryCount = count;
        header.blockCount = static_cast<std::uint32_t>(blocks_.size());
        header.totalSize = total_;
        header.directoryPackedSize = static_cast<std::uint32_t>(packedDirectory.size());
        header.directoryUnpackedSize = static_cast<std::uint32_t>(directory.size());
        header.directoryCrc = Crc32(0, directory.data(), directory.size());
        header.tableCrc = Crc32(0, table.data(), table.size());
        header.tableOffset = offset;
        unsigned char raw[kHeaderSize];
        WriteHeader(header, raw);
        if (!Append(table) || !Append(packedDirectory) || !output_.Overwrite(0, raw, sizeof raw)) {
            error = "cannot write the archive";
            return false;
        }
        return true;
    }

    const std::vector<WriterEntry>& input_;
    const OpenEntryFn& open_;
    const WriterOptions& options_;
    ArchiveOutput& output_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> loose_;  // folders and empty files: no block
    std::vector<PlannedBlock> blocks_;
    std::uint64_t total_ = 0;

    std::atomic<std::size_t> next_{0};  // the next block a thread takes
    std::atomic<bool> failed_{false};
    std::mutex mutex_;  // guards turn_, held_, heldBytes_, error_
    std::condition_variable turnChanged_;
    std::size_t turn_ = 0;  // the block whose bytes go out now
    std::map<std::size_t, std::string> held_;
    std::uint64_t heldBytes_ = 0;
    std::string error_;
    std::mutex progressMutex_;
    std::uint64_t done_ = 0;
};

bool BlockSink::Write(const unsigned char* data, std::size_t size) {
    if (writer_.IsFailed()) return false;
    crc_ = Crc32(crc_, data, size);
    size_ += size;
    if (holdLimit_ > 0) {
        if (size_ > holdLimit_) {
            exceeded_ = true;
            return false;
        }
    } else if (!direct_ && writer_.IsTurn(block_)) {
        direct_ = true;
        if (!buffer_.empty() && !writer_.Append(buffer_)) return false;
        std::string().swap(buffer_);
    }
    if (direct_) return writer_.Append(data, size);
    buffer_.append(reinterpret_cast<const char*>(data), size);
    return true;
}

// The bytes of a block's files one after the other, filtered, for the encoder to pull. Checks
// that every file gives exactly its size and fills in its CRC.
class BlockInput : public EncodeInput {
public:
    // recheck: the files were read before (a trial); their CRCs must come out the same.
    BlockInput(ArchiveWriter& writer, const PlannedBlock& block, Filter filter, bool recheck,
               std::uint64_t& reported)
        : split(filter == Filter::kX64Split ? X86Bits::k64 : X86Bits::k32),
          writer_(writer), block_(block), filter_(filter), recheck_(recheck), reported_(reported) {}

    bool Read(unsigned char* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        while (viewSize_ == 0) {
            if (end_) return true;
            if (!Refill()) return false;
        }
        got = std::min(size, viewSize_);
        std::memcpy(buffer, view_, got);
        view_ += got;
        viewSize_ -= got;
        return true;
    }

    X86SplitEncoder split;
    const std::string& Error() const { return error_; }
    bool AtEnd() const { return end_; }

private:
    bool Refill() {
        if (writer_.IsFailed()) {
            error_ = "stopped";
            return false;
        }
        // Bytes the filter left for later move to the front.
        std::memmove(raw_.data(), raw_.data() + rawUsed_, rawSize_ - rawUsed_);
        rawSize_ -= rawUsed_;
        rawUsed_ = 0;
        if (!reader_) {
            if (file_ == block_.entries.size()) {
                end_ = true;
                return true;
            }
            const std::size_t index = block_.entries[file_];
            reader_ = writer_.Opener()(index, error_);
            if (!reader_) {
                if (error_.empty()) error_ = "cannot read \"" + writer_.Input(index).entry.path + "\"";
                return false;
            }
            const Entry& e = writer_.Output(index);
            const CodeLayout layout{e.size, e.codeOffset, e.codeSize};
            classic_.BeginFile(layout);
            split.BeginFile(layout);
            read_ = 0;
            crc_ = 0;
        }
        const std::size_t index = block_.entries[file_];
        Entry& e = writer_.Output(index);
        if (read_ < e.size) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, e.size - read_));
            std::size_t got = 0;
            if (!reader_->Read(raw_.data() + rawSize_, want, got, error_)) return false;
            if (got == 0) return ChangedSize(e);
            crc_ = Crc32(crc_, raw_.data() + rawSize_, got);
            rawSize_ += got;
            read_ += got;
            position_ += got;
            if (position_ > reported_) {
                writer_.Report(position_ - reported_);
                reported_ = position_;
            }
        }
        bool fileEnds = false;
        if (read_ == e.size) {
            unsigned char probe;
            std::size_t extra = 0;
            if (!reader_->Read(&probe, 1, extra, error_)) return false;
            if (extra) return ChangedSize(e);
            fileEnds = true;
        }
        switch (filter_) {
            case Filter::kNone:
                rawUsed_ = rawSize_;
                view_ = raw_.data();
                viewSize_ = rawUsed_;
                break;
            case Filter::kX86:
                rawUsed_ = classic_.Code(raw_.data(), rawSize_, fileEnds);
                view_ = raw_.data();
                viewSize_ = rawUsed_;
                break;
            case Filter::kX86Split:
            case Filter::kX64Split:
                main_.clear();
                rawUsed_ = split.Code(raw_.data(), rawSize_, fileEnds, main_);
                view_ = reinterpret_cast<const unsigned char*>(main_.data());
                viewSize_ = main_.size();
                break;
        }
        if (fileEnds) {
            if (recheck_ && crc_ != e.crc) return Changed(e);
            e.crc = crc_;
            reader_.reset();
            ++file_;
        }
        return true;
    }

    bool ChangedSize(const Entry& e) {
        error_ = "\"" + e.path + "\" changed size while it was packed";
        return false;
    }
    bool Changed(const Entry& e) {
        error_ = "\"" + e.path + "\" changed while it was packed";
        return false;
    }

    ArchiveWriter& writer_;
    const PlannedBlock& block_;
    const Filter filter_;
    const bool recheck_;
    std::uint64_t& reported_;  // bytes of this block counted in the progress so far
    std::vector<unsigned char> raw_ = std::vector<unsigned char>(kReadChunk + 8);
    std::size_t rawSize_ = 0;  // bytes in raw_
    std::size_t rawUsed_ = 0;  // of them handed on
    std::string main_;
    const unsigned char* view_ = nullptr;
    std::size_t viewSize_ = 0;
    std::size_t file_ = 0;  // index into block_.entries
    std::unique_ptr<EntryReader> reader_;
    std::uint64_t read_ = 0;      // of the current file
    std::uint64_t position_ = 0;  // of the block
    std::uint32_t crc_ = 0;
    X86CodeFilter classic_{true};
    bool end_ = false;
    std::string error_;
};

bool ArchiveWriter::CompressBlock(std::size_t b) {
    PlannedBlock& planned = blocks_[b];
    const KindSettings settings = SettingsFor(planned.kind, options_);
    const Method method = options_.method;
    Filter filter = Filter::kNone;
    if (method != Method::kStored && settings.filtered) {
        if (options_.x86 == X86Mode::kClassic) filter = Filter::kX86;
        if (options_.x86 == X86Mode::kSplit)
            filter = planned.kind == ContentKind::kX64Code ? Filter::kX64Split : Filter::kX86Split;
    }
    const bool trial = method != Method::kStored && settings.tryStored;
    BlockSink sink(*this, b, trial ? std::max<std::uint64_t>(1, planned.size - planned.size / kStoreGainDivisor) : 0);
    std::uint64_t reported = 0;
    Block& record = planned.block;
    record.unpackedSize = planned.size;
    record.method = method;
    record.filter = filter;
    std::string why;
    bool store = false;
    {
        BlockInput input(*this, planned, filter, false, reported);
        if (!EncodeStream(method, settings.lzma, planned.size, input, sink, record.lzmaProps, why)) {
            if (!sink.Exceeded() || failed_) {
                Fail(!input.Error().empty() ? input.Error() : why);
                return false;
            }
            store = true;
        } else if (!input.AtEnd()) {
            Fail("the encoder stopped before the end of block " + std::to_string(b));
            return false;
        }
        if (!store && IsSplit(filter)) {
            for (int s = 0; s < kSideStreams; ++s) {
                const std::string* side = &input.split.side[s];
                if (side->empty()) continue;
                std::string packed;
                unsigned char props[kLzmaPropsSize];
                if (!EncodeString(method, SideSettings(s, settings.lzma.dictionarySize), *side, packed, props, why)) {
                    Fail(why);
                    return false;
                }
                if (!sink.Write(reinterpret_cast<const unsigned char*>(packed.data()), packed.size())) {
                    if (!sink.Exceeded() || failed_) {
                        Fail("cannot write the archive");
                        return false;
                    }
                }
                record.side[s].packedSize = static_cast<std::uint32_t>(packed.size());
                record.side[s].unpackedSize = static_cast<std::uint32_t>(side->size());
            }
        }
    }
    if (store) {
        // Compression did not pay: the same bytes as they are.
        sink.Restart();
        record = Block();
        record.unpackedSize = planned.size;
        BlockInput again(*this, planned, Filter::kNone, true, reported);
        if (!EncodeStream(Method::kStored, settings.lzma, planned.size, again, sink, record.lzmaProps, why)) {
            Fail(!again.Error().empty() ? again.Error() : why);
            return false;
        }
    }
    record.packedSize = sink.Size();
    record.packedCrc = sink.Crc();
    return Finish(b, sink);
}

class StringArchive : public ArchiveOutput {
public:
    explicit StringArchive(std::string& out) : out_(out) {}
    bool Append(const void* data, std::size_t size) override {
        out_.append(static_cast<const char*>(data), size);
        return true;
    }
    bool Overwrite(std::uint64_t offset, const void* data, std::size_t size) override {
        if (offset > out_.size() || size > out_.size() - offset) return false;
        std::memcpy(&out_[static_cast<std::size_t>(offset)], data, size);
        return true;
    }

private:
    std::string& out_;
};

class StringEntry : public EntryReader {
public:
    explicit StringEntry(std::string content) : content_(std::move(content)) {}
    bool Read(unsigned char* buffer, std::size_t size, std::size_t& got, std::string&) override {
        got = std::min(size, content_.size() - at_);
        std::memcpy(buffer, content_.data() + at_, got);
        at_ += got;
        return true;
    }

private:
    std::string content_;
    std::size_t at_ = 0;
};

}  // namespace

bool WriteArchive(const std::vector<WriterEntry>& entries, const OpenEntryFn& open, const WriterOptions& options,
                  ArchiveOutput& output, std::string& error) {
    error.clear();
    ArchiveWriter writer(entries, open, options, output);
    return writer.Run(error);
}

bool WriteArchive(const std::vector<WriterEntry>& entries, const ContentFn& content, const WriterOptions& options,
                  std::string& archive, std::string& error) {
    archive.clear();
    const OpenEntryFn open = [&content](std::size_t index, std::string& why) -> std::unique_ptr<EntryReader> {
        std::string data;
        if (!content(index, data, why)) return nullptr;
        return std::unique_ptr<EntryReader>(new StringEntry(std::move(data)));
    };
    StringArchive output(archive);
    if (WriteArchive(entries, open, options, output, error)) return true;
    archive.clear();
    return false;
}

}  // namespace archive
