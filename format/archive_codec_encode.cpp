// The compressing half of the archive codecs: only the packer needs it, so it lives apart from
// the decoders that the unpacking module links.
#include "format/archive_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "LzmaEnc.h"
}

namespace archive {

namespace {

// Answers a zero-size request with null itself rather than passing zero to malloc. The SDK gets
// this one malloc/free pair for all of the encoder's allocations.
void* SzAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SzFree(void*, void* address) { std::free(address); }
ISzAlloc gAlloc = {SzAlloc, SzFree};

// 64 KiB working buffer for the deflate and store loops.
constexpr std::size_t kChunk = 1 << 16;

// The SDK's stream interfaces over ours. Each starts with the SDK's function table, so a pointer
// to it is the pointer the SDK hands back.
struct InRelay {
    // vt must stay the first member: the SDK passes the callbacks a pointer to it, and the
    // callback casts that pointer back to the whole relay.
    ISeqInStream vt;
    EncodeInput* input;
};
struct OutRelay {
    ISeqOutStream vt;
    EncodeOutput* output;
    // Set by the first failed write and kept, so later writes are refused as well. It is checked
    // after encoding as well as the result code.
    bool failed;
};

// On entry *size is the room in buffer; it becomes the count actually read, and 0 tells the
// encoder the input has ended.
SRes RelayRead(void* p, void* buffer, size_t* size) {
    auto* relay = static_cast<InRelay*>(p);
    std::size_t got = 0;
    if (!relay->input->Read(static_cast<unsigned char*>(buffer), *size, got)) return SZ_ERROR_READ;
    *size = got;
    return SZ_OK;
}

size_t RelayWrite(void* p, const void* data, size_t size) {
    auto* relay = static_cast<OutRelay*>(p);
    // Returning fewer bytes than were offered, here 0, is how the SDK's write callback reports
    // failure.
    if (relay->failed || !relay->output->Write(static_cast<const unsigned char*>(data), size)) {
        relay->failed = true;
        return 0;
    }
    return size;
}

// Encodes all of input as raw LZMA with no end mark and writes the property bytes to props. A
// decoder must therefore be told the unpacked size to know where the stream stops.
bool LzmaEncodeStream(const LzmaSettings& s, std::uint64_t sizeHint, EncodeInput& input, EncodeOutput& output,
                      unsigned char props[kLzmaPropsSize], std::string& error) {
    CLzmaEncProps p;
    LzmaEncProps_Init(&p);
    p.level = s.level;
    p.dictSize = s.dictionarySize;
    // Lets the encoder size itself for the input; clamped because the field is 32-bit, e.g. a 5
    // GiB hint becomes 0xFFFFFFFF.
    p.reduceSize = sizeHint > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(sizeHint);
    // The byte packs (pb * 5 + lp) * 9 + lc: e.g. 93 gives lc 93 % 9 = 3, lp 10 % 5 = 0, pb 93 /
    // 45 = 2.
    p.lc = s.lcLpPb % 9;
    p.lp = s.lcLpPb / 9 % 5;
    p.pb = s.lcLpPb / 45;
    p.fb = s.fastBytes;
    p.writeEndMark = 0;
    p.numThreads = 1;  // blocks are compressed in parallel instead
    LzmaEncProps_Normalize(&p);
    CLzmaEncHandle enc = LzmaEnc_Create(&gAlloc);
    if (!enc) {
        error = "out of memory for the LZMA encoder";
        return false;
    }
    InRelay in = {{RelayRead}, &input};
    OutRelay out = {{RelayWrite}, &output, false};
    // In: room in props; out: bytes written there.
    SizeT propsSize = kLzmaPropsSize;
    SRes res = LzmaEnc_SetProps(enc, &p);
    if (res == SZ_OK) res = LzmaEnc_WriteProperties(enc, props, &propsSize);
    if (res == SZ_OK) res = LzmaEnc_Encode(enc, &out.vt, &in.vt, nullptr, &gAlloc, &gAlloc);
    // The encoder is destroyed before the result is looked at, on success and failure alike.
    LzmaEnc_Destroy(enc, &gAlloc, &gAlloc);
    if (res == SZ_OK && !out.failed) return true;
    // A write failure can come back from the encoder as another code, so out.failed is tested as
    // well.
    if (res == SZ_ERROR_MEM) error = "out of memory for the LZMA encoder";
    else if (res == SZ_ERROR_READ) error = "reading the input failed";
    else if (out.failed || res == SZ_ERROR_WRITE) error = "writing the output failed";
    else error = "LZMA compression failed (code " + std::to_string(res) + ")";
    return false;
}

// windowBits -15 gives raw deflate with no zlib header or trailer, as the format asks; level 9 and
// memLevel 9.
bool DeflateEncodeStream(EncodeInput& input, EncodeOutput& output, std::string& error) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflate initialisation failed";
        return false;
    }
    std::vector<unsigned char> in(kChunk), out(kChunk);
    bool ok = true;
    int rc = Z_OK;
    for (bool last = false; ok && !last;) {
        std::size_t got = 0;
        if (!input.Read(in.data(), in.size(), got)) {
            error = "reading the input failed";
            ok = false;
            break;
        }
        // A zero-byte read marks the end: that round feeds no input and asks deflate to finish and
        // flush.
        last = got == 0;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        // Drains while deflate filled the whole output buffer, since more may be pending, and when
        // finishing until it returns Z_STREAM_END.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t n = out.size() - z.avail_out;
            if (n && !output.Write(out.data(), n)) {
                error = "writing the output failed";
                ok = false;
                // The break leaves only the inner loop; ok = false ends the outer one.
                break;
            }
        } while (z.avail_out == 0 || (last && rc == Z_OK));
    }
    deflateEnd(&z);
    // Only a final deflate call that returned Z_STREAM_END means the stream was completed.
    if (ok && rc != Z_STREAM_END) {
        error = "deflate compression failed";
        ok = false;
    }
    return ok;
}

