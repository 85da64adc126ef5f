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
    const auto rest = static_cast<std::size_t>(end - name);
    const void* zero = std::memchr(name, 0, rest < kMaxNameSize + 1 ? rest : kMaxNameSize + 1);
    if (!zero) return rest > kMaxNameSize ? RecordStatus::kNameTooLong : RecordStatus::kNameUnterminated;
    const auto* nameEnd = static_cast<const unsigned char*>(zero);
    out.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(nameEnd - name));
    if (!IsBareName(out.name, isLeadByte)) return RecordStatus::kNameNotBare;

    out.content = nameEnd + 1;
    out.contentEnd = end;
    return RecordStatus::kOk;
}

namespace {

// The stream keeps no bytes of a partial match, only how many marker bytes matched: after a
// mismatch, a marker can start again no earlier than at the mismatching byte only because the
// marker's first byte occurs nowhere else in it.
constexpr bool FirstMarkerByteIsUnique() {
    for (std::size_t i = 0; i + 1 < kMarkerSize; ++i) {
        if (kMarkerSource[i] == kMarkerSource[kMarkerSize - 1]) return false;
    }
    return true;
}
static_assert(FirstMarkerByteIsUnique(), "the streaming scan needs a marker whose first byte does not recur");

}  // namespace

RecordStream::RecordStream(RecordHandler& handler, LeadByteTest isLeadByte)
    : handler_(handler), isLeadByte_(isLeadByte), marker_(BuildMarker()) {
    name_.reserve(kMaxNameSize + 1);
}

void RecordStream::Feed(const unsigned char* data, std::size_t size) {
    position_ += size;
    const auto* marker = reinterpret_cast<const unsigned char*>(marker_.data());
    std::size_t pos = 0;
    if (matched_ > 0) {
        // A marker begun in an earlier piece: go on matching it here.
        while (matched_ < kMarkerSize && pos < size && data[pos] == marker[matched_]) {
            ++matched_;
            ++pos;
        }
        if (pos == size) return;  // still open, or whole with no byte behind it yet
        if (matched_ == kMarkerSize) {
            matched_ = 0;
            OnMarker();
        } else {
            // Those bytes were content after all; the mismatching byte is looked at afresh below.
            const std::size_t held = matched_;
            matched_ = 0;
            Take(marker, held);
        }
    }
    std::size_t run = pos;  // first byte not yet handed on
    while (pos < size) {
        const void* hit = std::memchr(data + pos, marker[0], size - pos);
        if (!hit) break;
        const auto candidate = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
        const std::size_t available = size - candidate < kMarkerSize ? size - candidate : kMarkerSize;
        if (std::memcmp(data + candidate, marker, available) != 0) {
            pos = candidate + 1;
            continue;
        }
        Take(data + run, candidate - run);
        if (candidate + kMarkerSize >= size) {
            // The piece ends inside the marker, or right behind it: a marker counts only with a
            // byte behind it, so the next piece (or Finish) decides.
            matched_ = available;
            return;
        }
        OnMarker();
        pos = run = candidate + kMarkerSize;
    }
    Take(data + run, size - run);
}

void RecordStream::Finish() {
    if (matched_ > 0) {
        const std::size_t held = matched_;
        matched_ = 0;
        Take(reinterpret_cast<const unsigned char*>(marker_.data()), held);
    }
    EndCurrent();
    state_ = State::kImage;
}

void RecordStream::OnMarker() {
    EndCurrent();
    handler_.MarkerPassed();
    state_ = State::kHeader;
    timesHave_ = 0;
    name_.clear();
}

void RecordStream::EndCurrent() {
    if (state_ == State::kHeader) {
        handler_.SkipRecord(timesHave_ < kTimesSize ? RecordStatus::kShorterThanHeader : RecordStatus::kNameUnterminated);
    } else if (state_ == State::kContent) {
        handler_.EndRecord();
    }
}

void RecordStream::Take(const unsigned char* data, std::size_t size) {
    if (state_ == State::kHeader) TakeHeader(data, size);
    if (size > 0 && state_ == State::kContent) handler_.RecordContent(data, size);
}

void RecordStream::TakeHeader(const unsigned char*& data, std::size_t& size) {
    if (timesHave_ < kTimesSize) {
        const std::size_t take = size < kTimesSize - timesHave_ ? size : kTimesSize - timesHave_;
        std::memcpy(times_ + timesHave_, data, take);
        timesHave_ += take;
        data += take;
        size -= take;
        if (timesHave_ < kTimesSize) return;
    }
    const std::size_t room = kMaxNameSize + 1 - name_.size();
    const std::size_t look = size < room ? size : room;
    const void* zero = std::memchr(data, 0, look);
    const std::size_t nameBytes = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data) : look;
    name_.append(reinterpret_cast<const char*>(data), nameBytes);
    const std::size_t used = zero ? nameBytes + 1 : nameBytes;
    data += used;
    size -= used;
    if (!zero) {
        if (name_.size() > kMaxNameSize) {
            handler_.SkipRecord(RecordStatus::kNameTooLong);
            state_ = State::kSkip;
        }
        return;
    }
    if (!IsBareName(name_, isLeadByte_)) {
        handler_.SkipRecord(RecordStatus::kNameNotBare);
        state_ = State::kSkip;
        return;
    }
    FileTimes times;
    times.creation = GetU64(times_);
    times.lastAccess = GetU64(times_ + 8);
    times.lastWrite = GetU64(times_ + 16);
    state_ = State::kContent;
    handler_.BeginRecord(times, name_);
}

}  // namespace payload
