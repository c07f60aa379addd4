#include "shell/hangwatch.h"

#include "base/handles.h"
#include "catalogue/hangsite.h"
#include "shell/CallerUnit1.h"
#include "shell/hangbox.h"
#include "shell/pluginfaultui.h"
#include "support/csetting.h"
#include "toolkit/form.h"

#include <exception>
#include <memory>
#include <string>

namespace {

constexpr DWORD HangAfter = 10000;
constexpr DWORD AskEvery = 1000;
// The watch's thread holds the copy of the UI thread's stack (hangsite::Examine).
constexpr SIZE_T WatchStack = 1024 * 1024;

// The frame's layout as TMainForm::WriteLayout stores it, written while the UI thread hangs:
// only what reads the frame without sending it a message (window rectangle, placement and
// state, the values its controls keep). WriteLayout itself would bring a maximized frame back
// to its normal size first, which waits for the frame's thread.
void WriteLayoutBesideTheHang() {
    if (MainForm == nullptr || !MainForm->HandleAllocated()) return;
    TMainForm& form = *MainForm;
    try {
        TRegistry reg;
        if (!OpenUserKey(reg, ApplicationTitle(), "FormSettings", true)) return;
        WriteFormLayout(reg, {form.WindowState(), form.Left(), form.Top(), form.Width(),
                              form.Height()});
        TMainForm::WritePluginListLayout(reg, form.Panel2.Width(), form.pluginlistbtn.Checked());
    } catch (const std::exception&) {
        // The program ends either way; the layout of the last clean end stays.
    }
}

// Records the plug-in as hung, saves the layout and ends the program at once: the plug-ins'
// detach code does not run, since one of them holds the UI thread.
[[noreturn]] void EndAfterHang(const std::string& fileName, const char* where) {
    if (TPluginFaults* faults = ProgramFaults(); faults != nullptr && !fileName.empty())
        faults->Record(fileName, where, PluginHangCode);
    if (TPluginFaults* faults = ProgramFaults()) faults->DropMarker();  // the record says why
    WriteLayoutBesideTheHang();
    TerminateProcess(GetCurrentProcess(), PluginHangExitCode);
    ExitProcess(PluginHangExitCode);
}

class THangWatch {
public:
    explicit THangWatch(HWND frame)
        : frame_(frame),
          ui_(hangsite::TWatchedThread::Current()),
          stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        box_.Frame = frame;
        box_.Stop = stop_.Get();
        if (ui_ && stop_)
            thread_.Reset(CreateThread(nullptr, WatchStack, &Main, this,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    ~THangWatch() {
        if (!thread_) return;
        SetEvent(stop_.Get());
        WaitForSingleObject(thread_.Get(), INFINITE);
    }
    THangWatch(const THangWatch&) = delete;
    THangWatch& operator=(const THangWatch&) = delete;

private:
    static DWORD WINAPI Main(void* self) {
        static_cast<THangWatch*>(self)->Run();
        return 0;
    }

    // Comes in the watch's thread, from its message loop, when the frame took the question.
    static void CALLBACK OnAnswer(HWND, UINT, ULONG_PTR self, LRESULT) {
        auto& watch = *reinterpret_cast<THangWatch*>(self);
        watch.answered_ = true;
        CloseAnsweredBox(watch.box_);
    }

    void Run() {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue the answers come to
        while (Ask()) {
            if (!WaitForAnswer(HangAfter)) return;
            if (!answered_ && !WhileHung()) return;
            if (WaitForSingleObject(stop_.Get(), AskEvery) != WAIT_TIMEOUT) return;
        }
    }

    // False when the frame is gone.
    bool Ask() {
        answered_ = false;
        return SendMessageCallbackA(frame_, WM_NULL, 0, 0, &OnAnswer,
                                    reinterpret_cast<ULONG_PTR>(this)) != FALSE;
    }

    // Until the frame answers or time runs out; false when the watch is stopped.
    bool WaitForAnswer(DWORD time) {
        const ULONGLONG until = GetTickCount64() + time;
        const HANDLE stop = stop_.Get();
        for (ULONGLONG now = GetTickCount64(); !answered_ && now < until; now = GetTickCount64()) {
            const DWORD woken = MsgWaitForMultipleObjects(1, &stop, FALSE,
                                                          static_cast<DWORD>(until - now),
                                                          QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return false;
            DeliverMessages();
        }
        return true;
    }

    static void DeliverMessages() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // The frame has not answered for HangAfter: looked at until it answers (true) or the
    // watch is stopped (false). The program's own code, and "Warten", wait HangAfter again.
    bool WhileHung() {
        for (;;) {
            const hangsite::THangSite site = hangsite::Examine(ui_);
            if (site.Plugin != nullptr) {
                const THangBoxEnd end = AskTheUser(site);
                if (end == THangBoxEnd::Answered) return true;
                if (end == THangBoxEnd::Stopped) return false;
            }
            if (!WaitForAnswer(HangAfter)) return false;
            if (answered_) return true;
        }
    }

    THangBoxEnd AskTheUser(const hangsite::THangSite& site) {
        DeliverMessages();  // an answer that came while the stack was read
        if (answered_) return THangBoxEnd::Answered;
        std::string fileName;
        std::string shortName;
        DescribePluginModule(site.Plugin, fileName, shortName);
        box_.Caption = ApplicationTitle();
        box_.Text = PluginHangText(shortName, fileName);
        box_.Answered = false;
        const THangBoxEnd end = ShowHangBox(box_);
        if (end == THangBoxEnd::EndProgram) EndAfterHang(fileName, site.Where);
        return end;
    }

    HWND frame_;
    hangsite::TWatchedThread ui_;
    TKernelHandle stop_;
    THangBox box_;
    bool answered_ = true;  // the watch's thread alone reads and writes it
    TKernelHandle thread_;  // last: started when the rest is in place
};

std::unique_ptr<THangWatch> watch;

}  // namespace

void StartHangWatch(HWND frame) {
    if (!watch) watch = std::make_unique<THangWatch>(frame);
}

void StopHangWatch() { watch.reset(); }
