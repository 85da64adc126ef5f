// CExtractDialog: the progress dialog shown while the package is extracted, and its one worker
// thread. The worker runs an extraction job (the package's: RunPackageExtraction), which reports
// progress through the dialog's IExtractProgress and whose outcome the worker posts back as
// WM_EXTRACT_DONE. The modal result is IDOK to continue setup, IDCANCEL to quit.
//
// Threads: the worker fills theSettings while the user-interface thread only runs this dialog's
// modal loop; the dialog closes only on the worker's outcome or on Cancel, after which the worker
// has ended or been stopped, so whoever reads theSettings after the modal run reads it alone.
// Enter never closes the dialog, and Esc (or Alt+F4) is Cancel.
//
// Cancel (button, Esc): the dialog asks the worker to stop and waits at most kCancelWaitMs.
// A worker stops at its next progress call: SetSteps and Advance park it in the dialog's own
// code, where the user-interface thread ends it. Job contract: call SetSteps and Advance only
// between steps, holding no lock and no open file or loaded module. While the dialog waits it
// handles the messages the worker sends to the progress bar (and no input), so a worker in the
// middle of a progress call gets through to its stop. A worker that reaches no progress call
// within the wait is ended by force; see app/forced_stop.h for what the run does after that.
#pragma once

#include <windows.h>

#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "payload/package_settings.h"
#include "resources/resource.h"

// Posted by the worker with the outcome in wParam (lParam 0).
inline constexpr UINT WM_EXTRACT_DONE = WM_USER + 200;

enum ExtractOutcome : int {
    kExtractFailed = 1,       // the package could not be loaded: close with IDCANCEL
    kExtractGoOn = 2,         // loaded: close with IDOK
    kExtractWrongFolder = 3,  // installed, but this copy runs from elsewhere: warn, close with IDCANCEL
};

// Work the worker thread does: reports to `progress`, returns an ExtractOutcome. Any exception
// it lets out counts as kExtractFailed.
using ExtractJob = int (*)(IExtractProgress* progress);

// The package's job: extracts and reads the package into theSettings (progress reported to
// `progress` meanwhile), then tells whether an installed copy of the product is being run from
// outside its install folder.
int RunPackageExtraction(IExtractProgress* progress);

// How the worker ended.
enum class WorkerEnd {
    Running,   // not yet
    Finished,  // returned from its job
    Parked,    // stopped by Cancel at a progress call, then ended
    Forced,    // reached no progress call within the wait; ended with TerminateThread
};

class CExtractDialog : public CDialog, public IExtractProgress {
public:
    static constexpr UINT kTemplate = IDD_EXTRACT;
    static constexpr DWORD kCancelWaitMs = 5000;

    explicit CExtractDialog(ExtractJob job, CWnd* parent = nullptr);
    // Stops a worker that is somehow still running, as Cancel would.
    ~CExtractDialog() override;

    // IExtractProgress, called by the worker; both send to the progress bar and wait for it.
    void SetSteps(int count) override;  // range 0..count, step 1, position 0
    void Advance(int steps) override;   // one step of 1, whatever `steps` says
    // The bar at done/total, with two steps left at its end for the Advance calls that follow
    // unpacking. Never parks the worker: it runs inside the unpacking module here.
    void ShowUnpacked(std::uint64_t done, std::uint64_t total) override;

    WorkerEnd GetWorkerEnd() const { return workerEnd_; }
    bool WorkerWasForced() const { return workerEnd_ == WorkerEnd::Forced; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    LRESULT OnExtractDone(WPARAM wParam, LPARAM lParam);
    void OnCancelButton();

    CProgressCtrl m_progress;

private:
    static DWORD WINAPI WorkerMain(LPVOID param);
    // Worker side: parks the worker for good once Cancel asked it to stop.
    void StopHereIfCancelled();
    CProgressCtrl WorkerProgressBar() const;
    // User-interface side: asks the worker to stop and makes sure it has ended.
    void StopWorker();
    WorkerEnd WaitForWorker(DWORD limitMs);

    ExtractJob job_;
    UniqueKernelHandle worker_;
    UniqueKernelHandle parked_;        // set by a worker that stopped at a progress call
    HWND dialogWindow_ = nullptr;      // copies for the worker, taken before it starts
    HWND progressWindow_ = nullptr;
    volatile LONG cancelRequested_ = 0;
    volatile LONG workerThreadId_ = 0;
    bool closing_ = false;
    std::uint64_t unpackRange_ = 0;    // the worker's: the range ShowUnpacked last set
    WorkerEnd workerEnd_ = WorkerEnd::Running;
};
