// Handing the end of an uninstall over to the restart program, which outlives the uninstaller.
#include <windows.h>

#include "engine/private_folder.h"
#include "engine/system_tools.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "format/decimal_text.h"

std::string MakeHandOverLine(int needReboot, const std::string& description, const std::string& installFolder,
                             const std::string& picturePath) {
    return DecimalText(needReboot) + "*" + kRemovalToken + "*" + description + "*" + installFolder + "*" + picturePath;
}

void PackageSettings::LaunchRestartProgram(const std::string& installFolder) {
    CSystemTools tools;
    const std::string program = stagingFolder + kRestartProgramName;
    // Without the program nobody would ever remove the picture's copy: make none.
    if (!tools.FileExists(program)) return;
    char temp[MAX_PATH] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    const std::string unique = tools.MakeUniqueName();
    std::string picture;
    // The picture goes into a folder of its own: the staging folder is gone once setup ends.
    if (length > 0 && length < sizeof temp && !unique.empty()) {
        const std::string folder = mbcs::WithTrailingBackslash(std::string(temp, length)) + unique + "_zavo\\";
        if (FitsPathBuffer(folder + "pic_title.bmp")) {
            // Private like the staging folder: the restart program, elevated, reads it and then
            // deletes it.
            (void)CreatePrivateFolder(folder);
            picture = folder + "pic_title.bmp";
            CopyFileA(titlePicPath.c_str(), picture.c_str(), FALSE);
        }
    }
    std::string message;
    (void)tools.RunProcess(program, MakeHandOverLine(needReboot, productDescription, installFolder, picture), false,
                           message);
}
