// What the rest of a run does after the extraction worker had to be stopped by force.
//
// The worker is stopped cooperatively whenever it can be: at its next progress call it parks in
// the extraction dialog's own code, holding no lock, file or module, and is ended there. Only a
// worker that reaches no progress call within the wait (blocked inside the unpacking module, say)
// is ended with TerminateThread, and then it may have died holding anything it held at that
// instant: the process heap's lock (inside an allocation), the loader lock (inside LoadLibrary or
// FreeLibrary), the unpacking module mapped from the staging folder, open files in that folder.
//
// The worker may also have left threads of its own behind: an unpacking module that decodes on
// threads of its own goes on running them after the worker is gone, and unloading the module
// under them would crash the process.
//
// So, after a forced stop:
// - a watchdog, armed before the worker is ended (creating a thread may itself need the heap),
//   ends the process with exit code 0 if the clean-up below has not finished in time: a lock the
//   worker took with it can delay the exit but never hang it;
// - every other thread of the process is ended while this one holds the heaps' locks and, when
//   it can get it, the loader lock, so none of them dies holding one; handles they left open on
//   files in the staging folder are closed;
// - only then are the modules loaded from the staging folder released, so their files can go;
// - the staging folder is deleted as usual; anything still held open is scheduled for deletion at
//   the next restart;
// - the process ends with TerminateProcess, not ExitProcess, which first takes the loader lock.
#pragma once

#include <windows.h>

#include <string>

// How long the clean-up after a forced stop may take before the watchdog ends the process.
inline constexpr DWORD kForcedStopCleanupLimitMs = 20000;

// Starts the watchdog: unless DisarmExitWatchdog comes first, the process ends with exit code 0
// after `limitMs`. False when the watchdog thread could not be made. Arming again restarts it.
bool ArmExitWatchdog(DWORD limitMs);
void DisarmExitWatchdog();
bool IsExitWatchdogArmed();

// Ends every thread of the process except the calling one and the watchdog's, holding the
// locks named above meanwhile. Returns how many were ended. Only for a process about to end.
int EndOtherThreads();

// Closes every handle of the process that is open on a file or folder below `folder` (ending in
// ""). Only for handles nobody will use again (their threads are gone). Needs
// GetFinalPathNameByHandleA (Vista and later); without it closes nothing. Returns how many.
int CloseHandlesBelow(const std::string& folder);

// Releases every module whose file lies below `folder` (ending in "\"), as often as it was loaded.
// Returns how many modules went.
int ReleaseModulesLoadedFrom(const std::string& folder);

// Schedules every file and folder still below `root`, and `root` itself, for deletion at the next
// restart (deepest first). Needs the rights of an administrator, as setup runs with; without them
// nothing is scheduled. Returns how many entries were scheduled.
int ScheduleRemovalAtRestart(const std::string& root);

// The end of every run: deletes the staging folder (nothing when `stagingFolder` is empty). After
// a forced stop it first releases the modules loaded from that folder and the runtime libraries
// put beside the executable, schedules whatever still stays for the next restart, and then ends
// the process itself with exit code 0 instead of returning.
void RemoveStagingFolder(const std::string& stagingFolder, bool workerForced);

// Ends the process at once with exit code 0, without the DLL detach that would need the loader lock.
[[noreturn]] void EndProcessNow();
