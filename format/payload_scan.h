// Finding and taking apart the records of a payload held in memory (layout: payload_layout.h).
// Portable: the setup program scans its own image with it, the packer checks what it wrote, the
// host tests and the fuzzer feed it arbitrary bytes. No platform headers.
//
// Every function here stays inside the block it is given: it never reads at or past `end`, and a
// record whose header or name runs into the next marker (or the end of the data) is reported as
// damaged, never read further.
#pragma once

#include <cstddef>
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

enum class RecordStatus {
    kOk,
    kShorterThanHeader,  // fewer than 24 bytes of times before the record's end
    kNameUnterminated,   // no zero byte between the times and the record's end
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

}  // namespace payload
