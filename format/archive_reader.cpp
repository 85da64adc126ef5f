/*
 * Reads and unpacks archives. ReadDirectory checks the header, block table and directory against
 * the limits and the file's size before anything else is believed. Extract runs an Extraction
 * through fixed steps: read the directory, check the entries against one another and against the
 * blocks, verify every block's packed CRC, then write. Writing creates the folders and the empty
 * files, then decodes the blocks on parallel workers; each worker feeds its decoded bytes through
 * a BlockWriter to the sink file by file. StreamReader decodes one stream a buffer at a time, for
 * main and side streams alike. The first failure is kept, stops the other workers, and triggers
 * removal of what this run created.
 */
#include "format/archive_reader.h"

#include "format/archive_codec.h"
#include "format/exception_guard.h"
#include "format/archive_names.h"
#include "format/archive_x86_filter.h"
#include "format/archive_x86_split.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace archive {

namespace {

// Main streams read 256 KiB of packed bytes and decode into 1 MiB; side streams use 64 KiB for
// both.
constexpr std::size_t kInBufferSize = 1 << 18;
constexpr std::size_t kOutBufferSize = 1 << 20;
constexpr std::size_t kSideBufferSize = 1 << 16;

// why may be null.
void SetWhy(ExtractError* why, ExtractError value) {
    if (why) *why = value;
}

// Decodes a whole small stream (the directory) into out.
bool DecodeAll(Method method, const unsigned char* props, const std::string& packed, std::uint64_t unpackedSize,
               std::string& out) {
    // An empty directory must have no packed bytes, and no decoder is made.
    if (unpackedSize == 0) {
        out.clear();
        return packed.empty();
    }
    auto decoder = MakeBlockDecoder(method, props, unpackedSize);
    if (!decoder) return false;
    // out is sized exactly, so a decoder that produces more has no room and fails.
    out.assign(static_cast<std::size_t>(unpackedSize), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(packed.data());
    std::size_t inPos = 0, outPos = 0;
    while (!decoder->Finished()) {
        std::size_t used = 0, produced = 0;
        if (decoder->Decode(in + inPos, packed.size() - inPos, true, used, reinterpret_cast<unsigned char*>(&out[0]) + outPos,
                            out.size() - outPos, produced) != BlockDecoder::Result::kOk)
            return false;
        inPos += used;
        outPos += produced;
    }
    // Both ends must meet exactly: no packed bytes left over and no output short.
    return inPos == packed.size() && outPos == out.size();
}

// The folders an entry path lies in: "a/b/c" gives "a" and "a/b".
void AddParents(const std::string& path, std::set<std::string>& folders) {
    // E.g. "a/b/c": slashes at 1 and 3 give "a" and "a/b"; a path without "/" adds nothing.
    std::size_t slash = path.find(kEntrySeparator);
    while (slash != std::string::npos) {
        folders.insert(path.substr(0, slash));
        slash = path.find(kEntrySeparator, slash + 1);
    }
}

// Depth is the number of separators: "a/b" is 1.
std::size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), kEntrySeparator); }

// One compressed stream of a block, read from the archive and decoded a buffer at a time.
class StreamReader : public SideSource {
public:
    // offset is the stream's first packed byte in the archive; inSize and outSize are the packed
    // and decoded buffer sizes.
    StreamReader(ArchiveSource& source, std::uint64_t offset, std::uint64_t packedSize, std::size_t inSize,
                 std::size_t outSize)
        : source_(source), offset_(offset), packedSize_(packedSize), inSize_(inSize), outSize_(outSize) {}

    // False when memory is short or the parameters are unusable. An empty stream (a side stream
    // with nothing in it) has no bytes and no decoder.
    bool Open(Method method, const unsigned char props[kLzmaPropsSize], std::uint64_t unpackedSize) {
        // An empty stream counts as ended at once, and More() has nothing to do.
        if (unpackedSize == 0) return true;
        decoder_ = MakeBlockDecoder(method, props, unpackedSize);
        in_.reset(new (std::nothrow) unsigned char[inSize_]);
        out_.reset(new (std::nothrow) unsigned char[outSize_]);
        return decoder_ && in_ && out_;
    }

