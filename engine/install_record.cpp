// The install record file. Save writes it line by line from a buffer; Load reads each key with
// GetPrivateProfileStringA, so the file must stay in the INI shape below.
//
//   [setup]
//   installexe = "<installexe>"
//   setupdirectory = "<setupdirectory>"
//   uninstallkey = "<uninstallkey>"
//   productname = "<productname>"
//   [shortcuts]
//   shortcuts_count=<n>
//   shortcut_<i>_link="<link>"            } per shortcut, i from 0
//   shortcut_<i>_directory="<directory>"  }
//   [directories]
//   directory_count=<n>
//   directory_<i>="<folder>"              per folder
//   [files]
//   file_count=<n>
//   file_<i>="<name>"                     per file
//   <empty line>
//
// Every line ends in CR LF. Values go between the quotes as they stand (nothing escaped); the
// reader drops the quotes and the blanks around "=", and keeps at most 511 bytes of a value.
#include "engine/install_record.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/system_tools.h"
#include "framework/handles.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "system/registry.h"

namespace {

const char kRecordFolder[] = "\\ZAVOUPCom\\";
const char kUninstallKeys[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kLinkExtension[] = ".lnk";
const char kInstallArgument[] = "install___";
const char kUninstallArgument[] = "uninstall___";
const char kUninstallCaption[] = "Velmora卸载";
const char kUninstallStartFailedText[] = "运行卸载程序失败！";

// Values are read into zero-filled buffers of this size, so at most 511 bytes of one remain.
constexpr DWORD kValueBuffer = 512;

// The writer's buffer: lines collect here and reach the file 4096 bytes at a time. The first
// failed write makes it drop everything after it; Failed() tells.
class RecordWriter {
public:
    explicit RecordWriter(HANDLE file) : file_(file) {}
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void Put(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size() && !failed_) {
            const std::size_t room = sizeof buffer_ - used_;
            const std::size_t take = text.size() - at < room ? text.size() - at : room;
            memcpy(buffer_ + used_, text.data() + at, take);
            used_ += take;
            at += take;
            if (used_ == sizeof buffer_) Flush();
        }
    }
    void Flush() {
        if (failed_ || used_ == 0) return;
        DWORD written = 0;
        if (!WriteFile(file_, buffer_, static_cast<DWORD>(used_), &written, nullptr) || written != used_)
            failed_ = true;
        used_ = 0;
    }
    bool Failed() const { return failed_; }

private:
    HANDLE file_;
    char buffer_[4096];
    std::size_t used_ = 0;
    bool failed_ = false;
};

std::string Quoted(const std::string& key, const std::string& value) { return key + "\"" + value + "\"\r\n"; }

std::string Indexed(const char* format, std::size_t index) {
    char key[64];
    snprintf(key, sizeof key, format, static_cast<int>(index));
    return key;
}

std::string ReadValue(const std::string& path, const char* section, const std::string& key,
                      const char* fallback = "") {
    char buffer[kValueBuffer] = {};
    GetPrivateProfileStringA(section, key.c_str(), fallback, buffer, kValueBuffer, path.c_str());
    return buffer;
}

// A count as the C library's atoi reads it: leading blanks, an optional sign, then the digits up
// to the first other character; 0 when there are none. Clamped to int's range.
long long ParseCount(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < 0x80000000LL) value = value * 10 + (text[i] - '0');
    }
    if (value > 0x7FFFFFFFLL) value = negative ? 0x80000000LL : 0x7FFFFFFFLL;
    return negative ? -value : value;
}

// Every entry takes a line of its own, so a file can hold no more entries than it has bytes.
// A damaged count beyond that would only make the loader spin through millions of missing keys;
// up to it, missing entries still come back as empty strings.
long long EntryLimit(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > 0x7FFFFFFFULL ? 0x7FFFFFFFLL : static_cast<long long>(size);
}

long long ReadCount(const std::string& path, const char* section, const char* key) {
    const long long count = ParseCount(ReadValue(path, section, key, "0"));
    const long long limit = EntryLimit(path);
    return count > limit ? limit : count;
}

// An uninstall entry as the registration writes one: a single key directly below the Uninstall
// key. Registry paths compare without regard to case. The prefix is plain ASCII, so a match
// ends on a character boundary of `key`.
bool IsUninstallEntryKey(const std::string& key) {
    const std::size_t length = sizeof kUninstallKeys - 1;
    if (key.size() <= length) return false;
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < length; ++i) {
        if (fold(key[i]) != fold(kUninstallKeys[i])) return false;
    }
    return mbcs::FindChar(key, '\\', length) == std::string::npos;
}

}  // namespace

