// Arbitrary bytes as a setup program's image: the scanner must stay inside the block, and every
// record it accepts must be one that can only be written inside the staging folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/payload_scan.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SingleByte(unsigned char) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned char* begin = data;
    const unsigned char* end = data + size;
    const std::string marker = payload::BuildMarker();
    const unsigned char* previousEnd = begin;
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
            Check(view.name.find('/') == std::string::npos && view.name.find(':') == std::string::npos);
            Check(view.name != "." && view.name != "..");
            Check(view.content == span.header + payload::kTimesSize + view.name.size() + 1);
            Check(view.contentEnd == span.end);
        }
    }
    return 0;
}
