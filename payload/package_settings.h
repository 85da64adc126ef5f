// PackageSettings: what the description files say about the package, the staging paths, and the
// conflicting-product data. One instance, theSettings, lives for the whole process: the
// extraction worker fills it once; everything after the extraction dialog only reads it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// How extraction reports progress; the extraction dialog implements it on its progress bar.
class IExtractProgress {
public:
    virtual ~IExtractProgress() = default;
    virtual void SetSteps(int count) = 0;  // restart with `count` steps, at position 0
    virtual void Advance(int steps) = 0;   // move on; callers pass 1
    // How far the unpacking module got: `done` of `total` parts (bytes, or a scaled figure).
    // Called from inside the module's call, so it must neither block for long nor stop the
    // calling thread there.
    virtual void ShowUnpacked(std::uint64_t done, std::uint64_t total) {
        (void)done;
        (void)total;
    }
};

class PackageSettings {
public:
    PackageSettings() = default;
    virtual ~PackageSettings() = default;

    // Extracts the payload, unpacks the archives and reads the description files.
    // 1 on success, 0 when extraction failed (the package values then keep their defaults).
    int LoadPackage();
    // The same for the payload appended to the file `imagePath` instead of the running program.
    int LoadPackageFrom(const std::string& imagePath);
    // 1 when every step up to unpacking succeeded. Fills stagingFolder and descriptionPath.
    // stagingFolder is set only once this run has created the folder, so that whoever removes
    // it at exit never removes a folder that was there before.
    int ExtractPayload();
    int ExtractPayloadFrom(const std::string& imagePath);
    // Writes every record of the file `imagePath` into stagingFolder, reading it a few megabytes
    // at a time (never whole: packages may be gigabytes), after SetSteps(2) on progressSink and
    // with one step per marker; archive records are added to `archives` in payload order. False,
    // with no step reported, when the file cannot be opened or is empty; false too when it cannot
    // be read to its end or a stop was requested (UnpackStopRequested), and then the record being
    // written is removed again. Reading stops at `packageEnd` (the end of a checked package).
    // False too when a record could not be written to its end (a full disk), with the platform's
    // error in `writeError`, which is 0 after every other outcome.
    bool WritePayloadFromFile(const std::string& imagePath, std::vector<std::string>& archives,
                              std::uint64_t packageEnd = UINT64_MAX, unsigned long* writeError = nullptr);
    // The same for a payload already in memory, begin..end (no SetSteps).
    void WritePayloadRecords(const unsigned char* begin, const unsigned char* end,
                             std::vector<std::string>& archives);
    // Writes one record: header at `start`, content up to (not including) `end`.
    // False, with nothing written, for a damaged record, a name that is not a bare file name,
    // a path that does not fit 260 bytes, or a file that cannot be created or fully written.
    bool WritePayloadRecord(const unsigned char* start, const unsigned char* end,
                            const std::string& folder, std::vector<std::string>* archives);
    // Reads the description file (descriptionPath) and the conflicts file into the fields. A file
    // name of the package (agreement, install program, title picture) that would lead out of
    // the staging folder reads as not given.
    void ReadPackageValues();
    // Hands every archive to the unpacking module. 1 when the module loaded and all succeeded.
    int UnpackArchives(const std::vector<std::string>& archives);
    // The last step of an uninstall: hands `installFolder` (and a copy of the title picture, in a
    // temporary folder of its own) to the package's restart program, which outlives this process.
    // Does nothing when the package carries no such program.
    void LaunchRestartProgram(const std::string& installFolder);
    // 1 when the conflicts file has a non-empty ids value.
    int ReadConflicts(const std::string& path);
    // True when any product of enemyIds is installed.
    bool HasConflict();

    std::string productName;
    std::string productDescription;
    std::string productVersion;
    std::string productId;
    std::string agreementPath;
    std::string installFileName;
    std::string titlePicPath;
    std::string stagingFolder;
    std::string packFilePath;
    std::string descriptionPath;
    int needReboot = 0;
    std::uint64_t installSize = 0;  // unsigned 64-bit: products of 2 GiB and more are valid
    std::string enemiesFilePath;
    std::set<std::string> enemyIds;
    std::string notifyMessage;
    IExtractProgress* progressSink = nullptr;
};

extern PackageSettings theSettings;

// How much of the setup file extraction holds in memory at a time (WritePayloadFromFile).
inline constexpr std::uint32_t kPayloadWindowSize = 4u << 20;

// The restart program's file in the staging folder, and the token that tells it the line is ours.
inline constexpr char kRestartProgramName[] = "ZAVOInstallRestart.exe";
inline constexpr char kRemovalToken[] = "_ZAVO_REMOVAL_TOKEN_";

// The line handed to the restart program: restart flag, token, description, install folder and
// the picture copy's path, joined by "*" as they stand.
std::string MakeHandOverLine(int needReboot, const std::string& description, const std::string& installFolder,
                             const std::string& picturePath);

// Reads `path` into one zero-initialised GlobalAlloc block; only for files known to be small
// (extraction itself streams: WritePayloadFromFile). `block` is null when nothing could be
// read (an empty file, a failed or short read); the caller releases it with GlobalFree. False
// when the file could not be opened or sized (4 GiB or more counts as not sized).
bool ReadWholeFile(const std::string& path, unsigned char*& block, unsigned char*& end);
