// Reading the package description file and the conflicting-programs file into theSettings.
#include "engine/install_record.h"
#include "engine/system_tools.h"
#include "format/payload_layout.h"
#include "framework/mbcs.h"
#include "payload/package_settings.h"
#include "payload/profile_values.h"

namespace {

const char kDefaultText[] = "Setup Application";

// A file of the package is named relative to the staging folder: bare names, maybe through
// subfolders ("\" or "/"). Anything else ("..\..\x", "C:\x", "\\server\x", a device name)
// would have setup show, copy or start a file from outside the package; it reads as not given.
std::string PackageFileName(const std::string& name) {
    std::string path = name;
    for (char& c : path) c = c == '/' ? '\\' : c;  // 0x2F is never the trail byte of a character
    for (const std::string& part : mbcs::Split(path, '\\')) {
        if (!IsBareFileName(part)) return std::string();
    }
    return name;
}

}  // namespace

int PackageSettings::LoadPackage() {
    if (!ExtractPayload()) return 0;
    ReadPackageValues();
    return 1;
}

int PackageSettings::LoadPackageFrom(const std::string& imagePath) {
    if (!ExtractPayloadFrom(imagePath)) return 0;
    ReadPackageValues();
    return 1;
}

void PackageSettings::ReadPackageValues() {
    const std::string& file = descriptionPath;
    productName = ReadProfileValue(file, "Strings", "ProductName", kDefaultText);
    productDescription = ReadProfileValue(file, "Strings", "ProductDescription", kDefaultText);
    productVersion = ReadProfileValue(file, "Strings", "ProductVersion", kDefaultText);
    installSize = ParseProfileSize(ReadProfileValue(file, "install_size", "Size", ""));
    productId = mbcs::Trim(ReadProfileValue(file, "Strings", "ProductID", ""));
    agreementPath = stagingFolder + PackageFileName(mbcs::Trim(ReadProfileValue(file, "Strings", "AgreementFileName", "")));
    installFileName = PackageFileName(mbcs::Trim(ReadProfileValue(file, "Strings", "InstallFileName", "")));
    titlePicPath = stagingFolder + PackageFileName(mbcs::Trim(ReadProfileValue(file, "Strings", "TitlePic", "")));
    needReboot = ParseProfileInt(ReadProfileValue(file, "Strings", "NeedReboot", "0"));

    packFilePath = stagingFolder + payload::kPackFileName;
    enemiesFilePath = stagingFolder + payload::kEnemiesFileName;
    ReadConflicts(enemiesFilePath);
}

int PackageSettings::ReadConflicts(const std::string& path) {
    const std::string ids = ReadProfileValue(path, "enemy_info", "ids", "");
    if (ids.empty()) return 0;
    // Pieces are taken as they stand (a blank is part of the identifier). Each names a record
    // file, so only a bare file name names a product: an empty piece (",," or a trailing comma)
    // would be the record folder itself, which exists on every machine that has installed
    // anything, and "..\x" or "C:\x" would test some file outside it.
    for (const std::string& id : mbcs::Split(ids, ',')) {
        if (IsBareFileName(id)) enemyIds.insert(id);
    }
    notifyMessage = ReadProfileValue(path, "enemy_info", "notify_msg", "");
    return 1;
}

bool PackageSettings::HasConflict() {
    InstallRecord record;
    for (const std::string& id : enemyIds) {
        if (record.RecordExists(id)) return true;
    }
    return false;
}
