// InstallRecord: what one installation created. Persisted as a hidden file, one per product
// identifier, in the shared folder "ZAVOUPCom" under the system directory.
// A successful Load() is what selects uninstall mode.
#pragma once

#include <string>
#include <vector>

struct ShortcutEntry {
    std::string directory;  // folder setup created to hold the link, or empty
    std::string link;       // full path of the .lnk file
};

class InstallRecord {
public:
    InstallRecord() = default;
    virtual ~InstallRecord() = default;

    // Record file path for theSettings.productId; creates the shared folder when missing.
    // Empty when the identifier is not a bare file name (IsBareFileName: empty, "..", a path,
    // a device name...) or the path would not fit 260 bytes: Load, Save and RemoveInstalled then
    // read, write and delete nothing through it.
    std::string GetRecordPath();
    // True when the record file of product `id` exists. Creates nothing; an `id` that is not a
    // bare file name is no record.
    bool RecordExists(const std::string& id);
    // Fills the record from its file; false (record untouched) when there is no path or no file,
    // or the file is larger than any record (1 MiB). Values keep at most 511 bytes (never half a
    // double-byte character); lists are replaced, never appended to, and hold at most 4096
    // entries whatever their count says; a missing entry below the count reads as empty.
    [[nodiscard]] bool Load();
    // Writes the whole record to its file and marks it hidden (a hidden or read-only record from
    // before is replaced; its attributes stay). False when the file could not be created or
    // written completely: the record is then not saved, whatever the file holds.
    [[nodiscard]] bool Save();
    // Runs `installexe` with "install___" or "uninstall___" and waits; false when it could not be
    // started. `message` receives the registry warning for exit codes -6..-3. A program that is
    // missing, or does not lie inside `setupdirectory`, is not run (true, nothing done).
    bool RunInstallProgram(bool install, std::string& message);
    bool IsRunningFromSetupDirectory();

    // Removal (uninstall flow, and the undo of a failed install). Deletes, in this order: the
    // listed files from the install folder, the listed folders (outermost first; only empty
    // ones go), the shortcut files, the uninstall entry below HKLM, the shortcut folders, the
    // record file, and the install folder when empty. Failures are skipped. Entries setup could
    // not have written are skipped too: a file that is not a bare name, a folder that is not a
    // full path below a root, a link that is not a full path ending in ".lnk", a key that is not
    // one key right below ...\CurrentVersion\Uninstall\. False, with nothing deleted at all,
    // when `setupdirectory` is not a full path (empty included) or is a folder no installation
    // goes into (a root, or a system, Windows, Program Files, profile or temporary folder, or a
    // parent of one: IsRemovableOnThisMachine); true otherwise.
    bool RemoveInstalled();
    bool Uninstall();

    void SetProductName(const std::string& name) { productname = name; }
    void SetSetupDirectory(const std::string& folder);
    void SetInstallExe(const std::string& path) { installexe = path; }
    void SetUninstallKey(const std::string& key) { uninstallkey = key; }
    void SetDirectories(const std::vector<std::string>& folders) { directories = folders; }
    void AddShortcut(const ShortcutEntry& entry) { shortcuts.push_back(entry); }
    void AddFile(const std::string& name) { files.push_back(name); }
    std::string GetProductName() const { return productname; }
    std::string GetSetupDirectory() const { return setupdirectory; }

    std::string productname;
    std::string setupdirectory;
    std::string installexe;
    std::string uninstallkey;
    std::vector<ShortcutEntry> shortcuts;
    std::vector<std::string> directories;
    std::vector<std::string> files;
};
