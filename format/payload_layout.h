// Layout of the package appended behind the setup program's image.
//
//   [ setup.exe image ][ record ][ record ] ... [ record: package description ]
//
//   record:  offset  size   content
//            0       38     marker "}AAC0846153DB-2518-e414-E395-67006A85{"
//            38      8      creation time     (FILETIME, little-endian)
//            46      8      last-access time  (FILETIME, little-endian)
//            54      8      last-write time   (FILETIME, little-endian)
//            62      n + 1  bare file name in code page 936, then one zero byte
//            63 + n  rest   content, up to the next marker or the end of the file
//
// No header, count or index: a record's size follows from where the next marker starts.
// The marker is never stored forward in any program: it is the GUID text below reversed,
// built at run time, so neither the stub's image nor any record content may hold it.
// Shared by the packer (writer) and the setup program (reader); no platform headers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace payload {

// The forward GUID text; the marker is this text in reverse order.
inline constexpr char kMarkerSource[] = "{58A60076-593E-414e-8152-BD3516480CAA}";
inline constexpr std::size_t kMarkerSize = sizeof(kMarkerSource) - 1;  // 38
inline constexpr std::size_t kTimesSize = 24;                           // three FILETIMEs
inline constexpr std::size_t kNameOffset = kMarkerSize + kTimesSize;    // 62

// Name suffix of an archive record (compared without regard to letter case).
inline constexpr char kArchiveSuffix[] = "_ZIP";
// The unpacking module travelling in the package.
inline constexpr char kUnpackerName[] = "ZURIZU.dll";
inline constexpr char kUnpackerExport[] = "UnzipAndDencrypt";
// Description files the archives deliver into the staging folder.
inline constexpr char kEnemiesFileName[] = "_ZAVO_ENEMIES_FILE.ini";
inline constexpr char kPackFileName[] = "_ZAVO_PACK_FILE.ini";
// Most products a pack file is read for: a larger count is taken for damage (each item costs the
// setup four profile reads, about a millisecond each).
inline constexpr long kMaxPackItems = 256;

inline std::string BuildMarker() {
    const std::string forward(kMarkerSource, kMarkerSize);
    return std::string(forward.rbegin(), forward.rend());
}

struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t lastAccess = 0;
    std::uint64_t lastWrite = 0;
};

inline void PutU64(unsigned char* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline std::uint64_t GetU64(const unsigned char* in) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

}  // namespace payload
