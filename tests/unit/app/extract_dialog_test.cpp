// The extraction dialog run for real under Wine with stand-in jobs in its worker thread: the
// template, progress reporting, the three outcomes, and Cancel against a worker that reaches a
// progress call and against one that does not.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "app/extract_dialog.h"
#include "app/forced_stop.h"
#include "tests/support/message_boxes.h"

namespace {

// --- what the stand-in jobs see and do -------------------------------------------------------

struct JobState {
    // Recorded by each job through DialogOf, so a test can compare it with a message box's owner.
    HWND dialog = nullptr;
    // Changed by the worker thread with Interlocked calls and read by the test after DoModal
    // returns.
    volatile LONG advances = 0;
    // Set to 1 only by Finish: a worker that was stopped or killed leaves it at 0.
    volatile LONG returned = 0;
    int outcome = kExtractGoOn;
};
// Global because a job is a plain function pointer with no context; SetUp resets it before each
// test.
JobState gJob;

// The jobs take the progress object to be the dialog itself and record its window.
HWND DialogOf(IExtractProgress* progress) {
    gJob.dialog = dynamic_cast<CExtractDialog*>(progress)->m_hWnd;
    return gJob.dialog;
}

int Finish(int outcome) {
    InterlockedExchange(&gJob.returned, 1);
    return outcome;
}

// Keeps reporting progress, as extraction of many records does; asks for `stopRequest` after a
// few steps.
UINT gStopMessage = 0;
WPARAM gStopWParam = 0;
bool gStopToButton = false;

// Posts the stop request once, when the count reaches exactly 3, and relies on a later Advance to
// notice it; the million steps bound the run if the cancel is never noticed, which the test's
// upper check then reports.
int ReportingJob(IExtractProgress* progress) {
    const HWND dialog = DialogOf(progress);
    progress->SetSteps(1000000);
    for (int i = 0; i < 1000000; ++i) {
        progress->Advance(1);
        if (InterlockedIncrement(&gJob.advances) == 3) {
            // Posted, so the worker goes straight on to its next Advance without waiting for the
            // dialog thread.
            PostMessageA(gStopToButton ? GetDlgItem(dialog, IDC_EXTRACT_CANCEL) : dialog, gStopMessage, gStopWParam, 0);
        }
    }
    return Finish(kExtractGoOn);
}

// Blocks where no progress call comes, as a worker inside the unpacking module does.
HANDLE gNeverSet = nullptr;

// Clicks Cancel itself, then waits up to 60 s on an event that is never set, with no progress call
// on the way, so only a forced end stops it early.
int BlockedJob(IExtractProgress* progress) {
    const HWND dialog = DialogOf(progress);
    progress->SetSteps(2);
    PostMessageA(GetDlgItem(dialog, IDC_EXTRACT_CANCEL), BM_CLICK, 0, 0);
    WaitForSingleObject(gNeverSet, 60000);
    return Finish(kExtractGoOn);
}

// Hands back whatever outcome the test put into gJob.
int OutcomeJob(IExtractProgress* progress) {
    DialogOf(progress);
    return Finish(gJob.outcome);
}

// The exception is raised on the worker thread.
int ThrowingJob(IExtractProgress*) { throw std::runtime_error("extraction blew up"); }

class ExtractDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gJob = JobState{};
        // Manual-reset and unsignalled, so BlockedJob's wait can only end by its time limit.
        gNeverSet = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(gNeverSet);
        // Removes the exit watchdog that the forced-stop test leaves armed, so it does not outlive
        // that test.
        DisarmExitWatchdog();
    }
};

// --- the template ----------------------------------------------------------------------------

struct Layout {
    std::string caption, status, button, progressClass, fontFace;
    DWORD style = 0, exStyle = 0;
    RECT client{}, progress{}, statusRect{}, buttonRect{}, icon{};
    bool iconShown = false;
    // -1 marks a value not measured, so a job that never ran fails every check.
    int progressLower = -1, progressUpper = -1, progressPos = -1, afterAdvances = -1, afterRestart = -1;
};
Layout gLayout;