std::string InstallRecord::GetRecordPath() {
    CSystemTools tools;
    const std::string system = tools.GetSystemFolder();
    // Without the system folder the path would hang off the current drive's root.
    if (system.empty()) return std::string();
    const std::string folder = system + kRecordFolder;
    if (!tools.FileExists(folder)) CreateDirectoryA(folder.c_str(), nullptr);
    // The identifier comes from the package: "..\..\win.ini" or "NUL" would make the record
    // another file, one that uninstall then deletes.
    if (!IsBareFileName(theSettings.productId)) return std::string();
    const std::string path = folder + theSettings.productId;
    return FitsPathBuffer(path) ? path : std::string();
}

bool InstallRecord::RecordExists(const std::string& id) {
    CSystemTools tools;
    const std::string system = tools.GetSystemFolder();
    // An empty identifier would name the shared folder itself, which is no record; one with a
    // folder part would test some other file.
    if (!IsBareFileName(id) || system.empty()) return false;
    return tools.FileExists(system + kRecordFolder + id);
}

bool InstallRecord::Load() {
    const std::string path = GetRecordPath();
    if (path.empty()) return false;
    // A folder of that name is no record (and could never be written as one).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;

    installexe = ReadValue(path, "setup", "installexe");
    setupdirectory = ReadValue(path, "setup", "setupdirectory");
    uninstallkey = ReadValue(path, "setup", "uninstallkey");
    productname = ReadValue(path, "setup", "productname");

    shortcuts.clear();
    const long long shortcutCount = ReadCount(path, "shortcuts", "shortcuts_count");
    for (long long i = 0; i < shortcutCount; ++i) {
        ShortcutEntry entry;
        entry.link = ReadValue(path, "shortcuts", Indexed("shortcut_%d_link", static_cast<std::size_t>(i)));
        entry.directory = ReadValue(path, "shortcuts", Indexed("shortcut_%d_directory", static_cast<std::size_t>(i)));
        shortcuts.push_back(entry);
    }

    directories.clear();
    const long long directoryCount = ReadCount(path, "directories", "directory_count");
    for (long long i = 0; i < directoryCount; ++i)
        directories.push_back(ReadValue(path, "directories", Indexed("directory_%d", static_cast<std::size_t>(i))));

    files.clear();
    const long long fileCount = ReadCount(path, "files", "file_count");
    for (long long i = 0; i < fileCount; ++i)
        files.push_back(ReadValue(path, "files", Indexed("file_%d", static_cast<std::size_t>(i))));
    return true;
}

bool InstallRecord::Save() {
    const std::string path = GetRecordPath();
    if (path.empty()) return false;

    // A record left by an earlier installation is hidden, and the platform refuses to replace a
    // hidden (or read-only) file through a plain create: lift those attributes first and give
    // them back afterwards.
    const DWORD before = GetFileAttributesA(path.c_str());
    const bool existed = before != INVALID_FILE_ATTRIBUTES;
    if (existed && (before & FILE_ATTRIBUTE_DIRECTORY)) return false;
    constexpr DWORD kBlocking = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    if (existed && (before & kBlocking)) SetFileAttributesA(path.c_str(), before & ~kBlocking);

    UniqueKernelHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        if (existed && (before & kBlocking)) SetFileAttributesA(path.c_str(), before);
        return false;
    }

    RecordWriter writer(file.Get());
    writer.Put("[setup]\r\n");
    writer.Put(Quoted("installexe = ", installexe));
    writer.Put(Quoted("setupdirectory = ", setupdirectory));
    writer.Put(Quoted("uninstallkey = ", uninstallkey));
    writer.Put(Quoted("productname = ", productname));
    writer.Put("[shortcuts]\r\n");
    writer.Put("shortcuts_count=" + std::to_string(shortcuts.size()) + "\r\n");
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        writer.Put(Quoted(Indexed("shortcut_%d_link=", i), shortcuts[i].link));
        writer.Put(Quoted(Indexed("shortcut_%d_directory=", i), shortcuts[i].directory));
    }
    writer.Put("[directories]\r\n");
    writer.Put("directory_count=" + std::to_string(directories.size()) + "\r\n");
    for (std::size_t i = 0; i < directories.size(); ++i) writer.Put(Quoted(Indexed("directory_%d=", i), directories[i]));
    writer.Put("[files]\r\n");
    writer.Put("file_count=" + std::to_string(files.size()) + "\r\n");
    for (std::size_t i = 0; i < files.size(); ++i) writer.Put(Quoted(Indexed("file_%d=", i), files[i]));
    writer.Put("\r\n");
    writer.Flush();
    const bool closed = CloseHandle(file.Release()) != FALSE;

    // Hidden on top of whatever the file had before (the create dropped the old attributes).
    DWORD after = GetFileAttributesA(path.c_str());
    if (after != INVALID_FILE_ATTRIBUTES) {
        if (existed) after |= before;
        after |= FILE_ATTRIBUTE_HIDDEN;
        after &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(path.c_str(), after);
    }
    // A record that did not reach the disk whole must not count as saved: the product could
    // never be uninstalled from it.
    return !writer.Failed() && closed;
}

