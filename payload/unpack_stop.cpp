#include "payload/unpack_stop.h"

#include <windows.h>

namespace {

volatile LONG gRequested = 0;
volatile LONG gLock = 0;
UnzipStopProc gStop = nullptr;  // guarded by gLock

class SpinGuard {
public:
    SpinGuard() {
        while (InterlockedCompareExchange(&gLock, 1, 0) != 0) Sleep(0);
    }
    ~SpinGuard() { InterlockedExchange(&gLock, 0); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;
};

}  // namespace

void RequestUnpackStop() {
    // The flag first: a worker that publishes after this guard sees it and stops its module itself.
    InterlockedExchange(&gRequested, 1);
    SpinGuard guard;
    if (gStop) gStop();
}

bool UnpackStopRequested() { return InterlockedCompareExchange(&gRequested, 0, 0) != 0; }

void PublishUnpackStop(UnzipStopProc stop) {
    SpinGuard guard;
    gStop = stop;
    if (gStop && UnpackStopRequested()) gStop();
}
