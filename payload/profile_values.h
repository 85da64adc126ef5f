// Reading package values from the INI files of a package, the way every one of them is read:
// through the platform's profile functions into a zero-filled 512-byte buffer.
#pragma once

#include <cstdint>
#include <string>

// Size of the buffer every value is read into; at most kProfileValueSize - 1 bytes remain.
inline constexpr unsigned kProfileValueSize = 512;

// [section] key of the INI file `file` (a full path), or `defaultValue` when the file or the key
// is missing. A value cut at 511 bytes never ends in half a double-byte character: a lead byte
// left without its trail byte is dropped. An empty `file` reads nothing (the platform would take
// a bare name for a file in the Windows folder), nor does a path longer than 259 bytes.
std::string ReadProfileValue(const std::string& file, const char* section, const char* key,
                             const char* defaultValue);

// The package's integer keys: leading blanks and a sign may come first; the digits that follow,
// up to anything else, wrap modulo 2^32 into a signed 32-bit value. Without digits: 0.
int ParseProfileInt(const std::string& text);

// A size in bytes: optional leading white space, an optional "+", then digits up to the first
// other character, as an unsigned 64-bit number. No digits gives 0; a negative value ("-"
// before the digits) is no size and gives 0 as well; a value beyond 2^64 - 1 stays at 2^64 - 1,
// so an absurd size is refused by the space check rather than wrapping round to a small one.
std::uint64_t ParseProfileSize(const std::string& text);
