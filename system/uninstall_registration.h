// The uninstall registration of the install action: a copy of the running setup program in the
// install folder as the uninstaller, a link to it in the product's Start-menu folder, and the
// product's entry in the system's list of installed software (HKEY_LOCAL_MACHINE), each entered
// in the install record so that the uninstall (or the undo of a failed install) removes it.
#pragma once

#include <string>

class InstallRecord;

// Parent of every uninstall entry, below HKEY_LOCAL_MACHINE.
inline constexpr char kUninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The key of `productName`'s uninstall entry: kUninstallKeyPrefix and the name with every "\"
// made "_", so that the name is one key and not a chain of nested ones of which the uninstall
// would delete only the last. Empty for an empty name, which would name the parent itself.
std::string UninstallKeyPath(const std::string& productName);

// Registers the product installed in `installFolder` (with or without a trailing "\") for
// uninstall, in this order: the Start-menu folder `programFolderName` below
// CSystemTools::GetProgramsFolder() is created (and recorded as setup's when that succeeded),
// the link "uninstall.lnk" there is recorded, the running program is copied into `installFolder`
// and its file name recorded, the link to the copy is written, the key UninstallKeyPath is
// recorded, then created with "DisplayName" (`productName` as it stands), "UninstallString" and
// "DisplayIcon" (both the copy's full path).
// True only when all three values were written. A failed copy or link does not fail it; what
// was done before a failing write stays done and recorded. An empty `productName` is refused
// before anything is touched (false, `record` unchanged). On a platform without a Programs
// folder the Start-menu folder and the link are left out and the registration goes on.
[[nodiscard]] bool RegisterUninstall(InstallRecord& record, const std::string& installFolder,
                                     const std::string& programFolderName, const std::string& productName);
