// The one call between the setup program and its unpacking module ZURIZU.dll.
//
//   unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder);
//
// Exported under its plain name (a .def file: i686 would otherwise decorate it as _Name@8) and
// found with GetProcAddress(module, "UnzipAndDencrypt"). Both arguments are zero-terminated code
// page 936 paths; destinationFolder ends in "\". Non-zero means every file of the archive now
// stands below destinationFolder; zero means failure (a corrupt, truncated or unknown archive is
// never a partial success).
#pragma once

#ifdef _WIN32
typedef unsigned char(__stdcall* UnzipAndDencryptProc)(const char* archivePath, const char* destinationFolder);
#endif
