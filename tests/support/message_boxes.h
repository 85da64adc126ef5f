// Message boxes in tests. Code that reports through a modal box blocks the thread that shows it
// until someone answers, and a test cannot answer from the blocked thread: a watcher thread
// finds each box, records what it said and presses OK, so the code runs on to its end.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Control id of the static that holds a message box's text (Wine and Windows alike).
inline constexpr int kMessageBoxTextId = 0xFFFF;

// True for the platform's message box: a dialog ("#32770") with a text static of id 0xFFFF.
// A dialog of our own whose icon has the id -1 is not taken for one. Works on the windows of
// other processes too (no message is sent).
bool IsMessageBoxWindow(HWND window);

// A message box as the watcher saw it before answering it.
struct SeenBox {
    std::string caption;
    std::string text;
    HWND owner = nullptr;  // the window the box belonged to (GW_OWNER), null for none
};

// Watches the windows of the thread that made it and presses OK on every message box that
// thread shows, recording caption, text and owner in the order seen. Looks every few
// milliseconds until it is destroyed; a box still open then stays open.
class MessageBoxWatcher {
public:
    MessageBoxWatcher();
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    // The boxes answered so far.
    std::vector<SeenBox> Boxes() const;

private:
    void Watch();

    const DWORD thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::vector<HWND> answered_;  // boxes answered and not gone yet; the watcher thread's own
    std::thread watcher_;         // last: starts once everything above is ready
};

}  // namespace testsupport
