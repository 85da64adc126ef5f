/*
 * Builds the reader's decoder for one block: stored bytes are copied, deflate goes through zlib's
 * raw inflate, and LZMA goes through the SDK's LzmaDec. Each decoder counts down left_, the
 * unpacked bytes still owed, and reports kError when the packed bytes run past that count or fall
 * short of it. MakeBlockDecoder picks the class by method and runs its Init before handing it out,
 * so a decoder whose Init failed is never returned.
 */
#include "format/archive_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include "LzmaDec.h"
}

namespace archive {

namespace {

// This is the allocator the LZMA SDK calls; a zero-size request yields null instead of whatever
// malloc(0) returns.
void* SzAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SzFree(void*, void* address) { std::free(address); }
ISzAlloc gAlloc = {SzAlloc, SzFree};

class StoredDecoder : public BlockDecoder {
public:
    explicit StoredDecoder(std::uint64_t size) : left_(size) {}
    Result Decode(const unsigned char* in, std::size_t inSize, bool inputEnds, std::size_t& inUsed, unsigned char* out,
                  std::size_t outSize, std::size_t& produced) override {
        std::size_t n = inSize < outSize ? inSize : outSize;
        // The copy is bounded by input, output room and what the block still owes. For example,
        // 100 bytes in, 4096 of room and 60 owed copies 60 and leaves 40 bytes untaken, which the
        // next check reports as an error.
        if (n > left_) n = static_cast<std::size_t>(left_);
        std::memcpy(out, in, n);
        inUsed = produced = n;
        left_ -= n;
        // More packed bytes than the block holds, or fewer, is damage.
        if (left_ == 0 && inSize > n) return Result::kError;
        if (left_ > 0 && inputEnds && n == inSize) return Result::kError;
        return Result::kOk;
    }
    // Done as soon as the count reaches zero, since stored data has no end marker to check.
    bool Finished() const override { return left_ == 0; }

private:
    std::uint64_t left_;
};

class DeflateDecoder : public BlockDecoder {
public:
    explicit DeflateDecoder(std::uint64_t size) : left_(size) { std::memset(&z_, 0, sizeof z_); }
    ~DeflateDecoder() override {
        if (ready_) inflateEnd(&z_);
    }
    // A windowBits of -15 selects raw deflate with a 32 KiB window, so no zlib header or checksum
    // is expected.
    bool Init() { return ready_ = inflateInit2(&z_, -15) == Z_OK; }

    Result Decode(const unsigned char* in, std::size_t inSize, bool inputEnds, std::size_t& inUsed, unsigned char* out,
                  std::size_t outSize, std::size_t& produced) override {
        inUsed = produced = 0;
        if (ended_) return inSize ? Result::kError : Result::kOk;
        // zlib's counters are uInt, so each call passes at most 1 GiB in and out, and the caller's
        // next call goes on with the rest.
        const uInt inChunk = inSize > (1u << 30) ? (1u << 30) : static_cast<uInt>(inSize);
        std::uint64_t outCap = outSize < left_ ? outSize : left_;
        if (outCap > (1u << 30)) outCap = 1u << 30;
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = inChunk;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outCap);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        inUsed = inChunk - z_.avail_in;
        produced = static_cast<std::size_t>(outCap - z_.avail_out);
        left_ -= produced;
        if (rc == Z_STREAM_END) {
            ended_ = true;
            // The stream must end exactly at the block's size and at the end of its bytes.
            if (left_ != 0 || inUsed != inSize || !inputEnds) return Result::kError;
            return Result::kOk;
        }
        // Z_BUF_ERROR only means no progress was possible in this call; the stuck check below
        // decides whether that is fatal.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Result::kError;
        if (inUsed == 0 && produced == 0 && (inSize > 0 || inputEnds)) return Result::kError;  // stuck or cut short
        return Result::kOk;
    }
    bool Finished() const override { return ended_ && left_ == 0; }

private:
    z_stream z_;
    bool ready_ = false;
    bool ended_ = false;
    std::uint64_t left_;
};

class LzmaDecoder : public BlockDecoder {
public:
    explicit LzmaDecoder(std::uint64_t size) : left_(size) { LzmaDec_Construct(&dec_); }
    ~LzmaDecoder() override { LzmaDec_Free(&dec_, &gAlloc); }

