/*
 * Starts the user-interface thread, holds the created forms and pumps messages for them. The first
 * form adopted becomes the main form, and the life of its window bounds the message loop. Run
 * frees that form when the loop ends, while the other forms live on until the destructor.
 */
#include "toolkit/application.h"

#include "base/exception.h"
#include "toolkit/mdiform.h"

#include <commctrl.h>
#include <objbase.h>

TApplication::~TApplication() {
    // Forms go before COM closes, so whatever they release still finds the apartment open.
    forms_.clear();
    mainForm_.reset();
    if (comInitialized_) CoUninitialize();
}

void TApplication::Initialize() {
    if (!comInitialized_) {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, COM already initialised on this thread, counts as success and needs its own
        // CoUninitialize too.
        if (FAILED(hr)) OleCheck(hr);
        comInitialized_ = true;
    }
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                             ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
    if (!mainForm_)
        mainForm_ = std::move(form);
    else
        forms_.push_back(std::move(form));
}

void TApplication::ShowException(const std::exception& e) const {
    ShowErrorBox(mainForm_ ? mainForm_->Handle() : nullptr, e.what());
}

bool TApplication::TranslateAccelerators(MSG& msg) const {
    // The MDI keys: Ctrl+F4 closes, Ctrl+F6 moves between the child windows.
    const auto* frame = dynamic_cast<const TMDIForm*>(mainForm_.get());
    return frame != nullptr && frame->ClientHandle() != nullptr &&
           TranslateMDISysAccel(frame->ClientHandle(), &msg);
}

void TApplication::Run() {
    if (!mainForm_) return;
    try {
        mainForm_->Show();
    } catch (const std::exception& e) {
        ShowException(e);
        if (mainForm_->HandleAllocated() && !mainForm_->Visible())
            ShowWindow(mainForm_->Handle(), SW_SHOW);
    }
    MSG msg{};
    // Tested before each wait: the last message may have destroyed the window, and GetMessageA
    // could then block forever.
    while (mainForm_->HandleAllocated()) {
        if (OnIdle && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) OnIdle();
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
        if (mainForm_->IsShortCut(msg) || TranslateAccelerators(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    mainForm_.reset();
}
