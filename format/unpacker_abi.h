// The calls between the setup program and its unpacking module ZURIZU.dll.
//
//   unsigned char __stdcall UnzipAndDencrypt(const char* archivePath, const char* destinationFolder);
//
// Exported under its plain name (a .def file: i686 would otherwise decorate it as _Name@8) and
// found with GetProcAddress(module, "UnzipAndDencrypt"). Both arguments are zero-terminated code
// page 936 paths; destinationFolder ends in "\". Non-zero means every file of the archive now
// stands below destinationFolder and the archive file itself has been deleted (only then: after a
// failure or a stop it stays); zero means failure (a corrupt, truncated or unknown archive is
// never a partial success).
//
// Two more exports are optional; a module without them still works, it only cannot be stopped
// early or show how far it got:
//
//   void __stdcall UnzipStop(void);
//     Callable from any thread at any time while the module is loaded. The running
//     UnzipAndDencrypt (and every later one) stops its threads, removes what it wrote and returns
//     zero; it shows no message for it. Returns at once, without waiting for the stop.
//
//   void __stdcall UnzipSetProgress(UnzipProgressProc progress, void* context);
//     From then on, UnzipAndDencrypt calls progress(context, done, total) now and then with the
//     unpacked bytes written so far of that archive, always on the thread that called
//     UnzipAndDencrypt, never after it returned. Null turns the reports off.
#pragma once

#ifdef _WIN32
#include <cstdint>

typedef unsigned char(__stdcall* UnzipAndDencryptProc)(const char* archivePath, const char* destinationFolder);
typedef void(__stdcall* UnzipStopProc)();
typedef void(__stdcall* UnzipProgressProc)(void* context, std::uint64_t done, std::uint64_t total);
typedef void(__stdcall* UnzipSetProgressProc)(UnzipProgressProc progress, void* context);

inline constexpr char kUnzipStopExport[] = "UnzipStop";
inline constexpr char kUnzipSetProgressExport[] = "UnzipSetProgress";
#endif
