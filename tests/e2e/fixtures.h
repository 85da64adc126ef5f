// What an end-to-end test sets up around one setup run, each piece undone by its destructor so
// that a failing test leaves the prefix as it found it: a fresh folder, a packed setup
// executable in it, Wine's per-program Windows version, and install records of other products.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The folder of the running test program: the build's bin/, where setup.exe and ZURIZU.dll stand.
std::string ProgramFolder();
std::string SystemFolder();  // GetSystemDirectoryA, no trailing "\"

// A fresh, uniquely named folder in the user's temporary folder ("e2e_..."), deleted with
// everything in it by the destructor. Its path ends in "\"; empty when it could not be made.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Deletes a folder tree (read-only attributes cleared first). True when it is gone.
bool RemoveTree(const std::string& folder);
// Writes `content` to `path`, replacing it. False on any failure.
bool WriteFileBytes(const std::string& path, const std::string& content);
// The whole file at `path`; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& content);

// Wine's Windows version for programs named `exeName`:
// HKCU\Software\Wine\AppDefaults\<exeName>, value "Version" ("win98", "vista", "winxp", ...).
// Wine reads it when a process starts, so it must be set before the setup is started.
// The destructor deletes the key again.
class WineVersionOverride {
public:
    WineVersionOverride(const std::string& exeName, const std::string& version);
    ~WineVersionOverride();
    WineVersionOverride(const WineVersionOverride&) = delete;
    WineVersionOverride& operator=(const WineVersionOverride&) = delete;
    bool Applied() const { return applied_; }

private:
    std::string keyPath_;
    bool applied_ = false;
};

// The install record of a product, as an earlier installation would have left it:
// <system dir>\ZAVOUPCom\<productId>, in the record's INI text, hidden. The destructor deletes the
// file (the shared ZAVOUPCom folder stays, as the system itself never removes it).
class InstallRecordFile {
public:
    // `setupDirectory` is the recorded install folder (may be empty); `productName` its name.
    InstallRecordFile(const std::string& productId, const std::string& setupDirectory = "",
                      const std::string& productName = "");
    ~InstallRecordFile();
    InstallRecordFile(const InstallRecordFile&) = delete;
    InstallRecordFile& operator=(const InstallRecordFile&) = delete;
    bool Written() const { return written_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool written_ = false;
};

// One fixture package. The packer lays it out as the shipped packages are: the stub
// (bin/setup.exe), plain records, the product's files in an archive with the unpacking module,
// the description file last.
struct PackageSpec {
    // File name of the setup executable made (Wine's version switch goes by this name).
    std::string exeName = "setup.exe";
    // Text of the package description INI ([Strings], [install_size], [shortcuts]).
    std::string description = "[Strings]\r\nProductName=e2e\r\n";
    // Files carried as plain payload records, e.g. "_ZAVO_ENEMIES_FILE.ini": name, content.
    std::vector<std::pair<std::string, std::string>> plainFiles;
    // Files of the product folder, packed into the package's archive: relative path, content.
    std::vector<std::pair<std::string, std::string>> productFiles;
    // Record name of that archive (ends in "_ZIP"); the packer's default when empty.
    std::string archiveName;
    // Carry the unpacking module (bin/ZURIZU.dll). Without it the setup cannot unpack.
    bool withUnpacker = true;
    // Another module to carry under the name ZURIZU.dll instead of the real one (full path).
    std::string unpackerOverride;
};

// Builds the package's setup executable in `folder` (ending in "\"), staging its inputs in a
// subfolder of it. True with `exePath` set; false with `error` saying why.
bool BuildSetup(const PackageSpec& spec, const std::string& folder, std::string& exePath, std::string& error);

// The conflicting-programs file's text: [enemy_info] ids and notify_msg (CP936).
std::string EnemiesIni(const std::string& ids, const std::string& notifyMessage);

}  // namespace e2e
