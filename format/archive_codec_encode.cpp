// The compressing half of the archive codecs: only the packer needs it, so it lives apart from
// the decoders that the unpacking module links.
#include "format/archive_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaEnc.h"
}

namespace archive {

namespace {

void* SzAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SzFree(void*, void* address) { std::free(address); }
ISzAlloc gAlloc = {SzAlloc, SzFree};

void FillEncoderProps(const LzmaSettings& s, CLzmaEncProps& props) {
    LzmaEncProps_Init(&props);
    props.level = s.level;
    props.dictSize = s.dictionarySize;
    props.writeEndMark = 0;
    props.numThreads = 1;  // blocks are compressed in parallel instead
    LzmaEncProps_Normalize(&props);
}

struct ProgressRelay {
    ICompressProgress vt;
    const std::function<void(std::uint64_t)>* fn;
};

SRes RelayProgress(void* p, UInt64 inSize, UInt64) {
    const auto* relay = static_cast<const ProgressRelay*>(p);
    (*relay->fn)(inSize);
    return SZ_OK;
}

bool LzmaCompress(const LzmaSettings& s, const std::string& input, std::string& output, std::string& error,
                  const std::function<void(std::uint64_t)>& progress) {
    ProgressRelay relay = {{RelayProgress}, &progress};
    CLzmaEncProps props;
    FillEncoderProps(s, props);
    CLzmaEncHandle enc = LzmaEnc_Create(&gAlloc);
    if (!enc) {
        error = "out of memory for the LZMA encoder";
        return false;
    }
    SRes res = LzmaEnc_SetProps(enc, &props);
    // Worst case: incompressible data grows by a little; leave room for it.
    SizeT capacity = input.size() + input.size() / 64 + 1024;
    output.assign(capacity, '\0');
    if (res == SZ_OK)
        res = LzmaEnc_MemEncode(enc, reinterpret_cast<Byte*>(output.data()), &capacity,
                                reinterpret_cast<const Byte*>(input.data()), input.size(), 0,
                                progress ? &relay.vt : nullptr, &gAlloc, &gAlloc);
    LzmaEnc_Destroy(enc, &gAlloc, &gAlloc);
    if (res != SZ_OK) {
        error = "LZMA compression failed (code " + std::to_string(res) + ")";
        output.clear();
        return false;
    }
    output.resize(capacity);
    return true;
}

bool DeflateCompress(const std::string& input, std::string& output, std::string& error) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflate initialisation failed";
        return false;
    }
    output.clear();
    const auto* in = reinterpret_cast<const Bytef*>(input.data());
    std::size_t left = input.size();
    char buffer[1 << 16];
    int rc = Z_OK;
    do {
        const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = chunk;
        const int flush = chunk == left ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            output.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc == Z_OK));
        in += chunk;
        left -= chunk;
    } while (left > 0);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        error = "deflate compression failed";
        return false;
    }
    return true;
}

}  // namespace

bool LzmaProperties(const LzmaSettings& settings, unsigned char props[kLzmaPropsSize]) {
    CLzmaEncProps p;
    FillEncoderProps(settings, p);
    CLzmaEncHandle enc = LzmaEnc_Create(&gAlloc);
    if (!enc) return false;
    SizeT size = kLzmaPropsSize;
    const bool ok = LzmaEnc_SetProps(enc, &p) == SZ_OK && LzmaEnc_WriteProperties(enc, props, &size) == SZ_OK &&
                    size == kLzmaPropsSize;
    LzmaEnc_Destroy(enc, &gAlloc, &gAlloc);
    return ok;
}

bool CompressBlock(Method method, const LzmaSettings& settings, const std::string& input, std::string& output,
                   std::string& error, const std::function<void(std::uint64_t)>& progress) {
    switch (method) {
        case Method::kStored:
            output = input;
            return true;
        case Method::kDeflate:
            return DeflateCompress(input, output, error);
        case Method::kLzma:
            return LzmaCompress(settings, input, output, error, progress);
    }
    error = "unknown method";
    return false;
}

}  // namespace archive
