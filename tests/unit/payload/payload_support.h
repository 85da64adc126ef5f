// Shared pieces of the payload tests: crafted payloads, scratch folders, file helpers, the
// stand-in unpacking modules and a watcher that answers message boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "format/payload_layout.h"

namespace payload_test {

// One record as the packer lays it out: marker, three times, name, zero byte, content.
inline std::string Record(const std::string& name, const std::string& content,
                          const payload::FileTimes& times = {}) {
    unsigned char header[payload::kTimesSize];
    payload::PutU64(header, times.creation);
    payload::PutU64(header + 8, times.lastAccess);
    payload::PutU64(header + 16, times.lastWrite);
    return payload::BuildMarker() + std::string(reinterpret_cast<char*>(header), sizeof header) + name +
           std::string(1, '\0') + content;
}

// Bytes standing in for the setup program's own image in front of the payload.
inline constexpr char kImageStart[] = "MZ\x90\0\x03\0\0\0 stand-in image ";
inline const std::string kImage = std::string(kImageStart, sizeof kImageStart - 1) + std::string(300, '\xCC');

std::string TempFolder();  // GetTempPathA, ends in "\"
std::string ModuleFolder();  // the test program's folder, ends in "\"

bool WriteBytes(const std::string& path, const std::string& data);
// Content of the file, or "<missing>" when it cannot be opened.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// Names in `folder` (files and subfolders, no "." or ".."), sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// Deletes `folder` and everything below it.
void RemoveTree(const std::string& folder);

// A fresh folder under the temporary folder, removed with everything in it at the end of the
// test. Path ends in "\".
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The built stand-in modules beside the test program (tests/fixtures).
inline const char kFixtureModule[] = "payload_fixture_unpacker.dll";
inline const char kFixtureNoExport[] = "payload_fixture_noexport.dll";
std::string FixtureBytes(const char* name);

// A message box seen and closed by the watcher.
struct SeenBox {
    std::string caption;
    std::string text;
};

// Watches the windows of the thread that made it and presses OK on every message box that
// thread shows, so code that reports through a message box can run to its end in a test. Polls
// until destroyed.
class MessageBoxWatcher {
public:
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    std::vector<SeenBox> Boxes();

private:
    void Watch();
    DWORD thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::vector<HWND> answered_;
    std::thread watcher_;
};

}  // namespace payload_test
