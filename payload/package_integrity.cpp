/*
 * Checks the package appended to a file before anything is extracted. It finds the first marker
 * with overlapping window reads and decodes the check block just before it. It then CRCs
 * check.size bytes from the marker on and compares the result with the block. When no marker
 * exists, it searches the file's tail for a check block, to catch a download cut inside the first
 * marker. A file that cannot be opened or carries no block is reported Unchecked.
 */
#include "payload/package_integrity.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "format/archive_format.h"
#include "format/package_check.h"
#include "format/payload_layout.h"
#include "framework/handles.h"

namespace {

// 1 MiB, the read size of both the marker search and the CRC pass.
constexpr DWORD kWindow = 1u << 20;

// Seeks to an absolute offset, then reads. got can be smaller than size near the end of the file.
bool ReadAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD size, DWORD& got) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr);
}

// Offset of the first marker, or false when the file holds none.
bool FindFirstMarker(HANDLE file, std::uint64_t fileSize, std::uint64_t& found) {
    const std::string marker = payload::BuildMarker();
    // The window is one marker longer than kWindow, so a full read can hold a marker that starts
    // near its end.
    std::vector<char> window(kWindow + marker.size());
    std::uint64_t offset = 0;
    while (offset < fileSize) {
        DWORD got = 0;
        if (!ReadAt(file, offset, window.data(), static_cast<DWORD>(window.size()), got) || got == 0) return false;
        const auto end = window.begin() + got;
        const auto hit = std::search(window.begin(), end, marker.begin(), marker.end());
        if (hit != end) {
            found = offset + static_cast<std::uint64_t>(hit - window.begin());
            return true;
        }
        // The next window starts where a marker cut by this one's end would begin.
        if (got < marker.size()) return false;
        // With, say, an 8-byte marker and 1048584 bytes read, the next offset moves on by 1048577,
        // so the last 7 bytes are read again.
        offset += got - (marker.size() - 1);
    }
    return false;
}

}  // namespace

PackageIntegrity CheckPackageIntegrity(const std::string& imagePath, std::uint64_t& packageEnd) {
    packageEnd = 0;
    UniqueKernelHandle file(CreateFileA(imagePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size)) return PackageIntegrity::Unchecked;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
    // After sizing, every result except Whole leaves packageEnd at the file's size.
    packageEnd = fileSize;

    std::uint64_t first = 0;
    unsigned char block[payload::kCheckBlockSize];
    DWORD got = 0;
    payload::PackageCheck check;
    if (!FindFirstMarker(file.Get(), fileSize, first)) {
        // No record at all: a download cut within the first marker still ends in the block.
        const std::uint64_t tail = std::min<std::uint64_t>(fileSize, payload::kCheckBlockSize + payload::kMarkerSize);
        unsigned char end[payload::kCheckBlockSize + payload::kMarkerSize];
        if (!ReadAt(file.Get(), fileSize - tail, end, static_cast<DWORD>(tail), got) || got != tail)
            return PackageIntegrity::Unchecked;
        // The cut position is unknown, so every offset in the tail is tried. Any decodable block
        // means a checked package was meant to be there.
        for (std::uint64_t at = 0; at + payload::kCheckBlockSize <= tail; ++at)
            if (payload::DecodeCheckBlock(end + at, check)) return PackageIntegrity::Damaged;
        return PackageIntegrity::Unchecked;
    }
    // A marker this close to the start has no room for a check block before it.
    if (first < payload::kCheckBlockSize) return PackageIntegrity::Unchecked;
    if (!ReadAt(file.Get(), first - payload::kCheckBlockSize, block, sizeof block, got) || got != sizeof block)
        return PackageIntegrity::Unchecked;
    if (!payload::DecodeCheckBlock(block, check))
        return payload::HasCheckMagic(block) ? PackageIntegrity::Damaged : PackageIntegrity::Unchecked;

    // check.size counts from the first marker. It is compared with the bytes left before any read
    // is made.
    if (check.size > fileSize - first) return PackageIntegrity::Damaged;  // cut short
    std::vector<unsigned char> window(kWindow);
    std::uint32_t crc = 0;
    // The CRC starts at 0 and is carried across windows. A short read inside the counted range
    // means the package is Damaged.
    for (std::uint64_t done = 0; done < check.size;) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(kWindow, check.size - done));
        if (!ReadAt(file.Get(), first + done, window.data(), want, got) || got != want) return PackageIntegrity::Damaged;
        crc = archive::Crc32(crc, window.data(), got);
        done += got;
    }
    if (crc != check.crc) return PackageIntegrity::Damaged;
    // Bytes behind the counted range, such as a signature, are left out of the package.
    packageEnd = first + check.size;
    return PackageIntegrity::Whole;
}
