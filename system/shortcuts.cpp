#include "system/shortcuts.h"

#include <shlobj.h>

#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "framework/app.h"
#include "framework/handles.h"
#include "framework/mbcs.h"

namespace {

const char kCannotCreateShortcut[] = "无法创建快捷方式!";
const char kLinkExtension[] = ".lnk";

// The answer for a path that does not fit its buffer: the link is refused, never saved under a
// cut name that could be another file.
const HRESULT kPathTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

HRESULT ReportFailedSave(HRESULT result) {
    AfxMessageBox(kCannotCreateShortcut, MB_OK);
    return result;
}

}  // namespace

HRESULT CSystemTools::CreateShortcut(const std::string& target, const std::string& linkPath,
                                     const std::string& description) {
    // The wide buffer the save takes holds 260 characters, but the uninstall removes the link
    // through the narrow file calls, whose buffers hold 260 bytes: a link that fits only the
    // first could be written and never removed. A target that does not fit would be cut.
    if (!FitsPathBuffer(linkPath) || !FitsPathBuffer(target)) return ReportFailedSave(kPathTooLong);

    // Declared first so that it ends last, after the interfaces below are released.
    ComInitializer com;
    ComPtr<IShellLinkA> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                      link.PutVoid());
    if (FAILED(result)) return result;
    // A target or description the object turns down shows up when the link is used; the save
    // below is what decides whether there is a link at all.
    (void)link->SetPath(target.c_str());
    (void)link->SetDescription(description.c_str());

    ComPtr<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    if (FAILED(result)) return result;

    const std::wstring widePath = mbcs::ToWide(linkPath);
    result = file->Save(widePath.c_str(), TRUE);
    return result == S_OK ? result : ReportFailedSave(result);
}

bool MakeProductShortcut(InstallRecord& record, const std::string& folder, const std::string& name,
                         const std::string& targetFolder, bool isDesktop) {
    // On a platform without the special folders the caller's folder is empty or "\<program
    // folder>": a link there would go to the root of the current drive, and its record entry
    // would have the uninstall delete something at a place nobody chose.
    if (!IsFullPath(folder)) return false;

    const std::string linkFolder = mbcs::WithTrailingBackslash(folder);
    // Only a folder this call made is the product's to remove; the desktop never is, even
    // when it had to be made.
    const bool created = CreateFolder(linkFolder);
    ShortcutEntry entry;
    entry.directory = created && !isDesktop ? linkFolder : std::string();
    entry.link = linkFolder + name + kLinkExtension;

    CSystemTools tools;
    const HRESULT result =
        tools.CreateShortcut(mbcs::WithTrailingBackslash(targetFolder) + name, entry.link, kShortcutDescription);
    record.AddShortcut(entry);
    return result == S_OK;
}
