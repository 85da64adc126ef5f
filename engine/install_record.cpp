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

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/system_tools.h"
#include "framework/handles.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "payload/profile_values.h"
#include "restart/folder_guard.h"
#include "system/registry.h"
#include "format/decimal_text.h"

namespace {

const char kRecordFolder[] = "\\ZAVOUPCom\\";
const char kUninstallKeys[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kLinkExtension[] = ".lnk";
const char kInstallArgument[] = "install___";
const char kUninstallArgument[] = "uninstall___";
const char kUninstallCaption[] = "Velmora卸载";
const char kUninstallStartFailedText[] = "运行卸载程序失败！";

// The largest record file Load reads. A record setup writes is a few kilobytes; even one that
// lists a thousand top-level files of 100-byte names stays near 120 KB.
constexpr std::uint64_t kMaxRecordBytes = 1u << 20;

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

// format holds one "%d".
std::string Indexed(const char* format, std::size_t index) {
    std::string key = format;
    return key.replace(key.find("%d"), 2, DecimalText(static_cast<int>(index)));
}

std::string ReadValue(const std::string& path, const char* section, const std::string& key,
                      const char* fallback = "") {
    // 512-byte buffer, never ending in half a double-byte character.
    return ReadProfileValue(path, section, key.c_str(), fallback);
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

// Entries past this many are not read: a damaged count cannot make the loader allocate without
// bound. The lists of a real installation are far shorter (one entry per top-level file of the
// product, per link, per folder made on the way), and what a cut files list leaves in the
// install folder goes with the rest of its tree after the uninstall.
constexpr long long kMaxListEntries = 4096;

long long ReadCount(const std::string& path, const char* section, const char* key) {
    const long long count = ParseCount(ReadValue(path, section, key, "0"));
    return count < 0 ? 0 : (count > kMaxListEntries ? kMaxListEntries : count);
}

// Which entries of a list have a key in the file. The profile reader takes about a millisecond
// per key asked for, and on a large file far more: asking for each of `count` keys in turn would
// let a damaged count stall the program for hours. So the section's key names are read once,
// and only keys that are there are read; the others are the empty strings they would read as.
// A key names entry i when it is `stem`, i in decimal as Save writes it, then one of `suffixes`,
// letters in any case (the reader's matching ignores case).
std::vector<bool> PresentEntries(const std::string& path, std::uint64_t fileSize, const char* section,
                                 const char* stem, std::initializer_list<const char*> suffixes, long long count) {
    std::vector<bool> present(static_cast<std::size_t>(count), false);
    if (count == 0) return present;
    // Key names take no more bytes than the file.
    std::string names(static_cast<std::size_t>(fileSize) + 2, '\0');
    const DWORD length = GetPrivateProfileStringA(section, nullptr, "", &names[0], static_cast<DWORD>(names.size()),
                                                  path.c_str());
    names.resize(length < names.size() ? length : names.size());
    const std::size_t stemLength = std::strlen(stem);
    std::size_t at = 0;
    while (at < names.size()) {
        const std::size_t end = names.find('\0', at);
        std::string key = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (key.compare(0, stemLength, stem) != 0) continue;
        std::size_t digits = stemLength;
        long long index = 0;
        while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9' && index < count) {
            index = index * 10 + (key[digits] - '0');
            ++digits;
        }
        // No digits, a leading zero ("file_01" is not what Save writes for 1), or out of range.
        if (digits == stemLength || (key[stemLength] == '0' && digits > stemLength + 1) || index >= count) continue;
        for (const char* suffix : suffixes) {
            if (key.compare(digits, std::string::npos, suffix) == 0) present[static_cast<std::size_t>(index)] = true;
        }
    }
    return present;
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

// True when `path` names something below `folder`: both full paths through plain names (no
// "." or ".." the platform would resolve), compared as the platform compares them.
bool LiesInside(const std::string& path, const std::string& folder) {
    if (!IsFolderBelowRoot(path) || !IsFolderBelowRoot(folder)) return false;
    const std::string inner = NormaliseFolder(path);
    const std::string outer = NormaliseFolder(folder);
    return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '\\';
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
    // A folder of that name is no record (and could never be written as one). Nor is a file
    // larger than any record: the platform's profile reader would take it into memory whole, in
    // a 32-bit process, for every key asked for. The wizard then offers installation, whose
    // record replaces the file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kMaxRecordBytes) return false;

    installexe = ReadValue(path, "setup", "installexe");
    setupdirectory = ReadValue(path, "setup", "setupdirectory");
    uninstallkey = ReadValue(path, "setup", "uninstallkey");
    productname = ReadValue(path, "setup", "productname");

    shortcuts.clear();
    const long long shortcutCount = ReadCount(path, "shortcuts", "shortcuts_count");
    const std::vector<bool> shortcutKeys =
        PresentEntries(path, size, "shortcuts", "shortcut_", {"_link", "_directory"}, shortcutCount);
    for (long long i = 0; i < shortcutCount; ++i) {
        ShortcutEntry entry;
        if (shortcutKeys[static_cast<std::size_t>(i)]) {
            entry.link = ReadValue(path, "shortcuts", Indexed("shortcut_%d_link", static_cast<std::size_t>(i)));
            entry.directory = ReadValue(path, "shortcuts", Indexed("shortcut_%d_directory", static_cast<std::size_t>(i)));
        }
        shortcuts.push_back(entry);
    }

    directories.clear();
    const long long directoryCount = ReadCount(path, "directories", "directory_count");
    const std::vector<bool> directoryKeys = PresentEntries(path, size, "directories", "directory_", {""}, directoryCount);
    for (long long i = 0; i < directoryCount; ++i) {
        directories.push_back(directoryKeys[static_cast<std::size_t>(i)]
                                  ? ReadValue(path, "directories", Indexed("directory_%d", static_cast<std::size_t>(i)))
                                  : std::string());
    }

    files.clear();
    const long long fileCount = ReadCount(path, "files", "file_count");
    const std::vector<bool> fileKeys = PresentEntries(path, size, "files", "file_", {""}, fileCount);
    for (long long i = 0; i < fileCount; ++i) {
        files.push_back(fileKeys[static_cast<std::size_t>(i)]
                            ? ReadValue(path, "files", Indexed("file_%d", static_cast<std::size_t>(i)))
                            : std::string());
    }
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
    writer.Put("shortcuts_count=" + DecimalText(static_cast<long long>(shortcuts.size())) + "\r\n");
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        writer.Put(Quoted(Indexed("shortcut_%d_link=", i), shortcuts[i].link));
        writer.Put(Quoted(Indexed("shortcut_%d_directory=", i), shortcuts[i].directory));
    }
    writer.Put("[directories]\r\n");
    writer.Put("directory_count=" + DecimalText(static_cast<long long>(directories.size())) + "\r\n");
    for (std::size_t i = 0; i < directories.size(); ++i) writer.Put(Quoted(Indexed("directory_%d=", i), directories[i]));
    writer.Put("[files]\r\n");
    writer.Put("file_count=" + DecimalText(static_cast<long long>(files.size())) + "\r\n");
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
    // Setup only ever records a program it copied into the install folder; a damaged record
    // naming one anywhere else must not get it started, with the rights of whoever uninstalls.
    if (!tools.FileExists(installexe) || !LiesInside(installexe, setupdirectory)) return true;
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
    // Nor when it names a folder no installation can have gone into, one that holds the system,
    // the programs or a profile (a drive's root, "C:\Windows\", the profile of the user who
    // downloaded this copy...): setup installs only into a new empty folder, and the restart
    // program refuses to remove these folders by the same rule.
    if (!IsFullPath(setupdirectory) || !IsRemovableOnThisMachine(setupdirectory)) return false;
    const std::string folder = mbcs::WithTrailingBackslash(setupdirectory);

    // Only bare names: setup records the top-level files it copied, never a path.
    for (const std::string& name : files) {
        if (IsBareFileName(name) && FitsPathBuffer(folder + name)) DeleteFileA((folder + name).c_str());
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