// Copies input to output unchanged, a chunk at a time, until a read returns no bytes.
bool StoreStream(EncodeInput& input, EncodeOutput& output, std::string& error) {
    std::vector<unsigned char> buffer(kChunk);
    for (;;) {
        std::size_t got = 0;
        if (!input.Read(buffer.data(), buffer.size(), got)) {
            error = "reading the input failed";
            return false;
        }
        if (got == 0) return true;
        if (!output.Write(buffer.data(), got)) {
            error = "writing the output failed";
            return false;
        }
    }
}

// Reads from a referenced string, which must outlive it, handing out the bytes in order and then
// zero-byte reads.
class StringInput : public EncodeInput {
public:
    explicit StringInput(const std::string& s) : s_(s) {}
    bool Read(unsigned char* buffer, std::size_t size, std::size_t& got) override {
        // got = min(bytes left, size): with a 100-byte string, at_ 90 and size 64, got is 10; the
        // next call gets 0.
        got = s_.size() - at_ < size ? s_.size() - at_ : size;
        std::memcpy(buffer, s_.data() + at_, got);
        at_ += got;
        return true;
    }

private:
    const std::string& s_;
    std::size_t at_ = 0;
};

class StringOutput : public EncodeOutput {
public:
    explicit StringOutput(std::string& s) : s_(s) {}
    bool Write(const unsigned char* data, std::size_t size) override {
        s_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }

private:
    std::string& s_;
};

}  // namespace

// Zeroed first so stored and deflate leave the all-zero properties the format requires of them.
bool EncodeStream(Method method, const LzmaSettings& settings, std::uint64_t sizeHint, EncodeInput& input,
                  EncodeOutput& output, unsigned char props[kLzmaPropsSize], std::string& error) {
    std::memset(props, 0, kLzmaPropsSize);
    switch (method) {
        case Method::kStored:
            return StoreStream(input, output, error);
        case Method::kDeflate:
            return DeflateEncodeStream(input, output, error);
        case Method::kLzma:
            return LzmaEncodeStream(settings, sizeHint, input, output, props, error);
    }
    // Reached only for a value outside the three enumerators.
    error = "unknown method";
    return false;
}

bool EncodeString(Method method, const LzmaSettings& settings, const std::string& input, std::string& output,
                  unsigned char props[kLzmaPropsSize], std::string& error) {
    output.clear();
    StringInput in(input);
    StringOutput out(output);
    // The whole input is known, so its size is passed as the exact size hint.
    return EncodeStream(method, settings, input.size(), in, out, props, error);
}

}  // namespace archive
