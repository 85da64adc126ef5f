#include "app/extract_dialog.h"

#include "app/forced_stop.h"
#include "format/exception_guard.h"
#include "payload/unpack_stop.h"

namespace {

const char kWrongFolderText[] = "注意，请到安装目录下执行该卸载程序，或在开始菜单项中点击卸载！";
const char kWrongFolderCaption[] = "程序卸载";

bool IsSet(const volatile LONG& flag) { return InterlockedCompareExchange(const_cast<volatile LONG*>(&flag), 0, 0) != 0; }

}  // namespace

CExtractDialog::CExtractDialog(ExtractJob job, CWnd* parent) : CDialog(kTemplate, parent), job_(job) {}

CExtractDialog::~CExtractDialog() {
    ZAVO_TRY {
        StopWorker();
    } ZAVO_CATCH(...) {
    }
}

void CExtractDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EXTRACT_PROGRESS, m_progress);
}

BOOL CExtractDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    dialogWindow_ = m_hWnd;
    progressWindow_ = m_progress.m_hWnd;
    parked_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD threadId = 0;
    worker_.Reset(CreateThread(nullptr, 0, &CExtractDialog::WorkerMain, this, 0, &threadId));
    if (!worker_) {
        // Without a worker nothing would ever close the dialog: fail as extraction would.
        workerEnd_ = WorkerEnd::Finished;
        PostMessage(WM_EXTRACT_DONE, kExtractFailed, 0);
    }
    return TRUE;
}

BOOL CExtractDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_EXTRACT_CANCEL && HIWORD(wParam) == BN_CLICKED) {
        OnCancelButton();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CExtractDialog::OnOK() {
    // Enter. Only the worker's outcome closes the dialog with IDOK: before it, start-up would
    // read theSettings while the worker still writes it.
}

void CExtractDialog::OnCancel() {
    // Esc or Alt+F4: the same as the Cancel button, which stops the worker before closing.
    OnCancelButton();
}

bool CExtractDialog::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_EXTRACT_DONE) return false;
    *result = OnExtractDone(wParam, lParam);
    return true;
}

LRESULT CExtractDialog::OnExtractDone(WPARAM wParam, LPARAM) {
    if (closing_) return 0;  // Cancel got there first
    closing_ = true;
    // Posting the outcome is the worker's last act; let it end so that nothing of it outlives
    // the dialog.
    if (worker_) {
        if (WaitForSingleObject(worker_.Get(), kCancelWaitMs) == WAIT_OBJECT_0) workerEnd_ = WorkerEnd::Finished;
        worker_.Reset();
    }
    switch (wParam) {
    case kExtractGoOn:
        // Same path as the framework's OK button (UpdateData, then EndDialog). If UpdateData
        // fails the dialog must still close: no worker remains to close it later.
        EndDialog(UpdateData(true) ? IDOK : IDCANCEL);
        break;
    case kExtractWrongFolder:
        MessageBox(kWrongFolderText, kWrongFolderCaption, MB_OK | MB_ICONWARNING);
        EndDialog(IDCANCEL);
        break;
    default:
        EndDialog(IDCANCEL);
        break;
    }
    return 0;
}

void CExtractDialog::OnCancelButton() {
    // The wait below handles sent messages; a click sent meanwhile must not start a second one.
    if (closing_) return;
    closing_ = true;
    GetDlgItem(IDC_EXTRACT_CANCEL).EnableWindow(FALSE);
    StopWorker();
    EndDialog(IDCANCEL);
}

// --- worker side -----------------------------------------------------------------------------

DWORD WINAPI CExtractDialog::WorkerMain(LPVOID param) {
    CExtractDialog* self = static_cast<CExtractDialog*>(param);
    InterlockedExchange(&self->workerThreadId_, static_cast<LONG>(GetCurrentThreadId()));
    int outcome = kExtractFailed;
    ZAVO_TRY {
        outcome = self->job_ ? self->job_(self) : kExtractFailed;
    } ZAVO_CATCH(...) {
        outcome = kExtractFailed;
    }
    // After Cancel nobody waits for an outcome, and the window may be gone.
    if (!IsSet(self->cancelRequested_)) ::PostMessageA(self->dialogWindow_, WM_EXTRACT_DONE, static_cast<WPARAM>(outcome), 0);
    return 0;
}

