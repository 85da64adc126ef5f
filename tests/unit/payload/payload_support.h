// What only the payload tests need: crafted payloads and the stand-in unpacking modules. Folders,
// files and the message-box watcher come from tests/support.
#pragma once

#include <string>

#include "format/payload_layout.h"

namespace payload_test {

// One record as the packer lays it out: marker, three times, name, zero byte, content.
inline std::string Record(const std::string& name, const std::string& content,
                          const payload::FileTimes& times = {}) {
    unsigned char header[payload::kTimesSize];
    payload::PutU64(header, times.creation);
    payload::PutU64(header + 8, times.lastAccess);
    payload::PutU64(header + 16, times.lastWrite);
    return payload::BuildMarker() + std::string(reinterpret_cast<char*>(header), sizeof header) + name +
           std::string(1, '\0') + content;
}

// Bytes standing in for the setup program's own image in front of the payload.
inline constexpr char kImageStart[] = "MZ\x90\0\x03\0\0\0 stand-in image ";
inline const std::string kImage = std::string(kImageStart, sizeof kImageStart - 1) + std::string(300, '\xCC');

// The built stand-in modules beside the test program (tests/fixtures).
inline const char kFixtureModule[] = "payload_fixture_unpacker.dll";
inline const char kFixtureNoExport[] = "payload_fixture_noexport.dll";
// The module's bytes; a missing module fails the running test (and gives no bytes).
std::string FixtureBytes(const char* name);

}  // namespace payload_test
