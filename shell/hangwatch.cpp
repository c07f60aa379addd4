#include "shell/hangwatch.h"

#include "base/handles.h"
#include "base/pathparts.h"
#include "guard/hangsite.h"
#include "shell/CallerUnit1.h"
#include "shell/hangbox.h"
#include "shell/hangwatcher.h"
#include "shell/pluginfaultui.h"
#include "shell/programend.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The watcher of the program (shell/hangwatcher.h), which its start owns; none in a process
// that is not the program.
hangwatcher::THangWatcher* programWatcher = nullptr;

constexpr DWORD HangAfter = 10000;
constexpr DWORD AskEvery = 1000;
// The watch's thread holds the copy of the UI thread's stack (hangsite::Examine).
constexpr SIZE_T WatchStack = 1024 * 1024;

}  // namespace

class THangWatch::TWatch {
public:
    explicit TWatch(HWND frame)
        : frame_(frame),
          ui_(hangsite::TWatchedThread::Current()),
          stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          watcher_(programWatcher) {
        box_.Stop = stop_.Get();
        if (watcher_ != nullptr) {
            box_.Beats = watcher_->Beats();
            watcher_->SetFrame(frame);
        }
        if (ui_ && stop_)
            thread_.Reset(CreateThread(nullptr, WatchStack, &Main, this,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    ~TWatch() {
        if (thread_) {
            SetEvent(stop_.Get());
            WaitForSingleObject(thread_.Get(), INFINITE);
        }
        if (watcher_ != nullptr) watcher_->Stop();
    }
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;

private:
    static DWORD WINAPI Main(void* self) {
        static_cast<TWatch*>(self)->Run();
        return 0;
    }

    // Comes in the watch's thread, from its message loop, when the frame took the question.
    static void CALLBACK OnAnswer(HWND, UINT, ULONG_PTR self, LRESULT) {
        auto& watch = *reinterpret_cast<TWatch*>(self);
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
    // Looks at least every AskEvery at the UI thread's progress meanwhile.
    bool WaitForAnswer(DWORD time) {
        const ULONGLONG until = GetTickCount64() + time;
        const HANDLE stop = stop_.Get();
        for (ULONGLONG now = GetTickCount64(); !answered_ && now < until; now = GetTickCount64()) {
            Beat();
            NoteProgress();
            const DWORD woken = MsgWaitForMultipleObjects(
                1, &stop, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(until - now, AskEvery)),
                QS_ALLINPUT);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return false;
            DeliverMessages();
        }
        NoteProgress();
        return true;
    }

    void Beat() {
        if (watcher_ != nullptr) watcher_->Beat();
    }

    // When the UI thread last began or ended a call into a plug-in, as far as the watch saw.
    void NoteProgress() {
        const unsigned long progress = ui_.Progress();
        if (progress == progress_) return;
        progress_ = progress;
        progressSince_ = GetTickCount64();
    }

    static void DeliverMessages() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // The frame has not answered for HangAfter: looked at until it answers (true) or the
    // watch is stopped (false). A thread that began or ended a call into a plug-in meanwhile
    // is busy, not hung (the start loading many plug-ins, before the frame takes questions).
    // The program's own code, and "Warten", wait HangAfter again.
    bool WhileHung() {
        for (;;) {
            Beat();
            NoteProgress();
            const ULONGLONG still = GetTickCount64() - progressSince_;
            DWORD wait = HangAfter;
            if (still < HangAfter) {
                // Busy: looked at again when the call that runs now has run for HangAfter.
                wait = static_cast<DWORD>(HangAfter - still);
            } else {
                const hangsite::THangSite site = hangsite::Examine(ui_);
                if (site.Plugin == nullptr && site.Loading == nullptr) {
                    if (watcher_ != nullptr) watcher_->Found(progress_, "", "", "");
                } else {
                    const THangBoxEnd end = AskTheUser(site, progress_);
                    if (end == THangBoxEnd::Answered) return true;
                    if (end == THangBoxEnd::Stopped) return false;
                }
            }
            if (!WaitForAnswer(wait)) return false;
            if (answered_) return true;
        }
    }

    THangBoxEnd AskTheUser(const hangsite::THangSite& site, unsigned long progress) {
        DeliverMessages();  // an answer that came while the stack was read
        if (answered_) return THangBoxEnd::Answered;
        std::string fileName;
        std::string shortName;
        if (site.Plugin != nullptr) {
            DescribePluginModule(site.Plugin, fileName, shortName);
        } else {
            fileName = site.Loading;
            shortName = FileNamePart(fileName);
        }
        // Before the box, which the system may not be able to make (a plug-in holds the process
        // heap's lock): the watcher names the same module then.
        if (watcher_ != nullptr) watcher_->Found(progress, fileName, shortName, site.Where);
        box_.Caption = ApplicationTitle();
        box_.Text = PluginHangText(shortName, fileName);
        box_.Answered = false;
        box_.Progress = ui_.ProgressCounter();
        box_.ProgressAtShow = progress;
        // Over the frame once it is on the screen; before that, in the middle of the screen.
        box_.Frame = IsWindowVisible(frame_) ? frame_ : nullptr;
        const THangBoxEnd end = ShowHangBox(box_);
        if (end == THangBoxEnd::EndProgram) programend::AfterHang(site.Plugin, site.Loading, site.Where);
        return end;
    }

    HWND frame_;
    hangsite::TWatchedThread ui_;
    TKernelHandle stop_;
    hangwatcher::THangWatcher* watcher_;
    THangBox box_;
    bool answered_ = true;  // the watch's thread alone reads and writes it
    unsigned long progress_ = 0;   // the UI thread's progress as last seen, and since when
    ULONGLONG progressSince_ = 0;
    TKernelHandle thread_;  // last: started when the rest is in place
};

THangWatch::THangWatch(HWND frame) : watch_(std::make_unique<TWatch>(frame)) {}

THangWatch::~THangWatch() = default;

void UseHangWatcher(hangwatcher::THangWatcher* watcher) { programWatcher = watcher; }