void CExtractDialog::StopHereIfCancelled() {
    if (!IsSet(cancelRequested_)) return;
    // Only the worker parks; a progress call from any other thread just goes on.
    if (static_cast<DWORD>(InterlockedCompareExchange(&workerThreadId_, 0, 0)) != GetCurrentThreadId()) return;
    // Between two steps of its job the worker holds no lock, file or module (the job's contract),
    // so ending it here leaves nothing behind. Park until the user-interface thread does.
    SetEvent(parked_.Get());
    for (;;) Sleep(INFINITE);
}

CProgressCtrl CExtractDialog::WorkerProgressBar() const {
    // A borrowed handle of the worker's own: m_progress belongs to the user-interface thread,
    // which lets go of it when the window goes.
    CProgressCtrl bar;
    bar.Attach(progressWindow_);
    return bar;
}

void CExtractDialog::SetSteps(int count) {
    StopHereIfCancelled();
    CProgressCtrl bar = WorkerProgressBar();
    bar.SetRange32(0, count);
    bar.SetStep(1);
    bar.SetPos(0);
    StopHereIfCancelled();
}

void CExtractDialog::Advance(int) {
    StopHereIfCancelled();
    WorkerProgressBar().StepIt();
    StopHereIfCancelled();
}

void CExtractDialog::ShowUnpacked(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || total > 0x7FFFFFF0u) return;
    CProgressCtrl bar = WorkerProgressBar();
    const std::uint64_t range = total + 2;
    if (range != unpackRange_) {
        bar.SetRange32(0, static_cast<int>(range));
        bar.SetStep(1);
        unpackRange_ = range;
    }
    bar.SetPos(static_cast<int>(done < total ? done : total));
}

// --- user-interface side ---------------------------------------------------------------------

WorkerEnd CExtractDialog::WaitForWorker(DWORD limitMs) {
    HANDLE handles[2] = {worker_.Get(), parked_.Get()};
    const DWORD count = parked_ ? 2 : 1;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limitMs) return WorkerEnd::Running;
        // Sent messages only: the worker's progress calls send to the bar and would otherwise
        // wait for the end of this wait; clicks and keys stay queued.
        const DWORD signalled = MsgWaitForMultipleObjects(count, handles, FALSE, limitMs - elapsed, QS_SENDMESSAGE);
        if (signalled == WAIT_OBJECT_0) return WorkerEnd::Finished;
        if (count == 2 && signalled == WAIT_OBJECT_0 + 1) return WorkerEnd::Parked;
        if (signalled == WAIT_OBJECT_0 + count) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers them
            continue;
        }
        if (signalled == WAIT_TIMEOUT) return WorkerEnd::Running;
        Sleep(10);  // a failed wait: keep to the time limit without spinning
    }
}

void CExtractDialog::StopWorker() {
    if (!worker_) return;
    InterlockedExchange(&cancelRequested_, 1);
    // A worker inside the unpacking module reaches no progress call until the module returns:
    // ask the module to stop (one that cannot is stopped by force below).
    RequestUnpackStop();
    WorkerEnd end = WaitForWorker(kCancelWaitMs);
    if (end == WorkerEnd::Parked) {
        // Parked in StopHereIfCancelled: nothing held, nothing to unwind.
        TerminateThread(worker_.Get(), 0);
    } else if (end == WorkerEnd::Running) {
        // Stuck outside any progress call. Arm the watchdog before the worker dies, since it may
        // die holding the heap's lock and then even creating a thread could block.
        ArmExitWatchdog(kForcedStopCleanupLimitMs);
        TerminateThread(worker_.Get(), 0);
        end = WorkerEnd::Forced;
    }
    // TerminateThread returns before the thread is gone.
    WaitForSingleObject(worker_.Get(), kCancelWaitMs);
    worker_.Reset();
    workerEnd_ = end;
}