bool InstallRecord::RunInstallProgram(bool install, std::string& message) {
    CSystemTools tools;
    // No install program (or none left in the install folder): nothing to run, nothing failed.
    if (!tools.FileExists(installexe)) return true;
    return tools.RunProcess(installexe, install ? kInstallArgument : kUninstallArgument, true, message);
}

bool InstallRecord::IsRunningFromSetupDirectory() {
    CSystemTools tools;
    return tools.IsModuleInFolder(setupdirectory);
}

bool InstallRecord::RemoveInstalled() {
    // Every step trusts only entries of the shape setup itself writes, so a damaged or
    // hand-edited record cannot turn removal into deletion elsewhere. Without a full install
    // folder nothing of the record can be trusted: file names would hang off the current folder.
    if (!IsFullPath(setupdirectory)) return false;
    const std::string folder = mbcs::WithTrailingBackslash(setupdirectory);

    // Only bare names: setup records the top-level files it copied, never a path.
    for (const std::string& name : files) {
        if (IsBareFileName(name)) DeleteFileA((folder + name).c_str());
    }
    // Outermost first, as created; a folder still holding anything stays.
    for (const std::string& created : directories) {
        if (IsFolderBelowRoot(created)) RemoveDirectoryA(created.c_str());
    }
    for (const ShortcutEntry& shortcut : shortcuts) {
        if (IsFullPath(shortcut.link) && mbcs::EndsWithNoCase(shortcut.link, kLinkExtension))
            DeleteFileA(shortcut.link.c_str());
    }
    if (IsUninstallEntryKey(uninstallkey)) {
        CRegistryKey key;
        // A key that is gone already counts as removed; a refusal leaves it, as any failure here.
        if (key.SetRootKey(HKEY_LOCAL_MACHINE)) (void)key.DeleteKey(uninstallkey);
    }
    // Only after their links: a shortcut folder goes once empty.
    for (const ShortcutEntry& shortcut : shortcuts) {
        if (IsFolderBelowRoot(shortcut.directory)) RemoveDirectoryA(shortcut.directory.c_str());
    }
    const std::string record = GetRecordPath();
    if (!record.empty()) {
        // Save keeps a read-only attribute the record had; left on, it would keep the product
        // "installed" for good.
        ClearReadOnly(record);
        DeleteFileA(record.c_str());
    }
    // Last: it goes only when everything above has left it empty.
    RemoveDirectoryA(setupdirectory.c_str());
    return true;
}

bool InstallRecord::Uninstall() {
    CSystemTools tools;
    // Only the copy in the install folder removes the product; any other copy does nothing here.
    if (!tools.IsModuleInFolder(setupdirectory)) return true;
    // The product's own program first: if it fails, everything stays, so the user can try again.
    std::string message;
    if (!RunInstallProgram(false, message)) {
        MessageBoxA(nullptr, kUninstallStartFailedText, kUninstallCaption, MB_OK);
        return false;
    }
    if (!message.empty()) {
        MessageBoxA(nullptr, message.c_str(), kUninstallCaption, MB_OK | MB_ICONWARNING);
        return false;
    }
    RemoveInstalled();
    theSettings.LaunchRestartProgram(setupdirectory);
    return true;
}

void InstallRecord::SetSetupDirectory(const std::string& folder) {
    if (folder.empty()) return;
    setupdirectory = mbcs::WithTrailingBackslash(folder);
}