// GetWindowRect gives screen coordinates; mapping both corners from the screen (null) gives dialog
// client coordinates, comparable with MapDialogRect's.
RECT ControlRect(HWND dialog, int id) {
    RECT r{};
    const HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string TextOf(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Runs on the worker thread; the messages it sends to the dialog's windows are answered by the
// dialog thread's modal loop.
int InspectingJob(IExtractProgress* progress) {
    const HWND dialog = DialogOf(progress);
    Layout& l = gLayout;
    l.caption = TextOf(dialog);
    l.status = TextOf(GetDlgItem(dialog, IDC_EXTRACT_STATUS));
    l.button = TextOf(GetDlgItem(dialog, IDC_EXTRACT_CANCEL));
    char className[64] = {};
    GetClassNameA(GetDlgItem(dialog, IDC_EXTRACT_PROGRESS), className, sizeof className);
    l.progressClass = className;
    l.style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    l.exStyle = static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE));
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    l.fontFace = font.lfFaceName;
    GetClientRect(dialog, &l.client);
    l.progress = ControlRect(dialog, IDC_EXTRACT_PROGRESS);
    l.statusRect = ControlRect(dialog, IDC_EXTRACT_STATUS);
    l.buttonRect = ControlRect(dialog, IDC_EXTRACT_CANCEL);
    // The icon has no id of its own: the one static that shows an icon.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            GetWindowRect(child, &l.icon);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&l.icon), 2);
            l.iconShown = SendMessageA(child, STM_GETICON, 0, 0) != 0;
        }
    }

    const HWND bar = GetDlgItem(dialog, IDC_EXTRACT_PROGRESS);
    // Expected trace: SetSteps(4) gives range 0..4 at position 0, the two Advance calls bring it
    // to 2, and SetSteps(2) starts again at 0.
    progress->SetSteps(4);
    PBRANGE range{};
    SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    l.progressLower = range.iLow;
    l.progressUpper = range.iHigh;
    l.progressPos = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    progress->Advance(1);
    progress->Advance(5);  // the argument does not matter: one step of 1
    l.afterAdvances = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    progress->SetSteps(2);
    l.afterRestart = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    return Finish(kExtractGoOn);
}

