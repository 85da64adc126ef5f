// Reading back the access list of a file or folder, for tests of folders that must be private.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

struct AccessEntry {
    std::string who;  // "BA" (Administrators), "SY" (SYSTEM), "WD" (Everyone), "BU" (Users),
                      // "AU" (Authenticated Users), else the SID as text
    bool allows = true;
    DWORD mask = 0;
    bool operator==(const AccessEntry& other) const {
        return who == other.who && allows == other.allows && mask == other.mask;
    }
};

struct AccessList {
    bool read = false;        // false when the list could not be read
    bool isProtected = false;  // SE_DACL_PROTECTED: nothing inherited from the parent
    std::vector<AccessEntry> entries;
};

// GetNamedSecurityInfoA's access list of `path`, entries in their order.
AccessList ReadAccessList(const std::string& path);

// What is wrong with `path` as a folder private to administrators (engine/private_folder.h);
// empty when nothing is. On Windows its list must be protected and allow full access to
// Administrators and SYSTEM only (and to this process's user when it is no administrator).
// Wine keeps no list of its own for a file: it makes one up from the Unix permissions (the
// owner, SYSTEM, and Everyone for what all users may do), so there only a grant to everybody
// can show, and must not.
std::string PrivateFolderProblems(const std::string& path);

}  // namespace testsupport
