// bench_install: times a whole installation through the wizard, driven like a user who never
// pauses (not shipped; scripts/bench runs it under Wine).
//
//   bench_install <setup.exe> <install folder>
//   bench_install --copy <folder> <scratch folder>
//
// The first form starts the setup, presses Next on every page as soon as it is up, types
// <install folder> on the location page, presses Next on the summary page (the install action)
// and waits for the finish page; then waits for Finish to be enabled, presses it and waits for
// the setup to end. Meanwhile it watches from outside, every few milliseconds, for what each
// step leaves on the disk and on the screen, and prints one line of milliseconds since just
// before the process was created:
//
//   window_ms     the first window (the extraction dialog)
//   staging_ms    the staging folder exists
//   records_ms    ZURIZU.dll is in it: the archive records are written (module, description next)
//   wizard_ms     the wizard is up (unpacking done, the extraction's closing pause, wizard made)
//   action_ms     Next pressed on the summary page: the install action starts
//   copied_ms     a new link on the desktop: the copy of the staging folder is done
//   uninstaller_ms  the setup's own copy appears in the install folder (after the product links)
//   unlinked_ms   the uninstall link is there: the setup's own copy is done
//   recorded_ms   a new install record: the action's last step
//   finish_ms     the finish page is up (the figure the bench compares)
//   enabled_ms    Finish enabled
//   exit_ms       the setup ended after Finish (it removes its staging folder first)
//
// plus ok=1, the setup's exit code, the staging folder and, last (it may hold blanks), the program
// folder the wizard proposed. A moment not seen (a package without links, say) is -1. ok=0 and
// error=... when a step failed or a message box came up; the setup is ended then.
//
// The second form measures copies of <folder> (in practice an installed product) into fresh
// folders below <scratch folder>: the install action's own tree copy (copy_ms), the same files
// from a list by 1, 2 and 4 threads (copy1_ms...), one thread with a 1 MiB buffer (copybuf_ms),
// a rename of a whole copy within the drive (move_ms), and the deletion of that copy with the
// setup's own code, as the setup deletes its staging folder when it ends (delete_ms). Prints
// ok=1 files=.. bytes=.. and those figures; the other copies stay in <scratch folder> for the
// caller to remove.
#include <windows.h>
#include <prsht.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/system_tools.h"
#include "framework/handles.h"
#include "tests/e2e/driver.h"
#include "tests/support/files.h"

namespace {

// Page captions (code page 936, as the sheet shows them).
const char kLocationCaption[] = "选择安装位置...";
const char kProgramFolderCaption[] = "选择程序文件夹...";
const char kSummaryCaption[] = "开始拷贝文件...";
const char kFinishCaption[] = "安装完成";
constexpr int kFolderEdit = 1005;  // the edit of the location and program folder pages

// Fine enough for steps that take tenths of seconds, light enough to leave the setup its core.
constexpr DWORD kPollMs = 5;
constexpr DWORD kExtractLimitMs = 300000;
constexpr DWORD kPageLimitMs = 20000;
constexpr DWORD kActionLimitMs = 600000;

LARGE_INTEGER gFrequency;

double Since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(gFrequency.QuadPart);
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) ? std::string(path) : std::string();
}

