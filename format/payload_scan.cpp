#include "format/payload_scan.h"

#include <cstring>

namespace payload {

MarkerScanner::MarkerScanner(const unsigned char* begin, const unsigned char* end)
    : marker_(BuildMarker()), cursor_(begin), end_(end) {}

const unsigned char* MarkerScanner::Next() {
    const auto first = static_cast<unsigned char>(marker_[0]);
    // A marker counts only with at least one byte behind it, so the last possible start is
    // end - (kMarkerSize + 1). memchr finds every candidate start; a candidate that fails the
    // comparison is left by one byte only, so no start position is ever skipped.
    while (cursor_ < end_ && static_cast<std::size_t>(end_ - cursor_) > kMarkerSize) {
        const std::size_t window = static_cast<std::size_t>(end_ - cursor_) - kMarkerSize;
        const void* hit = std::memchr(cursor_, first, window);
        if (!hit) break;
        const auto* candidate = static_cast<const unsigned char*>(hit);
        if (std::memcmp(candidate, marker_.data(), kMarkerSize) == 0) {
            cursor_ = candidate + kMarkerSize;
            return candidate;
        }
        cursor_ = candidate + 1;
    }
    cursor_ = end_;
    return nullptr;
}

std::vector<RecordSpan> ListRecords(const unsigned char* begin, const unsigned char* end) {
    std::vector<RecordSpan> records;
    MarkerScanner scanner(begin, end);
    while (const unsigned char* marker = scanner.Next()) {
        if (!records.empty()) records.back().end = marker;
        records.push_back({marker + kMarkerSize, end});
    }
    return records;
}

bool IsCp936LeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The platform opens a device for these base names whatever extension follows.
bool IsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = UpperAscii(c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        base[3] >= '1' && base[3] <= '9') {
        return true;
    }
    return false;
}

}  // namespace

bool IsBareName(const std::string& name, LeadByteTest isLeadByte) {
    if (name.empty() || name == "." || name == "..") return false;
    std::size_t i = 0;
    char lastSingle = 0;  // last single-byte character, or 0 when the name ends in a double-byte one
    while (i < name.size()) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (isLeadByte(byte)) {
            if (i + 1 >= name.size()) return false;  // lead byte without its trail byte
            const auto trail = static_cast<unsigned char>(name[i + 1]);
            if (trail < 0x40) return false;  // no code page takes this as a trail byte
            lastSingle = 0;
            i += 2;
            continue;
        }
        if (byte < 0x20 || std::strchr("\\/:*?\"<>|", static_cast<char>(byte)) != nullptr) return false;
        lastSingle = static_cast<char>(byte);
        ++i;
    }
    if (lastSingle == '.' || lastSingle == ' ') return false;
    return !IsDeviceName(name);
}

RecordStatus ParseRecord(const unsigned char* header, const unsigned char* end, RecordView& out,
                         LeadByteTest isLeadByte) {
    out = RecordView();
    if (header == nullptr || end < header || static_cast<std::size_t>(end - header) < kTimesSize) {
        return RecordStatus::kShorterThanHeader;
    }
    out.times.creation = GetU64(header);
    out.times.lastAccess = GetU64(header + 8);
    out.times.lastWrite = GetU64(header + 16);

    const unsigned char* name = header + kTimesSize;
    const void* zero = std::memchr(name, 0, static_cast<std::size_t>(end - name));
    if (!zero) return RecordStatus::kNameUnterminated;
    const auto* nameEnd = static_cast<const unsigned char*>(zero);
    out.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(nameEnd - name));
    if (!IsBareName(out.name, isLeadByte)) return RecordStatus::kNameNotBare;

    out.content = nameEnd + 1;
    out.contentEnd = end;
    return RecordStatus::kOk;
}

}  // namespace payload
