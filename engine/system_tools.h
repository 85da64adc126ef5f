// CSystemTools: the stateless service object. Callers make one on the stack wherever they need a
// system service. Its operations are implemented in the system_tools_*.cpp files by topic.
// All paths are code page 936 byte strings.
#pragma once

#include <windows.h>
// winbase.h keeps a 16-bit era macro of this name.
#undef GetFreeSpace

#include <cstdint>
#include <string>
#include <vector>

class CSystemTools {
public:
    virtual ~CSystemTools() = default;

    // --- platform (app/platform_gate.cpp) ---
    // 0 = Windows NT 4, 1 = a later NT-family version, 2 = the Windows 95 family,
    // 3 = any other platform or a failed version query.
    int GetPlatformCode();

    // --- staging folder name (system_tools_unique.cpp) ---
    // A new GUID in lower-case text form with every "-" replaced by "_"; empty on failure.
    std::string MakeUniqueName();

    // --- runtime libraries beside the executable (system_tools_runtime.cpp) ---
    // Copies the runtime libraries the unpacking module may need from `folder` into the
    // executable's folder; only libraries missing there are copied, and only those are
    // removed again by RemoveRuntimeLibraries.
    bool CopyRuntimeLibraries(const std::string& folder);
    void RemoveRuntimeLibraries();

    // --- files and folders (system_tools_files.cpp) ---
    bool FileExists(const std::string& path);
    std::string GetSystemFolder();              // no trailing "\"
    std::string GetModuleFolder();              // ends in "\"
    bool IsModuleInFolder(const std::string& folder);
    bool EnsureFolder(const std::string& path, bool create);
    int CreateFolderChain(const std::string& path, std::vector<std::string>& created);
    bool CopyTree(const std::string& source, const std::string& destination,
                  std::vector<std::string>* copied);
    bool CopySelfTo(const std::string& folder, std::string& name);
    bool CheckInstallDrive(const std::string& path);
    std::uint64_t GetFreeSpace(const std::string& path);
    bool IsFolderEmpty(const std::string& path);
    bool DeleteTree(const std::string& root);

    // --- processes (system_tools_process.cpp) ---
    bool RunProcess(const std::string& program, const std::string& argument, bool wait,
                    std::string& message);
    bool RestartWindows();
};

// Clears FILE_ATTRIBUTE_READONLY from `path` when it is set.
void ClearReadOnly(const std::string& path);