    bool Init(const unsigned char props[kLzmaPropsSize]) {
        CLzmaProps parsed;
        if (LzmaProps_Decode(&parsed, props, kLzmaPropsSize) != SZ_OK) return false;
        if (parsed.dicSize > kMaxDictionarySize) return false;
        // A block never reaches back further than its own start: a dictionary of the block's size
        // decodes it just as well, and small blocks then cost little memory.
        unsigned char local[kLzmaPropsSize];
        std::memcpy(local, props, kLzmaPropsSize);
        std::uint64_t dict = parsed.dicSize;
        // Example: a 64 MiB dictionary on a 10000-byte block is cut to 10000, and a 100-byte block
        // gets the 4096 floor.
        if (left_ < dict) dict = left_ < 4096 ? 4096 : left_;
        // Bytes 1 to 4 of the properties hold the dictionary size little-endian, so the smaller
        // size is written back before allocation.
        for (int i = 0; i < 4; ++i) local[1 + i] = static_cast<unsigned char>(dict >> (8 * i));
        if (LzmaDec_Allocate(&dec_, local, kLzmaPropsSize, &gAlloc) != SZ_OK) return false;
        LzmaDec_Init(&dec_);
        return true;
    }

    Result Decode(const unsigned char* in, std::size_t inSize, bool inputEnds, std::size_t& inUsed, unsigned char* out,
                  std::size_t outSize, std::size_t& produced) override {
        inUsed = produced = 0;
        if (left_ == 0) {
            // Everything came out; the packed bytes must have ended with it.
            return inSize || !done_ ? Result::kError : Result::kOk;
        }
        SizeT outLen = outSize < left_ ? outSize : static_cast<SizeT>(left_);
        SizeT inLen = inSize;
        // LZMA_FINISH_END is used only when this call can take the block to its end, so the
        // decoder checks for a proper end there; otherwise it may stop anywhere.
        const ELzmaFinishMode mode = outLen == left_ ? LZMA_FINISH_END : LZMA_FINISH_ANY;
        ELzmaStatus status;
        const SRes res = LzmaDec_DecodeToBuf(&dec_, out, &outLen, in, &inLen, mode, &status);
        inUsed = inLen;
        produced = outLen;
        left_ -= outLen;
        if (res != SZ_OK) return Result::kError;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK && left_ != 0) return Result::kError;  // ended early
        if (left_ == 0) {
            // Without an end marker the SDK can only report that the stream may be finished, so
            // both statuses count as ended once the size is met.
            if (status != LZMA_STATUS_FINISHED_WITH_MARK && status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
                return Result::kError;
            if (inUsed != inSize || !inputEnds) return Result::kError;  // bytes trail the stream
            done_ = true;
            return Result::kOk;
        }
        if (inUsed == 0 && produced == 0 && (inSize > 0 || inputEnds)) return Result::kError;  // stuck or cut short
        return Result::kOk;
    }
    bool Finished() const override { return done_; }

private:
    CLzmaDec dec_;
    std::uint64_t left_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<BlockDecoder> MakeBlockDecoder(Method method, const unsigned char lzmaProps[kLzmaPropsSize],
                                               std::uint64_t unpackedSize) {
    // nothrow: short memory is a null decoder here also where the library is built without
    // exceptions.
    switch (method) {
        case Method::kStored:
            return std::unique_ptr<BlockDecoder>(new (std::nothrow) StoredDecoder(unpackedSize));
        case Method::kDeflate: {
            std::unique_ptr<DeflateDecoder> d(new (std::nothrow) DeflateDecoder(unpackedSize));
            if (!d || !d->Init()) return nullptr;
            return d;
        }
        case Method::kLzma: {
            std::unique_ptr<LzmaDecoder> d(new (std::nothrow) LzmaDecoder(unpackedSize));
            if (!d || !d->Init(lzmaProps)) return nullptr;
            return d;
        }
    }
    // Reached only for a method value outside the three handled cases.
    return nullptr;
}

}  // namespace archive
