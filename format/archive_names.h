// Names of files in packages: the rules both the packer (which refuses bad names before it writes
// anything) and the unpacking module (which refuses hostile archives before it writes anything)
// apply. Names are code page 936 bytes. Portable: no platform headers.
//
// An archive entry path is relative, its components separated by "/" (0x2F, never a trail byte
// of a double-byte character, so the path splits without knowing the code page); the module turns
// the separators into "\" when it builds the destination path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace archive {

inline constexpr char kEntrySeparator = '/';

// Lead byte of a double-byte character in code page 936 (the trail byte follows, 0x40..0xFE,
// and may be 0x5C "\" or 0x7C "|" without being one).
inline bool IsCp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// One component of a path: a file or folder name as Windows accepts it. Refused: empty, "." and
// "..", characters below 0x20, any of \ / : * ? " < > | outside double-byte characters, a lead
// byte with no trail byte, a trailing dot or blank (Windows strips them, so two names would meet
// in one file), and the device names (CON, NUL, COM1, LPT1... with or without an extension,
// which open a device instead of a file). False with a reason.
bool CheckNameComponent(const std::string& name, std::string& reason);

// A whole entry path: components by CheckNameComponent, at most maxBytes long. A leading "/",
// a drive ("C:"), an empty component ("a//b") and ".." are refused by the component rules, so an
// accepted path always stays below the folder it is unpacked into. False with a reason.
bool CheckEntryPath(const std::string& path, std::size_t maxBytes, std::string& reason);

// Splits an accepted entry path into its components.
std::vector<std::string> SplitEntryPath(const std::string& path);

// Letter case folded the way Windows compares file names in this code page: ASCII letters only
// (double-byte characters are compared as they are). Used to find names that would meet in one
// file on a case-insensitive file system.
std::string FoldCase(const std::string& name);

}  // namespace archive
