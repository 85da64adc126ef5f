#include "engine/private_folder.h"

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <vector>

#include "framework/handles.h"
#include "framework/mbcs.h"

namespace {

// The folders CreateAndHoldPrivateFolder keeps open: the staging folder, made in the extraction
// worker and let go at exit in the user-interface thread, one after the other, never at once.
std::vector<HANDLE> gHeld;

bool IsAdministrator() {
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    // Without elevation the group is in the token for denying only, and this says no.
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
           CheckTokenMembership(nullptr, admins, &member) && member;
}

// The process's user in the descriptor language ("S-1-5-21-..."); empty on failure.
std::string UserSidText() {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return std::string();
    DWORD buffer[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1];
    DWORD length = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &length)) return std::string();
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

// "P": protected, so nothing of the temporary folder's list comes in; "OICI": every file and
// folder made inside gets the same entries; "FA": full access; BA, SY: Administrators, SYSTEM.
std::string PrivateFolderSecurity() {
    std::string sddl = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (!IsAdministrator()) {
        const std::string user = UserSidText();
        if (user.empty()) return std::string();
        sddl += "(A;OICI;FA;;;" + user + ")";
    }
    return sddl;
}

// `path` ("C:\..." or "\\server\share\...") as the native API names it, in UTF-16, without a
// trailing "\"; empty when it is neither.
std::wstring NativePath(const std::string& path) {
    const std::wstring wide = mbcs::ToWide(mbcs::WithoutTrailingBackslashes(path));
    if (wide.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + wide.substr(2);
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\??\\" + wide;
    return std::wstring();
}

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                              PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// Creates the folder and returns it open, sharing reading and writing but not deletion; null on
// failure. CreateDirectory and an open after it would leave a moment in which another program
// could put its own folder in place of the new one; the native call makes and opens it in one.
HANDLE CreateOpenFolder(const std::string& path) {
    const std::wstring native = NativePath(path);
    const auto create = reinterpret_cast<NtCreateFileFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateFile")));
    const std::string sddl = PrivateFolderSecurity();
    if (native.empty() || native.size() * sizeof(wchar_t) > 0xFFFE || !create || sddl.empty()) return nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(native.c_str());
    name.Length = static_cast<USHORT>(native.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK status{};
    HANDLE folder = nullptr;
    // Reading access is asked for because sharing is only weighed for handles that have some;
    // FILE_CREATE fails when the name is taken, whatever it names.
    const NTSTATUS result =
        create(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, &object, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
               FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
               nullptr, 0);
    LocalFree(descriptor);
    return NT_SUCCESS(result) ? folder : nullptr;
}

}  // namespace

bool CreatePrivateFolder(const std::string& path) {
    const HANDLE folder = CreateOpenFolder(path);
    if (!folder) return false;
    CloseHandle(folder);
    return true;
}

bool CreateAndHoldPrivateFolder(const std::string& path) {
    const HANDLE folder = CreateOpenFolder(path);
    if (!folder) return false;
    gHeld.push_back(folder);
    return true;
}

void ReleaseHeldFolders() {
    for (HANDLE folder : gHeld) CloseHandle(folder);
    gHeld.clear();
}
