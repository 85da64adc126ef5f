// Finishing the removal once the uninstaller has ended, and removing this program's own file
// after it has ended. Windows-facing parts of the restart program; the text rules they follow
// are in handover.h and folder_guard.h.
#pragma once

#include <windows.h>

#include <string>

#include "framework/handles.h"

// How long the program waits, all told, for the install folder to become free.
inline constexpr DWORD kRemovalBoundMs = 60000;
// Pause between two attempts while something in the folder is still in use.
inline constexpr DWORD kRetryMs = 250;

// The process that started this one (the uninstaller), opened for waiting; empty when it has
// already ended or cannot be opened.
UniqueKernelHandle OpenParentProcess();

// Deletes the tree `folder` (CSystemTools::DeleteTree). While anything in it resists (the
// uninstaller's own file stays in use until that program has ended; another program may hold a
// file), it waits up to `retryMs` or until `parent` (may be null) ends, whichever comes first,
// and tries again, until `boundMs` has passed. True when the folder is gone.
[[nodiscard]] bool RemoveWhenFree(const std::string& folder, HANDLE parent, DWORD boundMs, DWORD retryMs);

// --- removing the program's own file ---
// A running program's file cannot be deleted. At its end the program copies itself to
// "<unique>_zavo.exe" directly in the temporary folder, opens that copy with delete-on-close
// (an inheritable handle that allows reading, which the loader needs) and starts the copy, which
// inherits that handle and one of this process, in cleanup mode (with this program's rights,
// administrative ones: so the copy started must be this program, see OpenCopyOfSelf):
//     "<copy>" /zavo-cleanup <process handle> "<this program's path>"
// The copy waits for this process to end, deletes its file and its folder, and ends; with it the
// last handle of the copy's file closes, and the platform deletes the copy. Nothing stays.
inline constexpr char kCleanupSwitch[] = "/zavo-cleanup";

// Opens the file `copy`, which should hold `expected` (this program's bytes), for the start of
// the copy: delete-on-close, inheritable, sharing reading only, so that from now on nobody can
// write to it, rename it or put another file under its name, and only when it then still holds
// exactly `expected`. Any program of the user may write into the temporary folder and could have
// changed or replaced the file since it was written. An empty handle when the file cannot be
// opened so or holds anything else (the file then goes as the handle closes).
UniqueKernelHandle OpenCopyOfSelf(const std::string& copy, const std::string& expected);

// Starts the copy. When that cannot be set up, asks for this file to go at the next restart
// (which needs administrative rights; otherwise it stays). True when the copy was started.
bool StartSelfRemoval();

// Reads the argument of cleanup mode: the switch, the process handle in decimal, the quoted
// path. False when `argument` is not cleanup mode (or malformed).
[[nodiscard]] bool ParseCleanupArgument(const std::string& argument, std::uintptr_t& process, std::string& program);

// Cleanup mode: waits (bounded) for `process` to end, then deletes `program` (retrying for a few
// seconds) and then its folder: the whole folder when it is one of ours in the temporary folder
// (the uninstaller's staging folder), else only when it is empty.
int RunCleanup(HANDLE process, const std::string& program);
