/*
 * Polls a condition against a 64-bit tick deadline, so the ticks never wrap and a zero limit still
 * asks twice.
 */
#include "tests/support/wait.h"

namespace testsupport {

bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (GetTickCount64() >= deadline) return done();
        Sleep(kPollMs);
    }
}

}  // namespace testsupport
