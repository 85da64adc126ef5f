// Holding a setup run inside extraction. The package carries the stand-in unpacking module
// (e2e_hold_unpacker.dll, as ZURIZU.dll) and a one-file archive whose record name is a token of
// this object; the module signals "<token>_entered" when the setup's worker calls it and holds
// the worker until Release(). While held, the extraction dialog is up and the staging folder
// exists, so the test can look at both and press Cancel at a moment it chooses.
#pragma once

#include <windows.h>

#include <string>

#include "tests/e2e/driver.h"
#include "tests/e2e/fixtures.h"

namespace e2e {

// Controls of the setup's extraction dialog.
inline constexpr int kExtractProgressId = 1003;
inline constexpr int kExtractCancelId = 1007;

class ExtractionHold {
public:
    // `module`: the stand-in to pack as ZURIZU.dll, from the test programs' folder.
    explicit ExtractionHold(const char* module = "e2e_hold_unpacker.dll");
    // Releases a module still holding, so no setup waits out the module's own limit.
    ~ExtractionHold();
    ExtractionHold(const ExtractionHold&) = delete;
    ExtractionHold& operator=(const ExtractionHold&) = delete;

    bool Ready() const { return entered_ && release_; }
    // A package that goes through the holding module; add to it as needed.
    PackageFixture Package() const;
    // True once the setup's worker is inside the module; false when `process` ended or showed a
    // message box first (a refusal or an error: the worker will never get here), or the limit passed.
    bool WaitUntilHeld(const SetupProcess& process, DWORD timeoutMs = kWindowTimeoutMs) const;
    void Release();

private:
    std::string token_;
    std::string module_;
    HANDLE entered_ = nullptr;
    HANDLE release_ = nullptr;
};

}  // namespace e2e
