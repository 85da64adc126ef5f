// CSystemTools: file, drive, process and platform services behind one object with no state, so
// a caller simply puts one on the stack. Each group below names the source file it lives in.
// All paths are code page 936 byte strings.
#pragma once

#include <windows.h>
// winbase.h keeps a 16-bit era macro of this name.
#undef GetFreeSpace

#include <cstdint>
#include <string>
#include <vector>

#include "framework/handles.h"

class CSystemTools {
public:
    virtual ~CSystemTools() = default;

    // --- platform (system_tools_platform.cpp) ---
    // PlatformCodeOf (engine/windows_versions.h) applied to the basic version query.
    int GetPlatformCode();

    // --- staging folder name (system_tools_unique.cpp) ---
    // A new GUID in lower-case text form with every "-" replaced by "_"; empty on failure.
    std::string MakeUniqueName();

    // --- shell folders (system/shell_folders.cpp) ---
    // File-system path of the shell's special folder `csidl`; empty when the folder has none or
    // cannot be obtained.
    std::string GetSpecialFolderPath(int csidl);
    // The Start-menu Programs folder and the desktop folder that links are made in, chosen by
    // GetPlatformCode (see ProgramsFolderCsidl and DesktopFolderCsidl); empty on an unknown
    // platform or a failure.
    std::string GetProgramsFolder();
    std::string GetDesktopFolder();

    // --- shell links (system/shortcuts.cpp) ---
    // Writes the link file `linkPath` (".lnk" included by the caller, an existing file replaced)
    // to `target` with `description` and nothing else. COM is brought up and down within the
    // call. A failed save, or a link path or target longer than a 260-byte path buffer (refused,
    // never cut), shows "无法创建快捷方式!" in the application message box; a link object that
    // cannot be made returns its error silently. S_OK only when the file was written.
    HRESULT CreateShortcut(const std::string& target, const std::string& linkPath, const std::string& description);

    // --- runtime libraries beside the executable (system_tools_runtime.cpp) ---
    // Copies the runtime libraries the unpacking module may need from `folder` into the
    // executable's folder; only libraries missing there are copied, and only those are
    // removed again by RemoveRuntimeLibraries.
    bool CopyRuntimeLibraries(const std::string& folder);
    void RemoveRuntimeLibraries();

    // --- files and folders (system_tools_files.cpp) ---
    // Paths longer than the platform's 260-byte buffer make these operations fail (see
    // FitsPathBuffer) instead of working on a cut path.

    // True when `path` (file or folder) exists. False for an empty path.
    bool FileExists(const std::string& path);
    std::string GetSystemFolder();              // no trailing "\"; empty on failure
    std::string GetModuleFolder();              // ends in "\"; empty on failure
    // True when the running program's folder begins with `folder`: a case-blind text prefix
    // test, trailing "\" ignored on both sides. An empty `folder` matches every folder.
    bool IsModuleInFolder(const std::string& folder);
    // Creates the one folder `path` when it is missing and `create` is true; false only when
    // that creation failed.
    bool EnsureFolder(const std::string& path, bool create);
    // Creates every missing folder along `path` and appends each one made to `created` (full
    // path ending in "\", outermost first). Non-zero when the last folder was newly made.
    int CreateFolderChain(const std::string& path, std::vector<std::string>& created);
    // Copies the tree `source` into `destination` (both ending in "\"), replacing files.
    // `copied`, when given, is emptied and then receives the names of the top-level files, each
    // added just before its copy is tried. False when `source` cannot be searched (nothing is
    // touched then) or when any file of the tree could not be copied (the copy stops there).
    bool CopyTree(const std::string& source, const std::string& destination,
                  std::vector<std::string>* copied);
    // Copies the running program into `folder`; `name` receives its file name (e.g.
    // "setup.exe") even when the copy fails.
    bool CopySelfTo(const std::string& folder, std::string& name);
    // Validates the drive of an install path; shows the reason in the application message box
    // when it is unusable (invalid drive, A: with less than 2 MiB free, optical drive). A path
    // without ":" fails without a message. Side effect: the checked drive becomes current.
    bool CheckInstallDrive(const std::string& path);
    // Free bytes available on the drive of `path`, in 64 bits; 0 for a path without ":", an
    // invalid drive (after the invalid-drive message) or a failed query.
    std::uint64_t GetFreeSpace(const std::string& path);
    // True when no file lies anywhere in the tree `path`; a missing folder counts as empty.
    bool IsFolderEmpty(const std::string& path);
    // Removes `root` and everything below it, clearing read-only attributes first. An entry that
    // resists is skipped and the rest still goes; true only when nothing was left behind.
    // Refuses (false, nothing touched) a `root` that is not IsFolderBelowRoot: empty, relative,
    // a drive's or share's root, or one with "..". Links are never followed: one inside the tree
    // is removed as a link (see CFileTreeWalker), and a `root` that is itself a link loses only
    // the link, never what it leads to.
    bool DeleteTree(const std::string& root);

