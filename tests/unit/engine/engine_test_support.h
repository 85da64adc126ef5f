// Shared pieces of the engine tests: scratch folders under the user's temporary folder and small
// file helpers that do not go through the code under test.
#pragma once

#include <windows.h>

#include <string>

namespace enginetest {

// A fresh folder under GetTempPathA, removed with everything in it (read-only files included)
// when the object goes. Path() ends in "\".
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Removes a tree with plain platform calls; used for clean-up only.
void RemoveTreeForTest(const std::string& folder);

// Writes `content` to `path`, replacing it. False on any failure.
bool WriteTextFile(const std::string& path, const std::string& content);
// The whole file as bytes; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
// True when `path` names an existing folder / file.
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
// Folder of the running test program (where the helper programs are built too), ending in "\".
std::string TestProgramFolder();

// Sets an environment variable of this process (inherited by programs it starts) for the
// object's lifetime, then removes it again.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
};

// A name that no other test of this run uses (process id, tick and a counter).
std::string UniqueName(const std::string& stem);

}  // namespace enginetest