// Converts dialog units with the dialog's own font, so the expected pixels follow whatever font
// metrics the system has.
RECT DialogUnits(HWND dialog, int x, int y, int cx, int cy) {
    RECT r{x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

void ExpectRect(const RECT& expected, const RECT& actual, const char* what) {
    EXPECT_EQ(expected.left, actual.left) << what;
    EXPECT_EQ(expected.top, actual.top) << what;
    EXPECT_EQ(expected.right, actual.right) << what;
    EXPECT_EQ(expected.bottom, actual.bottom) << what;
}

// Computes the expected rectangles in OnInitDialog, once the dialog window and its font exist,
// before handing on to the base class.
class UnitsProbe : public CExtractDialog {
public:
    using CExtractDialog::CExtractDialog;
    RECT client{}, progress{}, status{}, button{}, iconTopLeft{};

protected:
    BOOL OnInitDialog() override {
        // The template's client size and control positions in dialog units, as the test expects
        // them.
        client = DialogUnits(m_hWnd, 0, 0, 223, 71);
        progress = DialogUnits(m_hWnd, 8, 32, 208, 13);
        status = DialogUnits(m_hWnd, 37, 7, 150, 8);
        button = DialogUnits(m_hWnd, 166, 50, 50, 14);
        iconTopLeft = DialogUnits(m_hWnd, 7, 7, 0, 0);
        return CExtractDialog::OnInitDialog();
    }
};

TEST_F(ExtractDialogTest, TemplateHasItsTextsLayoutAndProgressBar) {
    gLayout = Layout{};
    UnitsProbe dialog(&InspectingJob);
    // IDOK because InspectingJob ends with kExtractGoOn.
    ASSERT_EQ(IDOK, dialog.DoModal());
    const Layout& l = gLayout;
    EXPECT_EQ("文件正在解压...", l.caption);
    EXPECT_EQ("正在解压，请稍候...", l.status);
    EXPECT_EQ("取消", l.button);
    EXPECT_STRCASEEQ("msctls_progress32", l.progressClass.c_str());
    EXPECT_EQ("MS Sans Serif", l.fontFace);
    EXPECT_TRUE(l.style & WS_CAPTION);
    EXPECT_FALSE(l.style & WS_SYSMENU) << "no system menu, so no close box";
    EXPECT_TRUE(l.exStyle & WS_EX_DLGMODALFRAME);
    ExpectRect(dialog.client, l.client, "client area");
    ExpectRect(dialog.progress, l.progress, "progress bar");
    ExpectRect(dialog.status, l.statusRect, "status text");
    ExpectRect(dialog.button, l.buttonRect, "cancel button");
    // Only the icon's top-left corner is compared.
    EXPECT_EQ(dialog.iconTopLeft.left, l.icon.left);
    EXPECT_EQ(dialog.iconTopLeft.top, l.icon.top);
    EXPECT_TRUE(l.iconShown);

    EXPECT_EQ(0, l.progressLower);
    EXPECT_EQ(4, l.progressUpper);
    EXPECT_EQ(0, l.progressPos);
    EXPECT_EQ(2, l.afterAdvances);
    EXPECT_EQ(0, l.afterRestart);
}

// --- outcomes --------------------------------------------------------------------------------

TEST_F(ExtractDialogTest, OutcomeDecidesTheModalResult) {
    // kExtractFailed and kExtractWrongFolder both give IDCANCEL; only the wrong folder adds a
    // warning box.
    struct Case {
        int outcome;
        INT_PTR result;
        bool warns;
    } cases[] = {
        {kExtractFailed, IDCANCEL, false},
        {kExtractGoOn, IDOK, false},
        {kExtractWrongFolder, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("outcome " + std::to_string(c.outcome));
        gJob = JobState{};
        gJob.outcome = c.outcome;
        // The warning is a modal box of this thread, answered by the watcher as a user would.
        testsupport::MessageBoxWatcher watcher;
        CExtractDialog dialog(&OutcomeJob);
        EXPECT_EQ(c.result, dialog.DoModal());
        EXPECT_EQ(WorkerEnd::Finished, dialog.GetWorkerEnd());
        const auto boxes = watcher.Boxes();
        if (!c.warns) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("程序卸载", boxes[0].caption);
        EXPECT_EQ("注意，请到安装目录下执行该卸载程序，或在开始菜单项中点击卸载！", boxes[0].text);
        // Compared with the handle the job recorded from inside the run.
        EXPECT_EQ(gJob.dialog, boxes[0].owner) << "owned by the extraction dialog";
    }
}

TEST_F(ExtractDialogTest, AJobThatThrowsCountsAsFailure) {
    // An exception thrown by the job must still end the dialog, with IDCANCEL.
    CExtractDialog dialog(&ThrowingJob);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
}

TEST_F(ExtractDialogTest, EnterDoesNotCloseTheDialogWhileTheWorkerRuns) {
    struct EnterJob {
        static int Run(IExtractProgress* progress) {
            const HWND dialog = DialogOf(progress);
            // What Enter turns into; sent, so it has been handled when the job goes on.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return Finish(kExtractFailed);
        }
    };
    CExtractDialog dialog(&EnterJob::Run);
    // Had Enter closed it, the run would have ended with IDOK before the outcome came.
    EXPECT_EQ(IDCANCEL, dialog.DoModal()) << "the worker's outcome, not Enter, decides";
    // Shows that the job ran to its end rather than being cut off.
    EXPECT_EQ(1, gJob.returned);
}

// --- Cancel ----------------------------------------------------------------------------------

struct CancelCase {
    const char* what;
    UINT message;
    WPARAM wParam;
    bool toButton;
};

class CancelStopsAReportingWorker : public ExtractDialogTest, public ::testing::WithParamInterface<CancelCase> {};

// Each case posts a different form of cancel at the third step; all must end the run before the
// job finishes.
TEST_P(CancelStopsAReportingWorker, AtItsNextProgressCall) {
    const CancelCase& c = GetParam();
    gStopMessage = c.message;
    gStopWParam = c.wParam;
    gStopToButton = c.toButton;
    CExtractDialog dialog(&ReportingJob);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // The expected end for a worker that reaches a progress call.
    EXPECT_EQ(WorkerEnd::Parked, dialog.GetWorkerEnd());
    EXPECT_FALSE(IsExitWatchdogArmed()) << "a parked worker is no forced stop";
    // The worker is gone by now: what it did is final, and it never finished its job.
    const LONG advances = gJob.advances;
    // At least 3, because the request went out at the third step; below the total, because the job
    // stopped early.
    EXPECT_GE(advances, 3);
    EXPECT_LT(advances, 1000000);
    // 0: the job never reached Finish.
    EXPECT_EQ(0, gJob.returned);
}

// The `what` field names each case, e.g. the Esc case ends its test name with "/Esc".
INSTANTIATE_TEST_SUITE_P(Ways, CancelStopsAReportingWorker,
                         ::testing::Values(CancelCase{"CancelButton", BM_CLICK, 0, true},
                                           CancelCase{"Esc", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), false},
                                           CancelCase{"Close", WM_CLOSE, 0, false}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.what); });

TEST_F(ExtractDialogTest, CancelEndsAWorkerThatReachesNoProgressCallByForce) {
    CExtractDialog dialog(&BlockedJob);
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // A worker that never reaches a progress call can only end this way.
    EXPECT_EQ(WorkerEnd::Forced, dialog.GetWorkerEnd());
    EXPECT_EQ(0, gJob.returned);
    // Armed before the worker died, to bound whatever clean-up follows; the test disarms it.
    EXPECT_TRUE(IsExitWatchdogArmed());
}

}  // namespace
