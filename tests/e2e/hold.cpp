#include "tests/e2e/hold.h"

#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace e2e {

ExtractionHold::ExtractionHold(const char* module) : token_(testsupport::UniqueName("e2e_hold")), module_(module) {
    entered_ = CreateEventA(nullptr, TRUE, FALSE, (token_ + "_entered").c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, (token_ + "_release").c_str());
}

ExtractionHold::~ExtractionHold() {
    // Sets release before closing, so a held module returns at once.
    Release();
    if (entered_) CloseHandle(entered_);
    if (release_) CloseHandle(release_);
}

PackageFixture ExtractionHold::Package() const {
    PackageFixture fixture;
    fixture.productFiles = {{"held.txt", "held"}};
    // The module strips the last four characters ("_ZIP") to get the token back.
    fixture.archiveName = token_ + "_ZIP";
    fixture.unpackerOverride = testsupport::ProgramFolder() + module_;
    return fixture;
}

bool ExtractionHold::WaitUntilHeld(const SetupProcess& process, DWORD timeoutMs) const {
    if (!entered_ || !process.Handle()) return false;
    // Waiting on the process and looking for boxes too: a setup that stopped early must not cost
    // the whole limit.
    HANDLE handles[] = {entered_, process.Handle()};
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // Waits in kPollMs slices so message boxes are checked between them. The process exiting
        // (index 1), or any failure, ends with false.
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, testsupport::kPollMs);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_TIMEOUT || !process.Dialogs(AnyMessageBox()).empty()) return false;
        if (GetTickCount64() >= deadline) return false;
    }
}

void ExtractionHold::Release() {
    // Manual-reset: it stays set, so later holds with this token pass straight through.
    if (release_) SetEvent(release_);
}

}  // namespace e2e