    // Decoded bytes not yet taken; Take() hands them on, More() adds to them.
    unsigned char* Data() { return out_.get() + outStart_; }
    // Decoded bytes not yet taken are the window [outStart_, outEnd_) of out_.
    std::size_t Available() const { return outEnd_ - outStart_; }
    void Take(std::size_t n) { outStart_ += n; }
    bool Ended() const { return !decoder_ || decoder_->Finished(); }

    // Decodes at least one more byte behind those not yet taken (which move to the front), or
    // ends the stream. False on damage or a failed read.
    bool More() {
        if (!decoder_) return true;
        // The untaken bytes move to the front, giving the decoder the rest of the buffer.
        std::memmove(out_.get(), out_.get() + outStart_, outEnd_ - outStart_);
        outEnd_ -= outStart_;
        outStart_ = 0;
        while (!Ended()) {
            // Refills only when the input buffer is used up and packed bytes remain, reading at
            // most inSize_ at a time.
            if (inPos_ == inFill_ && packedPos_ < packedSize_) {
                inFill_ = static_cast<std::size_t>(std::min<std::uint64_t>(inSize_, packedSize_ - packedPos_));
                if (!source_.ReadAt(offset_ + packedPos_, in_.get(), inFill_)) return false;
                packedPos_ += inFill_;
                inPos_ = 0;
            }
            std::size_t used = 0, produced = 0;
            // The last-input flag is set once every packed byte of the stream has been read.
            if (decoder_->Decode(in_.get() + inPos_, inFill_ - inPos_, packedPos_ == packedSize_, used,
                                 out_.get() + outEnd_, outSize_ - outEnd_, produced) != BlockDecoder::Result::kOk)
                return false;
            inPos_ += used;
            outEnd_ += produced;
            // Returns after the first call that produces bytes; calls that only consume input loop
            // on.
            if (produced > 0) break;
        }
        return true;
    }

    // Exactly size bytes (a side stream's).
    bool Get(unsigned char* out, std::size_t size) override {
        while (size > 0) {
            // Fails when nothing is left and the stream has ended, when More() fails, or when
            // More() ends the stream without a byte.
            if (Available() == 0 && (Ended() || !More() || Available() == 0)) return false;
            const std::size_t n = std::min(size, Available());
            std::memcpy(out, Data(), n);
            Take(n);
            out += n;
            size -= n;
        }
        return true;
    }

    // Every packed byte used, the stream ended exactly at its size, every decoded byte taken.
    bool Complete() const {
        // This catches both packed bytes left over and decoded bytes nobody took.
        return Ended() && inPos_ == inFill_ && packedPos_ == packedSize_ && outStart_ == outEnd_;
    }

private:
    ArchiveSource& source_;
    const std::uint64_t offset_;
    const std::uint64_t packedSize_;
    const std::size_t inSize_;
    const std::size_t outSize_;
    std::unique_ptr<BlockDecoder> decoder_;
    std::unique_ptr<unsigned char[]> in_;
    std::unique_ptr<unsigned char[]> out_;
    // Packed bytes of this stream read from the source so far.
    std::uint64_t packedPos_ = 0;
    std::size_t inPos_ = 0, inFill_ = 0;
    std::size_t outStart_ = 0, outEnd_ = 0;
};

// One extraction run. failed_ and written_ are shared by the worker threads; error_ and detail_
// are written only by the first Fail.
class Extraction {
public:
    Extraction(ArchiveSource& source, ExtractSink& sink, const ExtractOptions& options)
        : source_(source), sink_(sink), options_(options) {}

