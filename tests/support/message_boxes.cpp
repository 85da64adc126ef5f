#include "tests/support/message_boxes.h"

#include <algorithm>

namespace testsupport {
namespace {

constexpr DWORD kWatchIntervalMs = 10;  // how often the watcher looks, not a wait for a result

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

}  // namespace

bool IsMessageBoxWindow(HWND window) {
    if (!window || ClassOf(window) != "#32770") return false;
    HWND text = GetDlgItem(window, kMessageBoxTextId);
    if (!text || lstrcmpiA(ClassOf(text).c_str(), "Static") != 0) return false;
    return (GetWindowLongA(text, GWL_STYLE) & SS_TYPEMASK) != SS_ICON;
}

MessageBoxWatcher::MessageBoxWatcher() : thread_(GetCurrentThreadId()), watcher_([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    stop_ = true;
    watcher_.join();
}

std::vector<SeenBox> MessageBoxWatcher::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

void MessageBoxWatcher::Watch() {
    while (!stop_) {
        // A handle may come back for a later box once the answered one is gone.
        answered_.erase(std::remove_if(answered_.begin(), answered_.end(), [](HWND w) { return !IsWindow(w); }),
                        answered_.end());
        std::vector<HWND> windows;
        EnumThreadWindows(thread_, CollectWindow, reinterpret_cast<LPARAM>(&windows));
        for (HWND window : windows) {
            if (!IsWindowVisible(window) || !IsMessageBoxWindow(window)) continue;
            if (std::find(answered_.begin(), answered_.end(), window) != answered_.end()) continue;
            // The box's thread is inside its modal loop and answers these sent messages. No lock
            // is held meanwhile: a thread waiting in Boxes() could not answer them.
            char caption[256] = {};
            char text[1024] = {};
            GetWindowTextA(window, caption, sizeof caption);
            GetDlgItemTextA(window, kMessageBoxTextId, text, sizeof text);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                boxes_.push_back({caption, text, GetWindow(window, GW_OWNER)});
            }
            answered_.push_back(window);
            // Posted, never sent: the box must close from its own loop.
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        Sleep(kWatchIntervalMs);
    }
}

}  // namespace testsupport