// Window text read without a message: for a window of another process the platform answers
// from its own copy, so a setup busy in its install action does not hold the driver up.
std::string CaptionOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(FindFirstFileA(pattern.c_str(), &data));
    if (!find) return names;
    do {
        if (!IsDots(data.cFileName)) names.push_back(data.cFileName);
    } while (FindNextFileA(find.Get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The moments of one run, in milliseconds since the process was created; -1 until seen.
struct Moments {
    double window = -1, staging = -1, records = -1, wizard = -1, action = -1, copied = -1, uninstaller = -1,
           unlinked = -1, recorded = -1, finish = -1, enabled = -1, exit = -1;
};

class InstallRun {
public:
    InstallRun(std::string exePath, std::string installFolder)
        : exePath_(std::move(exePath)), installFolder_(std::move(installFolder)) {
        const std::size_t slash = exePath_.find_last_of('\\');
        exeName_ = slash == std::string::npos ? exePath_ : exePath_.substr(slash + 1);
        desktop_ = ShellFolder(CSIDL_DESKTOPDIRECTORY);
        programs_ = ShellFolder(CSIDL_COMMON_PROGRAMS);
        records_ = testsupport::SystemFolder() + "\\ZAVOUPCom\\";
    }

    int Run() {
        const e2e::StagingSnapshot stagingBefore = e2e::StagingSnapshot::Take();
        linksBefore_ = Names(desktop_ + "\\*.lnk");
        recordsBefore_ = Names(records_ + "*");
        std::string error;
        QueryPerformanceCounter(&start_);
        if (!setup_.Start(exePath_, error)) return Fail(error);

        // Extraction: the dialog, the staging folder, the records, then the wizard.
        if (!WaitUntil(
                [&] {
                    if (staging_.empty()) {
                        const auto added = e2e::StagingSnapshot::Take().AddedSince(stagingBefore);
                        if (!added.empty()) {
                            staging_ = testsupport::TempFolder() + added.front() + "\\";
                            at_.staging = Since(start_);
                        }
                    }
                    const auto wizards = setup_.Dialogs(e2e::AnyWizard());
                    if (wizards.empty()) return false;
                    sheet_ = wizards.front();
                    return true;
                },
                kExtractLimitMs))
            return Fail("no wizard appeared");
        at_.wizard = Since(start_);

        // The pages, each left as soon as it is up.
        for (int page = 0; page < 10; ++page) {
            const std::string caption = CaptionOf(sheet_.Window());
            if (caption == kFinishCaption) break;
            if (caption == kLocationCaption) {
                e2e::Dialog current(sheet_.CurrentPage());
                if (!current.TypeText(kFolderEdit, installFolder_)) return Fail("cannot type the install folder");
            } else if (caption == kProgramFolderCaption) {
                programFolder_ = e2e::Dialog(sheet_.CurrentPage()).ControlText(kFolderEdit);
            }
            const bool action = caption == kSummaryCaption;
            if (action) at_.action = Since(start_);
            if (!sheet_.PressWizardButton(PSBTN_NEXT)) return Fail("cannot press Next");
            const DWORD limit = action ? kActionLimitMs : kPageLimitMs;
            if (!WaitUntil([&] { return CaptionOf(sheet_.Window()) != caption; }, limit))
                return Fail("the page captioned " + e2e::ForLog(caption) + " stayed");
        }
        const HWND finish = sheet_.Control(e2e::kWizardFinishId);
        if (CaptionOf(sheet_.Window()) != kFinishCaption ||
            !WaitUntil([&] { return finish && IsWindowVisible(finish); }, kPageLimitMs))
            return Fail("no finish page");
        at_.finish = Since(start_);
        if (!WaitUntil([&] { return IsWindowEnabled(finish) != FALSE; }, kPageLimitMs))
            return Fail("Finish stayed disabled");
        at_.enabled = Since(start_);
        sheet_.PressWizardButton(PSBTN_FINISH);
        DWORD code = 0;
        std::string report;
        if (!setup_.WaitForExit(code, report, kPageLimitMs)) return Fail(report);
        at_.exit = Since(start_);

        std::printf("ok=1 window_ms=%.0f staging_ms=%.0f records_ms=%.0f wizard_ms=%.0f action_ms=%.0f copied_ms=%.0f "
                    "uninstaller_ms=%.0f unlinked_ms=%.0f recorded_ms=%.0f finish_ms=%.0f enabled_ms=%.0f exit_ms=%.0f "
                    "exit_code=%lu staging=%s program_folder=%s\n",
                    at_.window, at_.staging, at_.records, at_.wizard, at_.action, at_.copied, at_.uninstaller,
                    at_.unlinked, at_.recorded, at_.finish, at_.enabled, at_.exit, code, staging_.c_str(),
                    programFolder_.c_str());
        return 0;
    }

private:
    int Fail(const std::string& why) {
        std::string boxes;
        for (const auto& box : setup_.Dialogs(e2e::AnyMessageBox())) boxes += " box: " + e2e::ForLog(box.MessageText());
        std::printf("ok=0 error=%s%s\n", why.c_str(), boxes.c_str());
        setup_.Kill();
        return 1;
    }

    // Polls `done` and the markers every kPollMs; false on the limit, a message box (the setup
    // refused or failed something) or the end of the process.
    template <typename Done>
    bool WaitUntil(Done done, DWORD limitMs) {
        LARGE_INTEGER begin;
        QueryPerformanceCounter(&begin);
        for (;;) {
            Look();
            if (done()) return true;
            if (!setup_.IsRunning() || !setup_.Dialogs(e2e::AnyMessageBox()).empty() || Since(begin) > limitMs)
                return false;
            Sleep(kPollMs);
        }
    }

    // Records each moment the first time it is seen; only the next few are looked for.
    void Look() {
        if (at_.window < 0 && !e2e::TopLevelWindows(setup_.Id()).empty()) at_.window = Since(start_);
        if (at_.records < 0 && !staging_.empty() && Exists(staging_ + "ZURIZU.dll")) at_.records = Since(start_);
        if (at_.action < 0) return;
        if (at_.copied < 0 && Names(desktop_ + "\\*.lnk") != linksBefore_) at_.copied = Since(start_);
        if (at_.uninstaller < 0 && Exists(installFolder_ + "\\" + exeName_)) at_.uninstaller = Since(start_);
        if (at_.unlinked < 0 && !programFolder_.empty() &&
            Exists(programs_ + "\\" + programFolder_ + "\\uninstall.lnk"))
            at_.unlinked = Since(start_);
        if (at_.recorded < 0 && Names(records_ + "*") != recordsBefore_) at_.recorded = Since(start_);
    }

    std::string exePath_, installFolder_, exeName_, desktop_, programs_, records_, staging_, programFolder_;
    std::vector<std::string> linksBefore_, recordsBefore_;
    e2e::SetupProcess setup_;
    e2e::Dialog sheet_;
    LARGE_INTEGER start_{};
    Moments at_;
};

// --- copies ---------------------------------------------------------------------------------

struct TreeFile {
    std::string relative;
    unsigned long long size;
};

void ListTree(const std::string& root, const std::string& relative, std::vector<std::string>& folders,
              std::vector<TreeFile>& files) {
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(FindFirstFileA((root + relative + "*").c_str(), &data));
    if (!find) return;
    do {
        if (IsDots(data.cFileName)) continue;
        const std::string name = relative + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(name);
            ListTree(root, name + "\\", folders, files);
        } else {
            files.push_back({name, (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        }
    } while (FindNextFileA(find.Get(), &data));
}

bool CopyWithBuffer(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    UniqueKernelHandle in(CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return false;
    UniqueKernelHandle out(
        CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return false;
    const auto size = static_cast<DWORD>(buffer.size());
    for (DWORD read = 0; ReadFile(in.Get(), buffer.data(), size, &read, nullptr) && read > 0;) {
        DWORD written = 0;
        if (!WriteFile(out.Get(), buffer.data(), read, &written, nullptr) || written != read) return false;
    }
    FILETIME creation, access, write;
    if (GetFileTime(in.Get(), &creation, &access, &write)) SetFileTime(out.Get(), &creation, &access, &write);
    return true;
}

// Copies `files` from `source` into a fresh `destination` with `threads` threads, each taking the
// next file from one list, largest first so that they end together.
bool CopyListed(const std::string& source, const std::string& destination, const std::vector<std::string>& folders,
                std::vector<TreeFile> files, int threads) {
    std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.size > b.size; });
    CreateDirectoryA(destination.c_str(), nullptr);
    for (const auto& folder : folders) CreateDirectoryA((destination + folder).c_str(), nullptr);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            const std::string& relative = files[i].relative;
            if (!CopyFileA((source + relative).c_str(), (destination + relative).c_str(), FALSE)) ok = false;
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) helpers.emplace_back(worker);
    worker();
    for (auto& helper : helpers) helper.join();
    return ok;
}

bool SameTree(const std::string& copy, std::size_t files, unsigned long long bytes) {
    std::vector<std::string> copiedFolders;
    std::vector<TreeFile> copiedFiles;
    ListTree(copy, "", copiedFolders, copiedFiles);
    unsigned long long copiedBytes = 0;
    for (const auto& f : copiedFiles) copiedBytes += f.size;
    return copiedFiles.size() == files && copiedBytes == bytes;
}

int Copies(const std::string& folderArg, const std::string& scratchArg) {
    const std::string source = folderArg.back() == '\\' ? folderArg : folderArg + "\\";
    const std::string scratch = scratchArg.back() == '\\' ? scratchArg : scratchArg + "\\";
    std::vector<std::string> folders;
    std::vector<TreeFile> files;
    ListTree(source, "", folders, files);
    unsigned long long bytes = 0;
    for (const auto& f : files) bytes += f.size;
    CreateDirectoryA(scratch.c_str(), nullptr);
    LARGE_INTEGER start;
    bool ok = !files.empty();
    std::vector<std::string> copies;

    // The install action's own copy: its tree walk, one CopyFileA per file.
    copies.push_back(scratch + "tree\\");
    QueryPerformanceCounter(&start);
    CSystemTools tools;
    ok = tools.CopyTree(source, copies.back(), nullptr) && ok;
    const double copyMs = Since(start);

    // The same files from a list made beforehand, by 1, 2 and 4 threads.
    double listedMs[3] = {};
    const int threads[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        copies.push_back(scratch + "threads" + std::to_string(threads[i]) + "\\");
        QueryPerformanceCounter(&start);
        ok = CopyListed(source, copies.back(), folders, files, threads[i]) && ok;
        listedMs[i] = Since(start);
    }

    // One thread, 1 MiB reads and writes instead of the platform copy's own buffer.
    copies.push_back(scratch + "buffered\\");
    std::vector<char> buffer(1 << 20);
    QueryPerformanceCounter(&start);
    CreateDirectoryA(copies.back().c_str(), nullptr);
    for (const auto& folder : folders) CreateDirectoryA((copies.back() + folder).c_str(), nullptr);
    for (const auto& f : files) ok = CopyWithBuffer(source + f.relative, copies.back() + f.relative, buffer) && ok;
    const double copyBufMs = Since(start);

    // A whole tree moved to another folder of the same drive: one rename.
    const std::string moved = scratch + "moved";
    QueryPerformanceCounter(&start);
    ok = MoveFileExA(copies.front().substr(0, copies.front().size() - 1).c_str(), moved.c_str(), 0) && ok;
    const double moveMs = Since(start);
    copies.front() = moved + "\\";

    // Every file of each copy, with its size, before anything goes.
    for (const std::string& copy : copies) ok = SameTree(copy, files.size(), bytes) && ok;

    // The deletion the setup makes of its staging folder at its end; the other copies are left
    // for the caller, which removes them faster from outside.
    QueryPerformanceCounter(&start);
    ok = tools.DeleteTree(moved) && ok;
    const double deleteMs = Since(start);

    std::printf("ok=%d files=%zu bytes=%llu copy_ms=%.0f copy1_ms=%.0f copy2_ms=%.0f copy4_ms=%.0f copybuf_ms=%.0f "
                "move_ms=%.1f delete_ms=%.0f\n",
                ok ? 1 : 0, files.size(), bytes, copyMs, listedMs[0], listedMs[1], listedMs[2], copyBufMs, moveMs,
                deleteMs);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QueryPerformanceFrequency(&gFrequency);
    if (argc == 4 && std::string(argv[1]) == "--copy") return Copies(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_install <setup.exe> <install folder>\n"
                             "       bench_install --copy <folder> <scratch folder>\n");
        return 2;
    }
    return InstallRun(argv[1], argv[2]).Run();
}