    // Nothing is created on the sink before WriteEverything, so Undo follows only a failure there.
    bool Run(ExtractError* why, std::string* detail) {
        if (!ReadDirectory(source_, header_, blocks_, entries_, why)) return false;
        if (!CheckEntries(why, detail)) return false;
        if (!CheckPackedCrcs(why, detail)) return false;
        const bool ok = WriteEverything(why, detail);
        if (!ok) Undo();
        return ok;
    }

private:
    // Checks every entry and groups the file entries by block, in directory order.
    bool CheckEntries(ExtractError* why, std::string* detail) {
        const std::size_t maxPath = sink_.MaxPathBytes();
        std::set<std::string> seen;  // folded paths
        std::set<std::string> filePaths;
        blockEntries_.assign(blocks_.size(), {});
        std::vector<std::uint64_t> blockFill(blocks_.size(), 0);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            std::string reason;
            // Tested before CheckEntryPath so that this case is reported as kPathTooLong, not
            // kUnsafePath.
            if (e.path.size() > maxPath) {
                // A sound archive can still be too deep for where it is unpacked.
                if (detail) *detail = "\"" + e.path + "\" does not fit below the destination";
                SetWhy(why, ExtractError::kPathTooLong);
                return false;
            }
            if (!CheckEntryPath(e.path, maxPath, reason)) {
                if (detail) *detail = reason;
                SetWhy(why, ExtractError::kUnsafePath);
                return false;
            }
            // Keys are case-folded, so "A/x" and "a/X" count as the same path.
            if (!seen.insert(FoldCase(e.path)).second) {
                if (detail) *detail = "\"" + e.path + "\" appears twice";
                SetWhy(why, ExtractError::kUnsafePath);
                return false;
            }
            AddParents(FoldCase(e.path), parents_);
            if (e.IsFolder()) {
                // A folder entry carries no size, block or code range.
                if (e.size != 0 || e.block != kNoBlock || (e.codeOffset | e.codeSize) != 0) return Damaged(why);
                continue;
            }
            filePaths.insert(FoldCase(e.path));
            if (e.size == 0) {
                if (e.block != kNoBlock || e.crc != 0 || (e.codeOffset | e.codeSize) != 0) return Damaged(why);
                continue;
            }
            // kNoBlock on a non-empty file also lands here, since blocks_ is at most kMaxBlocks
            // long.
            if (e.block >= blocks_.size()) return Damaged(why);
            // A code range lies within its file, and only a filtered block has any.
            if ((e.codeOffset | e.codeSize) != 0 &&
                (blocks_[e.block].filter == Filter::kNone || e.codeOffset > e.size || e.codeSize > e.size - e.codeOffset))
                return Damaged(why);
            blockEntries_[e.block].push_back(i);
            blockFill[e.block] += e.size;
            // An unsigned sum smaller than what was just added has wrapped.
            if (blockFill[e.block] < e.size) return Damaged(why);  // overflow
            total += e.size;
        }
        // A file cannot also be the folder of another entry.
        for (const std::string& folder : parents_) {
            // E.g. a file "a" and an entry "a/b": "a" is in both sets.
            if (filePaths.count(folder)) {
                if (detail) *detail = "\"" + folder + "\" is both a file and a folder";
                SetWhy(why, ExtractError::kUnsafePath);
                return false;
            }
        }
        // Every block must be filled exactly by its files and must hold at least one.
        for (std::size_t b = 0; b < blocks_.size(); ++b)
            if (blockFill[b] != blocks_[b].unpackedSize || blockEntries_[b].empty()) return Damaged(why);
        if (total != header_.totalSize) return Damaged(why);
        return true;
    }

    bool Damaged(ExtractError* why) {
        SetWhy(why, ExtractError::kDamaged);
        return false;
    }

    // Runs body for 0..count-1 on up to options_.threads threads.
    void Parallel(std::size_t count, const std::function<void(std::size_t)>& body) {
        // An atomic counter hands out the indices, so each one runs once, on whichever thread
        // takes it; no new index is taken after a failure or stop.
        std::atomic<std::size_t> next{0};
        auto worker = [&](int) {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count || failed_ || StopRequested()) return;
                body(i);
            }
        };
        // Threads = min(max(1, threads), count): 8 threads and 3 blocks give 3. With count 0 this
        // is 0, and worker(0) returns at once.
        const int threads = static_cast<int>(std::min<std::size_t>(std::max(1, options_.threads), count));
        // Without runParallel, or for a single thread, everything runs on the calling thread.
        if (threads > 1 && options_.runParallel) options_.runParallel(threads, worker);
        else worker(0);
    }

    bool CheckPackedCrcs(ExtractError* why, std::string* detail) {
        Parallel(blocks_.size(), [&](std::size_t b) {
            std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kInBufferSize]);
            // These returns leave the lambda, which ends work on this block only.
            if (!buffer) return Fail(ExtractError::kOutOfMemory, "");
            std::uint32_t crc = 0;
            for (std::uint64_t pos = 0; pos < blocks_[b].packedSize;) {
                // Checked before each read, so a stop takes effect between buffers.
                if (StopRequested()) return;
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kInBufferSize, blocks_[b].packedSize - pos));
                if (!source_.ReadAt(blocks_[b].packedOffset + pos, buffer.get(), n)) return Fail(ExtractError::kDamaged, "");
                crc = Crc32(crc, buffer.get(), n);
                pos += n;
            }
            if (crc != blocks_[b].packedCrc) Fail(ExtractError::kDamaged, "CRC mismatch in the packed data of block " + std::to_string(b));
        });
        if (failed_) {
            SetWhy(why, error_);
            if (detail) *detail = detail_;
        }
        return !failed_;
    }

    // True, with the extraction failed as kStopped, once the caller asked to stop.
    bool StopRequested() {
        if (!options_.stopRequested || !options_.stopRequested()) return false;
        Fail(ExtractError::kStopped, "stopped on request");
        return true;
    }

    void Report(std::size_t bytes) {
        if (!options_.progress || bytes == 0) return;
        // written_ is the atomic total over all threads; progress gets it with the archive's total
        // size.
        options_.progress(written_ += bytes, header_.totalSize);
    }

    void Fail(ExtractError error, const std::string& detail) {
        // The exchange lets only the first failure set error_ and detail_; later ones, including
        // the kStopped of other workers, change nothing.
        if (!failed_.exchange(true)) {
            error_ = error;
            detail_ = detail;
        }
    }

    bool WriteEverything(ExtractError* why, std::string* detail) {
        // Folders first, parents before children: the entries' own and those files lie in.
        std::set<std::string> folders;
        // Built from the unfolded paths. The set's order plus a stable sort by depth puts every
        // parent before its children.
        for (const Entry& e : entries_) {
            AddParents(e.path, folders);
            if (e.IsFolder()) folders.insert(e.path);
        }
        std::vector<std::string> ordered(folders.begin(), folders.end());
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const std::string& a, const std::string& b) { return Depth(a) < Depth(b); });
        for (const std::string& folder : ordered) {
            bool created = false;
            if (!sink_.MakeFolder(folder, created)) {
                Fail(ExtractError::kWriteFailed, "cannot create folder \"" + folder + "\"");
                break;
            }
            // Only the folders this run created are removed on failure.
            if (created) createdFolders_.push_back(folder);
        }
        // Empty files need no block.
        for (std::size_t i = 0; i < entries_.size() && !failed_; ++i) {
            const Entry& e = entries_[i];
            if (e.IsFolder() || e.size != 0) continue;
            ExtractSink::File f = sink_.OpenNewFile(e.path);
            if (!f) {
                Fail(ExtractError::kWriteFailed, "cannot create \"" + e.path + "\"");
                break;
            }
            // Recorded before FinishFile, so Undo removes the file even if finishing it fails.
            createdFiles_.push_back(i);
            if (!sink_.FinishFile(f, e)) Fail(ExtractError::kWriteFailed, "cannot finish \"" + e.path + "\"");
        }
        if (!failed_) {
            // The largest blocks first, so the threads end at about the same time.
            std::vector<std::size_t> order(blocks_.size());
            for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
            // Block indices by unpacked size, largest first; the stable sort keeps table order for
            // equal sizes.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return blocks_[a].unpackedSize > blocks_[b].unpackedSize;
            });
            // Each block gets its own list, so workers never share a vector; the lists are merged
            // after the workers end.
            workerFiles_.assign(order.size(), {});
            // slot is a position in order; DecodeBlock receives the block index.
            Parallel(order.size(), [&](std::size_t slot) { DecodeBlock(order[slot]); });
            for (const auto& list : workerFiles_) createdFiles_.insert(createdFiles_.end(), list.begin(), list.end());
        }
        if (!failed_) {
            // Folder times last: writing into a folder moves its own times.
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
                if (it->IsFolder() && !sink_.FinishFolder(*it)) {
                    Fail(ExtractError::kWriteFailed, "cannot set the times of \"" + it->path + "\"");
                    break;
                }
            }
        }
        if (failed_) {
            SetWhy(why, error_);
            if (detail) *detail = detail_;
            return false;
        }
        SetWhy(why, ExtractError::kNone);
        return true;
    }

    class BlockWriter;

    // Decodes block b and writes its files. Runs in a worker thread; touches only its own
    // block's entries and workerFiles_[b].
    void DecodeBlock(std::size_t b) {
        const Block& block = blocks_[b];
        const bool split = IsSplit(block.filter);
        // The main stream is the first MainPackedSize() packed bytes of the block; the side
        // streams follow it.
        StreamReader main(source_, block.packedOffset, block.MainPackedSize(), kInBufferSize, kOutBufferSize);
        if (!main.Open(block.method, block.lzmaProps, block.MainUnpackedSize())) return Fail(ExtractError::kOutOfMemory, "");

        std::vector<CodeLayout> files;
        // One layout per file, in the block's order: size, code offset and code size.
        for (std::size_t i : blockEntries_[b]) files.push_back({entries_[i].size, entries_[i].codeOffset, entries_[i].codeSize});
        BlockWriter writer(*this, b);
        if (split) return DecodeSplit(b, main, files, writer);

        std::size_t file = 0;
        std::uint64_t position = 0;  // in files[file]
        X86CodeFilter filter(false);
        if (!files.empty()) filter.BeginFile(files[0]);
        while (!failed_ && !StopRequested()) {
            // Finishes once the stream has ended and all its decoded bytes were taken.
            if (main.Available() == 0 && main.Ended()) break;
            // before counts bytes held over from the last round, so it can be told whether More()
            // brought anything new.
            const std::size_t before = main.Available();
            if (!main.More()) return Fail(ExtractError::kDamaged, "corrupt data in block " + std::to_string(b));
            const std::size_t ready = main.Available();
            // Without kX86, every decoded byte can be handed on at once.
            std::size_t final = ready;
            if (block.filter == Filter::kX86) {
                // File by file: each code range is its own filter stream, and up to four bytes at
                // the end of what came may have to wait for the bytes after them.
                unsigned char* data = main.Data();
                final = 0;
                while (final < ready && file < files.size()) {
                    const std::uint64_t left = files[file].size - position;
                    // n never crosses the end of the current file, so one filter call never spans
                    // two files; n == left tells the filter this is the file's end.
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ready - final, left));
                    const std::size_t done = filter.Code(data + final, n, n == left);
                    final += done;
                    position += done;
                    // The filter held back some bytes; the rest waits for the next round.
                    if (done < n) break;
                    if (position == files[file].size && ++file < files.size()) {
                        position = 0;
                        filter.BeginFile(files[file]);
                    }
                }
                // Bytes past the last file are passed on so that the writer reports the block as
                // too long.
                if (final < ready && file == files.size()) final = ready;  // too long: the writer says so
                // Nothing could be released, nothing new came, and the stream is over: the held
                // bytes can never be completed.
                if (final == 0 && ready == before && main.Ended())
                    return Fail(ExtractError::kDamaged, "block " + std::to_string(b) + " ends early");
            }
            // A failed Put has already recorded its failure.
            if (!writer.Put(main.Data(), final)) return;
            Report(final);
            // Only released bytes are taken; held bytes stay, and the next More() moves them to
            // the front.
            main.Take(final);
        }
        // Skipped after a failure, so the first error stands.
        if (!failed_ && (!writer.Complete() || !main.Complete()))
            Fail(ExtractError::kDamaged, "block " + std::to_string(b) + " does not end where it should");
    }

    // A split block: the main stream turned back into code with the operands of the side streams,
    // as the flag stream says.
    void DecodeSplit(std::size_t b, StreamReader& main, const std::vector<CodeLayout>& files, BlockWriter& writer) {
        const Block& block = blocks_[b];
        // The side streams lie one after another after the main stream, in side-stream order.
        std::uint64_t offset = block.packedOffset + block.MainPackedSize();
        std::unique_ptr<StreamReader> side[kSideStreams];
        SideSource* sources[kSideStreams];
        for (int s = 0; s < kSideStreams; ++s) {
            side[s].reset(new (std::nothrow) StreamReader(source_, offset, block.side[s].packedSize, kSideBufferSize,
                                                         kSideBufferSize));
            unsigned char props[kLzmaPropsSize] = {};
            // The flag stream has its own lc/lp/pb; the three operand streams share one, and all
            // take the main stream's dictionary size. For deflate the properties stay zero.
            const unsigned char lcLpPb = s == kFlagStream ? kFlagStreamLcLpPb : kTargetStreamLcLpPb;
            if (block.method == Method::kLzma) MakeLzmaProps(lcLpPb, LzmaPropsDictionary(block.lzmaProps), props);
            // A side stream with unpacked size 0 opens with no decoder and is simply empty.
            if (!side[s] || !side[s]->Open(block.method, props, block.side[s].unpackedSize))
                return Fail(ExtractError::kOutOfMemory, "");
            sources[s] = side[s].get();
            offset += block.side[s].packedSize;
        }
        std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kOutBufferSize]);
        if (!out) return Fail(ExtractError::kOutOfMemory, "");
        X86SplitDecoder decoder(block.filter == Filter::kX64Split ? X86Bits::k64 : X86Bits::k32, files);
        while (!failed_ && !StopRequested()) {
            // Main is refilled only when empty; the split decoder takes as much as it can each
            // round.
            if (main.Available() == 0) {
                if (main.Ended()) break;
                if (!main.More()) return Fail(ExtractError::kDamaged, "corrupt data in block " + std::to_string(b));
                continue;
            }
            std::size_t used = 0, produced = 0;
            if (decoder.Code(main.Data(), main.Available(), used, out.get(), kOutBufferSize, produced, sources) !=
                X86SplitDecoder::Result::kOk)
                return Fail(ExtractError::kDamaged, "corrupt code in block " + std::to_string(b));
            // Main bytes the decoder did not use stay for the next round.
            main.Take(used);
            if (!writer.Put(out.get(), produced)) return;
            Report(produced);
        }
        // All five streams must be complete: operands left over in a side stream mean damage.
        bool complete = writer.Complete() && decoder.Finished() && main.Complete();
        for (const auto& stream : side) complete = complete && stream->Complete();
        if (!failed_ && !complete)
            Fail(ExtractError::kDamaged, "block " + std::to_string(b) + " does not end where it should");
    }

    // Hands a block's decoded bytes to its files in order, checking each file's CRC.
    class BlockWriter {
    public:
        // list_ is the block's entries in order; created_ is workerFiles_[b], touched only by this
        // block's worker.
        BlockWriter(Extraction& x, std::size_t b) : x_(x), list_(x.blockEntries_[b]), created_(x.workerFiles_[b]) {}
        ~BlockWriter() {
            // A file still half-written when the writer goes away, as after a failure, is
            // abandoned.
            if (file_) x_.sink_.AbandonFile(file_);
        }
        // Splits data at file boundaries and opens each file when its first byte arrives.
        bool Put(const unsigned char* data, std::size_t size) {
            while (size > 0) {
                if (index_ >= list_.size()) {
                    x_.Fail(ExtractError::kDamaged, "block longer than its files");
                    return false;
                }
                const Entry& e = x_.entries_[list_[index_]];
                if (!file_) {
                    file_ = x_.sink_.OpenNewFile(e.path);
                    if (!file_) {
                        x_.Fail(ExtractError::kWriteFailed, "cannot create \"" + e.path + "\"");
                        return false;
                    }
                    // Recorded as soon as it is opened, so Undo removes it whatever happens next.
                    created_.push_back(list_[index_]);
                    written_ = 0;
                    crc_ = 0;
                }
                // n = min(size, what the file still needs): a 10-byte file with 7 written takes 3
                // of 100, and the other 97 go on to the next file.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, e.size - written_));
                if (!x_.sink_.Write(file_, data, n)) {
                    x_.Fail(ExtractError::kWriteFailed, "cannot write \"" + e.path + "\"");
                    return false;
                }
                crc_ = Crc32(crc_, data, n);
                written_ += n;
                data += n;
                size -= n;
                if (written_ == e.size) {
                    // file_ is cleared before the checks, so the destructor never abandons a file
                    // already handled here.
                    ExtractSink::File f = file_;
                    file_ = nullptr;
                    if (crc_ != e.crc) {
                        x_.sink_.AbandonFile(f);
                        x_.Fail(ExtractError::kDamaged, "CRC mismatch in \"" + e.path + "\"");
                        return false;
                    }
                    if (!x_.sink_.FinishFile(f, e)) {
                        x_.Fail(ExtractError::kWriteFailed, "cannot finish \"" + e.path + "\"");
                        return false;
                    }
                    ++index_;
                }
            }
            return true;
        }
        // Every file is finished and none is half-written.
        bool Complete() const { return index_ == list_.size() && !file_; }

    private:
        Extraction& x_;
        const std::vector<std::size_t>& list_;
        std::vector<std::size_t>& created_;
        std::size_t index_ = 0;
        ExtractSink::File file_ = nullptr;
        std::uint64_t written_ = 0;
        std::uint32_t crc_ = 0;
    };

    // Files are removed newest first, then the created folders deepest first, so each folder is
    // empty by the time it is removed.
    void Undo() {
        for (auto it = createdFiles_.rbegin(); it != createdFiles_.rend(); ++it) sink_.RemoveFile(entries_[*it].path);
        std::stable_sort(createdFolders_.begin(), createdFolders_.end(),
                         [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
        for (const std::string& folder : createdFolders_) sink_.RemoveFolder(folder);
    }

    ArchiveSource& source_;
    ExtractSink& sink_;
    const ExtractOptions& options_;
    Header header_;
    std::vector<Block> blocks_;
    std::vector<Entry> entries_;
    std::vector<std::vector<std::size_t>> blockEntries_;
    std::set<std::string> parents_;
    std::vector<std::vector<std::size_t>> workerFiles_;  // per block: entries whose file it created
    std::vector<std::size_t> createdFiles_;
    std::vector<std::string> createdFolders_;
    // Shared by all workers; once set, no worker takes a new block.
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> written_{0};  // file bytes written by all threads
    ExtractError error_ = ExtractError::kNone;
    std::string detail_;
};

}  // namespace

