// Files and folders for tests: where the test program and the system stand, fresh scratch
// folders that remove themselves, whole-file reads and writes. Paths are code page 936 bytes, as
// everywhere in the program; a double-byte character whose trail byte is 0x5C ("乗") is never
// taken for a "\".
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// GetTempPathA, ending in "\".
std::string TempFolder();
// GetSystemDirectoryA, without a trailing "\".
std::string SystemFolder();
// Full path of the running test program.
std::string ProgramPath();
// Folder of the running test program, ending in "\": the build's bin/, where the helper
// programs, stand-in modules and the shipped programs are built too.
std::string ProgramFolder();

// `stem`, then the process id, the tick count and a counter of this process: different from
// every other name made in this run, also across the test programs ctest starts one after the
// other in the same prefix.
std::string UniqueName(const std::string& stem);

// A fresh folder under TempFolder(), named UniqueName(stem), removed with everything in it
// (read-only and hidden entries included) when the object goes. Path() ends in "\"; it is empty
// when no folder could be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "zavo_test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Deletes `folder` (with or without a trailing "\") and everything below it, clearing read-only
// and hidden attributes first; a link inside it is removed, never followed. Refuses an empty
// path, a relative one and a drive's root. True when the folder is gone afterwards.
bool RemoveTree(const std::string& folder);

// Writes `content` to `path`, replacing the file. False on any failure (also when the file
// could not be closed, which is when a write can still fail).
bool WriteFileBytes(const std::string& path, const std::string& content);
// The whole file, or nothing when it cannot be opened or read: a missing file never compares
// equal to an empty one.
std::optional<std::string> ReadFileBytes(const std::string& path);

bool PathExists(const std::string& path);
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
// Names in `folder` (files and subfolders, no "." or ".."), sorted; empty when it cannot be read
// or `folder` is empty.
std::vector<std::string> ListFolder(const std::string& folder);

}  // namespace testsupport
