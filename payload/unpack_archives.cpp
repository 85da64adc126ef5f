// Hands the package's archives to the unpacking module that travels in the package.
#include <windows.h>

#include "engine/system_tools.h"
#include "format/payload_layout.h"
#include "format/unpacker_abi.h"
#include "framework/app.h"
#include "framework/handles.h"
#include "payload/package_settings.h"
#include "payload/unpack_stop.h"
#include "format/decimal_text.h"

namespace {

// Each followed by the error number.
const char kLoadModuleFailedText[] = "加载解压DLL失败，错误号：";
const char kFindExportFailedText[] = "加载解压函数失败，错误号：";

void ShowFailure(const char* text, DWORD error) {
    AfxMessageBox(text + DecimalText(static_cast<int>(error)));
}

// Loads the module from `path` only, and the libraries it needs from its own folder or the system
// directory: never through the ordinary search order, which starts with the folder the setup
// program runs from (a Downloads folder where anyone can leave a library of that name) and the
// current directory. The LOAD_LIBRARY_SEARCH_* flags came with the update that brought
// AddDllDirectory; without it, LOAD_WITH_ALTERED_SEARCH_PATH at least puts the module's own
// folder in place of the program's.
HMODULE LoadModuleByFullPath(const std::string& path) {
    if (path.size() < 3 || path[1] != ':' || !FitsPathBuffer(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const bool searchFlags = kernel && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
    const DWORD flags = searchFlags ? (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)
                                    : LOAD_WITH_ALTERED_SEARCH_PATH;
    return LoadLibraryExA(path.c_str(), nullptr, flags);
}

// Where the module's byte counts go: one archive's share of the whole bar.
struct ProgressTarget {
    IExtractProgress* sink;
    std::uint64_t archive;  // 0-based index of the archive being unpacked
    std::uint64_t archives;
};

constexpr std::uint64_t kProgressScale = 1000;

void __stdcall OnUnpacked(void* context, std::uint64_t done, std::uint64_t total) {
    const auto* target = static_cast<const ProgressTarget*>(context);
    if (!target->sink || total == 0 || target->archives == 0) return;
    if (done > total) done = total;
    const std::uint64_t whole = target->archives * kProgressScale;
    target->sink->ShowUnpacked(target->archive * kProgressScale + done * kProgressScale / total, whole);
}

template <typename Proc>
Proc FindExport(HMODULE module, const char* name) {
    // Through void*: FARPROC's type has nothing to do with the export's.
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int PackageSettings::UnpackArchives(const std::vector<std::string>& archives) {
    CSystemTools tools;
    // Result not used: a module that needs a library that is not there fails to load and says so.
    tools.CopyRuntimeLibraries(stagingFolder);

    int result = 1;
    {
        UniqueModule module(LoadModuleByFullPath(stagingFolder + payload::kUnpackerName));
        if (!module) {
            const DWORD error = GetLastError();
            ShowFailure(kLoadModuleFailedText, error);
            result = 0;
        } else {
            const auto unpack = FindExport<UnzipAndDencryptProc>(module.Get(), payload::kUnpackerExport);
            if (!unpack) {
                const DWORD error = GetLastError();
                ShowFailure(kFindExportFailedText, error);
                result = 0;
            } else {
                // Optional exports: a module without them can neither be stopped early nor show
                // how far it got, and still unpacks.
                const auto stop = FindExport<UnzipStopProc>(module.Get(), kUnzipStopExport);
                const auto setProgress = FindExport<UnzipSetProgressProc>(module.Get(), kUnzipSetProgressExport);
                ProgressTarget target = {progressSink, 0, archives.size()};
                if (setProgress) setProgress(&OnUnpacked, &target);
                PublishUnpackStop(stop);
                for (const std::string& archive : archives) {
                    if (UnpackStopRequested() || !unpack(archive.c_str(), stagingFolder.c_str())) {
                        result = 0;
                        break;
                    }
                    ++target.archive;
                }
                // Withdrawn before the module goes, so that a late Cancel never calls into it.
                PublishUnpackStop(nullptr);
                if (setProgress) setProgress(nullptr, nullptr);
            }
        }
    }  // the module is released here, before its libraries are removed

    tools.RemoveRuntimeLibraries();
    return result;
}
