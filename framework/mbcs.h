// Multibyte-aware text helpers. Strings are std::string holding code page 936 bytes (the system
// code page at run time); a double-byte character's trail byte may be 0x5C, so "\" is never found
// with a plain byte search. Every such operation of the program lives here.
#pragma once

#include <string>
#include <vector>

namespace mbcs {

// True when the last character (not the last byte) of `text` is "\".
bool EndsWithBackslash(const std::string& text);
// Appends "\" unless the text already ends in one (an empty text gets one too).
std::string WithTrailingBackslash(const std::string& text);
// Removes every trailing "\" character.
std::string WithoutTrailingBackslashes(const std::string& text);
// Byte offset of the first character equal to the single-byte `ch` at or after byte `from`
// (which must be a character boundary), or std::string::npos.
std::size_t FindChar(const std::string& text, char ch, std::size_t from = 0);
// Byte offset of the last character equal to `ch`, or npos.
std::size_t FindLastChar(const std::string& text, char ch);
// Removes white space (space, \t, \r, \n, \v, \f) at both ends, character by character.
std::string Trim(const std::string& text);
// Removes white space at the end only, character by character.
std::string TrimRight(const std::string& text);
// True when the last `suffix.size()` bytes equal `suffix` without regard to ASCII case, and
// the suffix starts on a character boundary.
bool EndsWithNoCase(const std::string& text, const std::string& suffix);
// Equal without regard to the case of single-byte letters; double-byte characters compare byte
// for byte, so a trail byte that happens to be a letter's code is never folded.
bool EqualNoCase(const std::string& a, const std::string& b);
// Splits at every occurrence of the single-byte `separator`, keeping empty pieces.
// An empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char separator);

// Conversions for the few calls that need UTF-16 (system code page <-> UTF-16).
std::wstring ToWide(const std::string& text);
std::string FromWide(const std::wstring& text);

}  // namespace mbcs