bool ReadDirectory(ArchiveSource& source, Header& header, std::vector<Block>& blocks, std::vector<Entry>& entries,
                   ExtractError* why) {
    // Cleared first, and cleared again on the later failures, so a refused archive leaves no
    // partial lists.
    blocks.clear();
    entries.clear();
    const std::uint64_t size = source.Size();
    unsigned char raw[kHeaderSize];
    // Too short, unreadable, or a header that fails ParseHeader: kNotAnArchive.
    if (size < kHeaderSize || !source.ReadAt(0, raw, kHeaderSize) || !ParseHeader(raw, header)) {
        SetWhy(why, ExtractError::kNotAnArchive);
        return false;
    }
    // The limits come before any allocation sized from the header. The packed directory may exceed
    // the unpacked limit by 1 MiB.
    if (header.blockCount > kMaxBlocks || header.entryCount > kMaxEntries ||
        header.directoryUnpackedSize > kMaxDirectorySize || header.directoryPackedSize > kMaxDirectorySize + (1u << 20) ||
        (header.directoryMethod == Method::kLzma && LzmaPropsDictionary(header.directoryProps) > kMaxDictionarySize)) {
        SetWhy(why, ExtractError::kLimits);
        return false;
    }
    // The blocks from the header to the table; the table and the directory end the archive.
    const std::uint64_t tableSize = static_cast<std::uint64_t>(header.blockCount) * kBlockEntrySize;
    // The table is at most kMaxBlocks * 80 bytes, computed in 64 bits. Everything after
    // tableOffset must be exactly the table plus the packed directory: 2 blocks and a 300-byte
    // directory need 460 bytes.
    if (header.tableOffset < kHeaderSize || header.tableOffset > size ||
        size - header.tableOffset != tableSize + header.directoryPackedSize) {
        SetWhy(why, ExtractError::kDamaged);
        return false;
    }
    // Allocation failures inside are reported as kOutOfMemory.
    ZAVO_TRY {
        std::string table(static_cast<std::size_t>(tableSize), '\0');
        if (tableSize && !source.ReadAt(header.tableOffset, &table[0], table.size())) {
            SetWhy(why, ExtractError::kDamaged);
            return false;
        }
        if (Crc32(0, table.data(), table.size()) != header.tableCrc) {
            SetWhy(why, ExtractError::kDamaged);
            return false;
        }
        std::uint64_t expected = kHeaderSize;
        for (std::uint32_t b = 0; b < header.blockCount; ++b) {
            Block block;
            // Each block must start where the previous one ended (the first at 64), be non-empty
            // and fit before the table. A stored block packs byte for byte, and a split block
            // holds at most 32 bits of unpacked bytes.
            if (!ParseBlockEntry(reinterpret_cast<const unsigned char*>(table.data()) + b * kBlockEntrySize, block) ||
                block.packedOffset != expected || block.packedSize == 0 || block.unpackedSize == 0 ||
                block.packedSize > header.tableOffset - expected ||
                (block.method == Method::kStored && block.packedSize != block.unpackedSize) ||
                (IsSplit(block.filter) && block.unpackedSize > 0xFFFFFFFFu)) {
                SetWhy(why, ExtractError::kDamaged);
                blocks.clear();
                return false;
            }
            // An oversized dictionary is reported as over the limits, not as damage.
            if (block.method == Method::kLzma && LzmaPropsDictionary(block.lzmaProps) > kMaxDictionarySize) {
                SetWhy(why, ExtractError::kLimits);
                blocks.clear();
                return false;
            }
            // expected never passes tableOffset, since each block was checked to fit before it.
            expected += block.packedSize;
            blocks.push_back(block);
        }
        std::string packed(header.directoryPackedSize, '\0');
        std::string directory;
        if (expected != header.tableOffset ||  // a gap before the table
            (header.directoryPackedSize &&
             !source.ReadAt(header.tableOffset + tableSize, &packed[0], packed.size())) ||
            !DecodeAll(header.directoryMethod, header.directoryProps, packed, header.directoryUnpackedSize, directory) ||
            Crc32(0, directory.data(), directory.size()) != header.directoryCrc ||
            !ParseDirectory(directory, header.entryCount, entries)) {
            // Reached when the blocks stop short of the table, when the directory cannot be read
            // or decoded, or when its CRC or records do not match.
            SetWhy(why, ExtractError::kDamaged);
            blocks.clear();
            entries.clear();
            return false;
        }
    } ZAVO_CATCH(const std::bad_alloc&) {
        SetWhy(why, ExtractError::kOutOfMemory);
        return false;
    }
    return true;
}

bool Extract(ArchiveSource& source, ExtractSink& sink, const ExtractOptions& options, ExtractError* why,
             std::string* detail) {
    // An allocation failure escaping the run on this thread is reported as kOutOfMemory.
    ZAVO_TRY {
        Extraction extraction(source, sink, options);
        return extraction.Run(why, detail);
    } ZAVO_CATCH(const std::bad_alloc&) {
        SetWhy(why, ExtractError::kOutOfMemory);
        return false;
    }
}

}  // namespace archive
