// Entry point of ZAVOInstallRestart.exe: finishes an uninstall after the uninstaller has ended.
#include <windows.h>

#include "app/library_search.h"
#include "engine/system_tools.h"
#include "framework/app.h"
#include "restart/end_dialog.h"
#include "restart/folder_guard.h"
#include "restart/handover.h"
#include "restart/removal.h"

namespace {

std::string TempFolder() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

int FinishUninstall(const HandOver& handOver) {
    const std::string temp = TempFolder();
    // The uninstaller may have left us its current folder, often the install folder: a process's
    // current folder cannot be removed, so step out of it.
    if (!temp.empty()) SetCurrentDirectoryA(temp.c_str());

    bool leftOver = false;
    if (!handOver.installFolder.empty()) {
        if (IsRemovableOnThisMachine(handOver.installFolder)) {
            const UniqueKernelHandle parent = OpenParentProcess();
            leftOver = !RemoveWhenFree(handOver.installFolder, parent.Get(), kRemovalBoundMs, kRetryMs);
        } else {
            leftOver = true;  // refused: a folder the system or the user relies on
        }
    }

    // Without a display the dialog cannot be made (-1) and the program simply goes on.
    CEndDialog dialog(handOver, leftOver);
    (void)dialog.DoModal();

    CSystemTools tools;
    const std::string pictureFolder = FolderOf(handOver.picturePath);
    if (IsOwnTempFolder(pictureFolder, temp)) (void)tools.DeleteTree(pictureFolder);

    // Before the self-removal: under Wine a restart ends every other program, the copy included.
    if (dialog.RestartRequested()) (void)tools.RestartWindows();
    (void)StartSelfRemoval();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a library by name (the common controls, the shell), and before
    // the first call into a delay-loaded one (see app/library_search.h). This program has no
    // global object whose constructor could come first.
    RestrictLibrarySearch();
    AfxSetResourceHandle(instance);
    const std::string argument = ArgumentOf(GetCommandLineA());

    std::uintptr_t process = 0;
    std::string program;
    if (ParseCleanupArgument(argument, process, program)) return RunCleanup(reinterpret_cast<HANDLE>(process), program);

    HandOver handOver;
    if (!ParseHandOver(argument, handOver)) return 1;  // not from our uninstaller: nothing to do
    return FinishUninstall(handOver);
}
