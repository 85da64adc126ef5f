// Arbitrary bytes as a setup program's image: the scanner must stay inside the block, every
// record it accepts must be one that can only be written inside the staging folder, and the
// streaming form, fed the same bytes in pieces of sizes taken from the input, must report exactly
// what the whole-block functions find.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/payload_scan.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SingleByte(unsigned char) { return false; }

// Every event as text, content pieces joined.
class EventLog : public payload::RecordHandler {
public:
    void BeginRecord(const payload::FileTimes& t, const std::string& name) override {
        text += "B" + name + "/" + std::to_string(t.creation ^ t.lastAccess ^ t.lastWrite) + "|";
    }
    void RecordContent(const unsigned char* data, std::size_t size) override {
        Check(size > 0);
        text.append(reinterpret_cast<const char*>(data), size);
    }
    void EndRecord() override { text += "|E|"; }
    void SkipRecord(payload::RecordStatus why) override { text += "S" + std::to_string(static_cast<int>(why)) + "|"; }
    void MarkerPassed() override { text += "M|"; }
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned char* begin = data;
    const unsigned char* end = data + size;
    const std::string marker = payload::BuildMarker();
    const unsigned char* previousEnd = begin;
    EventLog expected;
    for (const payload::RecordSpan& span : payload::ListRecords(begin, end)) {
        // Spans follow one another, each right behind its marker.
        Check(span.header >= previousEnd + payload::kMarkerSize && span.header <= span.end && span.end <= end);
        Check(std::memcmp(span.header - payload::kMarkerSize, marker.data(), payload::kMarkerSize) == 0);
        Check(span.header < end);  // a marker with nothing behind it opens no record
        previousEnd = span.end;
        for (payload::LeadByteTest test : {payload::LeadByteTest(payload::IsCp936LeadByte), SingleByte}) {
            payload::RecordView view;
            if (payload::ParseRecord(span.header, span.end, view, test) != payload::RecordStatus::kOk) continue;
            Check(!view.name.empty() && view.name.find('\0') == std::string::npos);
            Check(view.name.size() <= payload::kMaxNameSize);
            Check(view.name.find('/') == std::string::npos && view.name.find(':') == std::string::npos);
            Check(view.name != "." && view.name != "..");
            Check(view.content == span.header + payload::kTimesSize + view.name.size() + 1);
            Check(view.contentEnd == span.end);
        }
        expected.MarkerPassed();
        payload::RecordView view;
        const payload::RecordStatus status = payload::ParseRecord(span.header, span.end, view);
        if (status != payload::RecordStatus::kOk) {
            expected.SkipRecord(status);
            continue;
        }
        expected.BeginRecord(view.times, view.name);
        if (view.content != view.contentEnd)
            expected.RecordContent(view.content, static_cast<std::size_t>(view.contentEnd - view.content));
        expected.EndRecord();
    }

    // Piece sizes from the input's own bytes (1 to 64), each piece copied into a buffer of its
    // own size so that the sanitizer sees any read beyond it.
    EventLog streamed;
    payload::RecordStream stream(streamed);
    std::size_t at = 0;
    std::size_t salt = size;
    while (at < size) {
        std::size_t piece = 1 + (data[(at + salt) % size] + salt) % 64;
        salt = salt * 31 + 7;
        if (piece > size - at) piece = size - at;
        std::vector<unsigned char> copy(data + at, data + at + piece);
        stream.Feed(copy.data(), copy.size());
        at += piece;
    }
    stream.Finish();
    Check(stream.Position() == size);
    Check(streamed.text == expected.text);
    return 0;
}
