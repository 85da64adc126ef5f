// Arbitrary bytes through the x86 branch-call filter: decoding what the encoder wrote must give
// the input back, and neither direction may depend on how the stream is cut into pieces (the
// archive reader hands the decoder whatever its buffers hold, carrying the unconverted tail).
//
// Input: a length byte n, then n bytes that give the piece sizes in turn (each 1..64, cycled),
// then the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format/archive_x86_filter.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Whole(const std::string& in, bool encode) {
    std::string out = in;
    const std::size_t done = archive::X86Filter(encode).Code(reinterpret_cast<unsigned char*>(&out[0]), out.size());
    Check(done <= out.size() && out.size() - done <= 4);
    return out;
}

std::string InPieces(const std::string& in, bool encode, const std::string& sizes) {
    archive::X86Filter filter(encode);
    std::string out, buffer;
    std::size_t next = 0;
    for (std::size_t at = 0; at < in.size();) {
        const std::size_t piece = sizes.empty() ? 1 : 1 + static_cast<unsigned char>(sizes[next++ % sizes.size()]) % 64;
        const std::size_t n = std::min(piece, in.size() - at);
        buffer.append(in, at, n);
        at += n;
        const std::size_t done = filter.Code(reinterpret_cast<unsigned char*>(&buffer[0]), buffer.size());
        Check(done <= buffer.size() && buffer.size() - done <= 4);
        out.append(buffer, 0, done);
        buffer.erase(0, done);
    }
    return out + buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    const std::string sizes(reinterpret_cast<const char*>(data + 1), n);
    const std::string stream(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

    const std::string encoded = Whole(stream, true);
    Check(InPieces(stream, true, sizes) == encoded);
    Check(InPieces(encoded, false, sizes) == stream);
    Check(Whole(encoded, false) == stream);
    // The decoder on bytes no encoder wrote is just as indifferent to the cuts.
    Check(InPieces(stream, false, sizes) == Whole(stream, false));
    return 0;
}
