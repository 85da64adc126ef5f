// The compression methods of the archive format, behind one small interface: whole-block
// compression for the writer, and a streaming block decoder with bounded buffers for the reader.
// LZMA comes from the LZMA SDK sources of the system (compiled at build time), deflate from zlib.
#pragma once

#include "format/archive_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace archive {

struct LzmaSettings {
    std::uint32_t dictionarySize = 32u << 20;
    int level = 9;
};

// The 5 LZMA property bytes every block of an archive shares.
bool LzmaProperties(const LzmaSettings& settings, unsigned char props[kLzmaPropsSize]);

// Compresses input as one block. False (with error) when the codec fails. progress, when given,
// hears now and then how many input bytes are done.
bool CompressBlock(Method method, const LzmaSettings& settings, const std::string& input, std::string& output,
                   std::string& error, const std::function<void(std::uint64_t)>& progress = nullptr);

// Decodes one block whose packed bytes are fed in pieces. Memory: the LZMA dictionary (at most
// the smaller of the archive's dictionary and the block's unpacked size) or deflate's window.
class BlockDecoder {
public:
    enum class Result { kOk, kError };
    virtual ~BlockDecoder() = default;
    // Decodes from in (inSize bytes; inUsed says how many were taken) into out (up to outSize
    // bytes; produced says how many). inputEnds tells that in holds the last packed bytes.
    // kError on corrupt or truncated data; a decoder that neither takes nor gives while input
    // remains also reports kError, so callers cannot loop for ever.
    virtual Result Decode(const unsigned char* in, std::size_t inSize, bool inputEnds, std::size_t& inUsed,
                          unsigned char* out, std::size_t outSize, std::size_t& produced) = 0;
    // True once exactly the block's unpacked size came out and the stream ended there.
    virtual bool Finished() const = 0;
};

// Null when the method's parameters are unusable (an LZMA dictionary beyond kMaxDictionarySize,
// bad property bytes) or memory is short.
std::unique_ptr<BlockDecoder> MakeBlockDecoder(Method method, const unsigned char lzmaProps[kLzmaPropsSize],
                                               std::uint64_t unpackedSize);

}  // namespace archive
