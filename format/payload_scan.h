// Finding and taking apart the records of a payload (layout: payload_layout.h). Portable: the
// setup program reads its own file with it, the host tests and the fuzzer feed it arbitrary
// bytes. No platform headers.
//
// Two forms that give the same records: the whole-block functions below (MarkerScanner,
// ListRecords, ParseRecord) for data that is in memory anyway, and RecordStream, which takes the
// data in pieces of any size and keeps only a record header at a time, so a file of any size is
// read in bounded memory.
//
// Nothing here reads at or past the end of what it is given, and a record whose header or name
// runs into the next marker (or the end of the data) is reported as damaged, never read further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/payload_layout.h"

namespace payload {

// Finds the record markers of one block, left to right, without overlap.
//
// The search restarts at every byte rather than skipping a partial match, because content may
// end with a prefix of the marker (a lone "}" for instance) right before a real one. A marker
// flush with the end of the data is ignored: nothing behind it could form a record, so those
// bytes remain part of the preceding record's content.
class MarkerScanner {
public:
    MarkerScanner(const unsigned char* begin, const unsigned char* end);

    // First byte of the next marker at or after the cursor, or nullptr when there is none. The
    // cursor moves behind the marker found (the first byte of its record's header).
    const unsigned char* Next();

private:
    std::string marker_;  // built by reversing kMarkerSource; the image never holds it forward
    const unsigned char* cursor_;
    const unsigned char* end_;
};

// One record's extent: `header` is the byte right after its marker, `end` the first byte of the
// next marker or the end of the data.
struct RecordSpan {
    const unsigned char* header = nullptr;
    const unsigned char* end = nullptr;
};

// Every record of the block, in payload order. The bytes before the first marker (the program
// image) belong to none.
std::vector<RecordSpan> ListRecords(const unsigned char* begin, const unsigned char* end);

// Whether a byte opens a double-byte character in the code page the names are written in.
using LeadByteTest = bool (*)(unsigned char);
// Code page 936: lead bytes are 0x81..0xFE. The packer writes names in this code page; the setup
// program passes the platform's own test for the system code page instead.
bool IsCp936LeadByte(unsigned char byte);

// True when `name` can only ever name a file directly inside the folder it is joined to:
// not empty, not "." or "..", no "\" "/" ":" (folders, drives, alternate streams), none of the
// characters the platform refuses in names (* ? " < > | and control bytes), no trailing "." or
// blank (the platform drops them silently, so the file would land under another name), not a
// device name (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, CONIN$, CONOUT$, also with an
// extension: writing "NUL.txt" or "COM1" reaches a device, not the folder), and no double-byte
// character cut short at the end. Byte 0x5C inside a double-byte character does not count as "\".
bool IsBareName(const std::string& name, LeadByteTest isLeadByte = IsCp936LeadByte);

// The longest record name taken. Even below the shortest folder there is ("C:\"), a longer name
// could not make a path within the platform's 259 bytes; the limit also bounds what the streaming
// form has to hold of a header.
inline constexpr std::size_t kMaxNameSize = 256;

enum class RecordStatus {
    kOk,
    kShorterThanHeader,  // fewer than 24 bytes of times before the record's end
    kNameUnterminated,   // no zero byte between the times and the record's end
    kNameTooLong,        // no zero byte within the first kMaxNameSize + 1 bytes of the name
    kNameNotBare,        // see IsBareName
};

// A parsed record. `content` .. `contentEnd` lies inside the span that was parsed.
struct RecordView {
    FileTimes times;
    std::string name;
    const unsigned char* content = nullptr;
    const unsigned char* contentEnd = nullptr;
};

// Takes the record that starts at `header` (right after its marker) and ends before `end` apart.
// On any status but kOk `out` holds whatever was parsed so far and must not be used to write.
RecordStatus ParseRecord(const unsigned char* header, const unsigned char* end, RecordView& out,
                         LeadByteTest isLeadByte = IsCp936LeadByte);

// What RecordStream finds, in the order of the data. For every marker: first the end of the
// record before it (EndRecord, or SkipRecord, or nothing before the first marker), then
// MarkerPassed. A record that parses is announced by BeginRecord as soon as its name is complete;
// its content follows in pieces.
class RecordHandler {
public:
    virtual ~RecordHandler() = default;
    // Times and a bare name were read: the record's content follows.
    virtual void BeginRecord(const FileTimes& times, const std::string& name) = 0;
    // The next piece of the begun record's content, never empty. The bytes are the caller's
    // (valid during the call only).
    virtual void RecordContent(const unsigned char* data, std::size_t size) = 0;
    // The begun record ended: at the next marker or at the end of the data.
    virtual void EndRecord() = 0;
    // A record that cannot be taken (why: any status but kOk); none of its bytes are handed on.
    virtual void SkipRecord(RecordStatus why) { (void)why; }
    // A marker was passed (also the first one, which closes no record).
    virtual void MarkerPassed() {}
};

// The streaming form. Feed the data in order, in pieces of any size (one byte each will do), then
// call Finish once. A marker split between two pieces is found; up to one marker's worth of bytes
// is held back until the next piece shows whether they open a record. The events are exactly
// those that ListRecords and ParseRecord give for the whole data at once.
class RecordStream {
public:
    explicit RecordStream(RecordHandler& handler, LeadByteTest isLeadByte = IsCp936LeadByte);
    void Feed(const unsigned char* data, std::size_t size);
    // The end of the data: bytes held back are the last record's, and that record ends.
    void Finish();
    // Bytes fed so far.
    std::uint64_t Position() const { return position_; }

private:
    enum class State { kImage, kHeader, kContent, kSkip };
    void Take(const unsigned char* data, std::size_t size);
    void TakeHeader(const unsigned char*& data, std::size_t& size);
    void EndCurrent();
    void OnMarker();

    RecordHandler& handler_;
    LeadByteTest isLeadByte_;
    std::string marker_;
    std::size_t matched_ = 0;  // the last bytes fed are the marker's first matched_ bytes
    State state_ = State::kImage;
    unsigned char times_[kTimesSize] = {};
    std::size_t timesHave_ = 0;
    std::string name_;
    std::uint64_t position_ = 0;
};

}  // namespace payload