    // --- processes (system_tools_process.cpp) ---
    // Starts `program` with the command line "\"program\" \"argument\"" (nothing escaped) and,
    // when `wait` is true, blocks until it ends. An exit code from -6 to -3 sets `message` to
    // the registry warning; otherwise `message` is untouched. False (and `message` untouched)
    // when the program could not be started.
    // Without the wait, `started` (when given) receives the running program's process handle.
    bool RunProcess(const std::string& program, const std::string& argument, bool wait,
                    std::string& message, UniqueKernelHandle* started = nullptr);
    // Asks the system to restart (enabling the shutdown privilege first). True when accepted.
    bool RestartWindows();
};

// Clears FILE_ATTRIBUTE_READONLY from `path` when it is set.
void ClearReadOnly(const std::string& path);

// True when `path` fits the platform's 260-byte path buffer with its terminating zero. The file
// services refuse longer paths instead of cutting them: a cut path can name another file.
bool FitsPathBuffer(const std::string& path);

// True when the platform can make a folder of that path: Windows refuses folders of 248
// characters and more (room must stay for an 8.3 name below them), although Wine does not, so
// the setup refuses them everywhere rather than install what Windows could not.
bool FitsFolderBuffer(const std::string& path);
// CreateDirectoryA within FitsFolderBuffer: false, and nothing made, for a longer path.
bool CreateFolder(const std::string& path);

// True when `name` is a bare file name in the system code page: joined to a folder, it can only
// name an entry directly inside that folder (the rules of payload::IsBareName: no "\" "/" ":",
// not "." or "..", no device name such as CON, NUL or COM1, no trailing dot or blank).
bool IsBareFileName(const std::string& name);

// True when `path` is a full path: a drive letter, ":" and a separator ("C:\...", "C:/..."), or
// a share ("\\server\share..."). Not: relative paths, "C:x" and "\x" (relative to a drive's
// current folder or root), the device namespaces "\\?\" and "\\.\", and paths with a ":"
// after the drive (a stream of a file).
bool IsFullPath(const std::string& path);
// True when `path` is a full path naming a folder below its drive's or share's root through
// plain names only: at least one name after the root; no ".", ".." or name of dots and blanks
// (the platform shortens those to nothing: "C:\x\..." is "C:\x"); no wildcard; and it fits a
// 260-byte path buffer. "C:\", "C:/" and "\\server\share\" are roots, not below one.
bool IsFolderBelowRoot(const std::string& path);

// The drive facts that CheckInstallDrive and GetFreeSpace ask the platform for. Tests swap them
// to present drives the machine has not got (an optical drive, a nearly full A:), which cannot
// be made to appear mid-run under Wine: a new drive type needs a wineserver restart, and that
// would end the test runner too.
struct DriveProbe {
    // _chdrive: switch to drive `number` (1 = A: ... 26 = Z:). False when there is no such
    // drive or it cannot be entered.
    bool (*changeDrive)(int number);
    // GetDriveTypeA of `root` ("X:\").
    UINT (*driveType)(const std::string& root);
    // Free bytes of `root` available to this user, in 64 bits. False when the query failed;
    // `bytes` is then 0.
    bool (*freeBytes)(const std::string& root, std::uint64_t& bytes);
};
// The platform's own probe.
DriveProbe DefaultDriveProbe();
// Installs `probe` for every later drive check and returns the one it replaces. Not thread-safe:
// meant for tests, which set it before the code under test runs and restore it afterwards.
DriveProbe SetDriveProbe(const DriveProbe& probe);
