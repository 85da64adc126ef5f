#include "system/uninstall_registration.h"

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "system/registry.h"
#include "system/shortcuts.h"

namespace {

const char kUninstallLinkName[] = "uninstall.lnk";
const char kDisplayNameValue[] = "DisplayName";
const char kUninstallStringValue[] = "UninstallString";
const char kDisplayIconValue[] = "DisplayIcon";

// Every "\" character made "_"; a double-byte character whose trail byte is 0x5C stays whole.
std::string WithoutSeparators(std::string text) {
    for (std::size_t at = mbcs::FindChar(text, '\\'); at != std::string::npos; at = mbcs::FindChar(text, '\\', at + 1))
        text[at] = '_';
    return text;
}

// Writes the uninstall entry; stops at the first step that fails.
bool WriteUninstallEntry(const std::string& keyPath, const std::string& productName,
                         const std::string& uninstallerPath) {
    CRegistryKey registry;
    return registry.SetRootKey(HKEY_LOCAL_MACHINE) && registry.CreateKey(keyPath) && registry.SetKey(keyPath, true) &&
           registry.SetStringValue(kDisplayNameValue, productName) &&
           registry.SetStringValue(kUninstallStringValue, uninstallerPath) &&
           registry.SetStringValue(kDisplayIconValue, uninstallerPath);
}

}  // namespace

std::string UninstallKeyPath(const std::string& productName) {
    if (productName.empty()) return std::string();
    return kUninstallKeyPrefix + WithoutSeparators(productName);
}

bool RegisterUninstall(InstallRecord& record, const std::string& installFolder, const std::string& programFolderName,
                       const std::string& productName) {
    // Checked before anything is made: an empty name would put the values into the parent key
    // of every product's entry, and the uninstall would then be asked to delete that key.
    const std::string keyPath = UninstallKeyPath(productName);
    if (keyPath.empty()) return false;

    CSystemTools tools;
    // Without a Programs folder (an unknown platform) the folder would be "\<name>" at the root
    // of the current drive: the uninstall link is left out rather than put there.
    const std::string programs = tools.GetProgramsFolder();
    std::string linkPath;
    if (IsFullPath(programs)) {
        const std::string programFolder = programs + "\\" + programFolderName;
        // As a rule the folder is already there, made for the product's own links, and it is
        // then removed through their entry; this entry carries it only when made here.
        const bool created = CreateFolder(programFolder);
        linkPath = programFolder + "\\" + kUninstallLinkName;
        ShortcutEntry entry;
        entry.directory = created ? programFolder : std::string();
        entry.link = linkPath;
        record.AddShortcut(entry);
    }

    std::string uninstallerName;
    // A failed copy does not stop the registration: the undo of the install removes by the
    // record what is there, and the entry is what makes the product removable at all.
    (void)tools.CopySelfTo(installFolder, uninstallerName);
    // Without its own file name the program has nothing to register as its uninstaller.
    if (uninstallerName.empty()) return false;
    record.AddFile(uninstallerName);
    const std::string uninstallerPath = mbcs::WithTrailingBackslash(installFolder) + uninstallerName;

    // A link that could not be written has been reported by CreateShortcut itself.
    if (!linkPath.empty()) (void)tools.CreateShortcut(uninstallerPath, linkPath, kShortcutDescription);

    // Recorded before the first write, so that the undo finds a key that was half written.
    record.SetUninstallKey(keyPath);
    return WriteUninstallEntry(keyPath, productName, uninstallerPath);
}
