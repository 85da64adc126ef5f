// InstallRecord: what one installation created, kept in memory and in a hidden record file
// named after the product identifier in the folder "ZAVOUPCom" below the system directory.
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
    // Empty when the product identifier is empty.
    std::string GetRecordPath();
    // True when the record file of product `id` exists. Creates nothing; an empty `id` is no record.
    bool RecordExists(const std::string& id);
    // Fills the record from its file; false (record untouched) when there is no path or no file.
    // Values keep at most 511 bytes; lists are replaced, never appended to.
    [[nodiscard]] bool Load();
    // Writes the whole record to its file and marks it hidden (a hidden or read-only record from
    // before is replaced; its attributes stay). False when the file could not be created or
    // written completely: the record is then not saved, whatever the file holds.
    [[nodiscard]] bool Save();
    // Runs `installexe` with "install___" or "uninstall___" and waits; false when it could not be
    // started. `message` receives the registry warning for exit codes -6..-3.
    bool RunInstallProgram(bool install, std::string& message);
    bool IsRunningFromSetupDirectory();

    // Removal (uninstall flow).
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
