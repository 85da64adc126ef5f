/*
 * Reads a file's DACL into AccessList entries, with the SIDs in the `known` table shortened to
 * their aliases, and checks that list against the private-folder rule, returning a text that names
 * the first problem found. The checks run in order: a list that cannot be read, any grant to WD,
 * BU or AU, and then, outside Wine only, inheritance and the exact entries. Each message ends with
 * the whole list as written by Describe.
 */
#include "tests/support/security.h"

#include <aclapi.h>
#include <sddl.h>

#include "tests/support/links.h"

namespace testsupport {

namespace {

// Gives the SID's string form, or the alias from the table for the five listed SIDs, so that
// checks compare short names; "?" when the SID cannot be converted.
std::string WhoOf(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string who = text;
    // The string comes from a LocalAlloc'd buffer and is copied before it is freed.
    LocalFree(text);
    const struct {
        const char* sid;
        const char* alias;
    } known[] = {{"S-1-5-32-544", "BA"}, {"S-1-5-18", "SY"}, {"S-1-1-0", "WD"}, {"S-1-5-32-545", "BU"}, {"S-1-5-11", "AU"}};
    for (const auto& k : known)
        if (who == k.sid) return k.alias;
    return who;
}

}  // namespace

AccessList ReadAccessList(const std::string& path) {
    AccessList list;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // On failure the list stays unread with no entries; `dacl` points into `descriptor`, so the
    // descriptor is freed only after the loop.
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return list;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A null DACL counts as unread even though the call succeeded.
    list.read = dacl != nullptr;
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    // Only allow and deny entries are kept; other ACE types are skipped, so `entries` may hold
    // fewer than AceCount.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // SidStart is where the SID stored inside the ACE begins.
            list.entries.push_back({WhoOf(&allowed->SidStart), true, allowed->Mask});
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            auto* denied = static_cast<ACCESS_DENIED_ACE*>(ace);
            list.entries.push_back({WhoOf(&denied->SidStart), false, denied->Mask});
        }
    }
    LocalFree(descriptor);
    return list;
}

namespace {

// A null token checks the calling thread's effective token; a deny-only Administrators group does
// not count as membership.
bool IsAdministrator() {
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
           CheckTokenMembership(nullptr, admins, &member) && member;
}

std::string Describe(const std::vector<AccessEntry>& entries) {
    std::string text;
    for (const AccessEntry& e : entries) {
        char mask[16];
        // Hex without a prefix, e.g. FILE_ALL_ACCESS gives "1f01ff".
        wsprintfA(mask, "%lx", e.mask);
        text += std::string(" ") + (e.allows ? "allow " : "deny ") + e.who + ":" + mask;
    }
    // Each entry begins with a space, so the result can follow a colon directly.
    return text.empty() ? " (none)" : text;
}

}  // namespace

std::string PrivateFolderProblems(const std::string& path) {
    const AccessList list = ReadAccessList(path);
    if (!list.read) return "no access list could be read for " + path;
    for (const AccessEntry& e : list.entries) {
        // A deny entry for these groups is fine; only a grant fails.
        if (e.allows && (e.who == "WD" || e.who == "BU" || e.who == "AU"))
            return "grants " + e.who + " access:" + Describe(list.entries);
    }
    // Under Wine the list is made up from Unix permissions, so only the grants above are checked.
    if (UnderWine()) return std::string();
    if (!list.isProtected) return "the list inherits from the parent:" + Describe(list.entries);
    // The comparison is order-sensitive: BA must come first, then SY, both with exactly
    // FILE_ALL_ACCESS.
    const std::vector<AccessEntry> expected = {{"BA", true, FILE_ALL_ACCESS}, {"SY", true, FILE_ALL_ACCESS}};
    std::vector<AccessEntry> found = list.entries;
    // A process without administrative rights is let into its own folder (third entry).
    if (!IsAdministrator() && found.size() == 3 && found[2].allows && found[2].mask == FILE_ALL_ACCESS) found.pop_back();
    if (found != expected) return "unexpected entries:" + Describe(list.entries);
    return std::string();
}

}  // namespace testsupport
