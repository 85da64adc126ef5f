// The compression methods of the archive format, behind one small interface: stream encoders for
// the writer, and a streaming decoder with bounded buffers for the reader.
// LZMA comes from the LZMA SDK sources of the system (compiled at build time), deflate from zlib.
#pragma once

#include "format/archive_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace archive {

// How the packer runs the LZMA encoder for one stream.
struct LzmaSettings {
    unsigned char lcLpPb = (2 * 5 + 0) * 9 + 3;  // (pb * 5 + lp) * 9 + lc: lc3 lp0 pb2
    std::uint32_t dictionarySize = 64u << 20;    // at most what the stream needs is used
    int level = 9;
    int fastBytes = 128;  // match length at which the encoder stops looking for a longer one
};

// The packer's side of a stream: input is pulled, output pushed, so no stream is ever held whole.
class EncodeInput {
public:
    virtual ~EncodeInput() = default;
    // Fills up to size bytes; got is 0 at the end. False stops the encoder (the reason is the
    // implementation's to keep).
    virtual bool Read(unsigned char* buffer, std::size_t size, std::size_t& got) = 0;
};
class EncodeOutput {
public:
    virtual ~EncodeOutput() = default;
    virtual bool Write(const unsigned char* data, std::size_t size) = 0;
};

// Compresses everything input gives into output as one stream of method. sizeHint, the bytes
// expected, sizes the LZMA dictionary down for small streams (and with it the encoder's memory,
// about 11 times the dictionary); props receives the LZMA properties the stream needs (zeros for
// the other methods). False with error when input or output fail or the encoder does.
bool EncodeStream(Method method, const LzmaSettings& settings, std::uint64_t sizeHint, EncodeInput& input,
                  EncodeOutput& output, unsigned char props[kLzmaPropsSize], std::string& error);

// The same for a stream held in memory.
bool EncodeString(Method method, const LzmaSettings& settings, const std::string& input, std::string& output,
                  unsigned char props[kLzmaPropsSize], std::string& error);

// Decodes one stream of a block (or the directory) whose packed bytes are fed in pieces. Memory:
// the LZMA dictionary (at most the smaller of the one its properties name and the stream's
// unpacked size) or deflate's window.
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
    // True once exactly the stream's unpacked size came out and the stream ended there.
    virtual bool Finished() const = 0;
};

// Null when the method's parameters are unusable (an LZMA dictionary beyond kMaxDictionarySize,
// bad property bytes) or memory is short.
std::unique_ptr<BlockDecoder> MakeBlockDecoder(Method method, const unsigned char lzmaProps[kLzmaPropsSize],
                                               std::uint64_t unpackedSize);

}  // namespace archive
