// What a test changes around the program under test, each change undone by its destructor so
// that a failing test leaves the process and the Wine prefix as it found them: an environment
// variable, the Windows version Wine reports to one program name, and the install record of a
// product.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace testsupport {

// Sets an environment variable of this process (inherited by the programs it starts) for the
// object's lifetime; then the variable gets its earlier value back, or goes when it had none.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Wine's Windows version for programs named `exeName`:
// HKCU\Software\Wine\AppDefaults\<exeName>, value "Version" ("win98", "vista", "winxp", ...).
// Wine reads it when a process starts, so it must be set before the program is started. The
// destructor deletes the key when this object made it, and otherwise puts the earlier value back.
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
    bool createdKey_ = false;
    std::optional<std::string> previous_;
};

// The install record of a product, as an earlier installation would have left it:
// <system dir>\ZAVOUPCom\<productId>, in the record's INI text, hidden. The destructor deletes
// the file (the shared ZAVOUPCom folder stays, as the system itself never removes it).
class InstallRecordFile {
public:
    // `setupDirectory` is the recorded install folder (may be empty); `productName` its name.
    explicit InstallRecordFile(const std::string& productId, const std::string& setupDirectory = "",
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

}  // namespace testsupport
