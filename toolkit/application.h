// The application object: initialises the user-interface thread (COM in a single-threaded
// apartment, the common controls), holds the title, creates the main form and runs the
// message loop until the main form is gone. An exception that a handler lets through is shown
// in the standard error box, and the program goes on.
#pragma once

#include "toolkit/form.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TApplication {
public:
    TApplication() = default;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // COM for this thread (single-threaded apartment) and the common controls.
    void Initialize();

    // The title: caption of the standard error box and of the main window.
    std::string Title() const { return ApplicationTitle(); }
    void SetTitle(const std::string& title) { SetApplicationTitle(title); }
    HINSTANCE Instance() const { return GetModuleHandleA(nullptr); }

    // Creates a form of class T, stores it in reference before its window is created (and
    // with it the form's creation handlers run), and makes the first form created the main
    // form. The application owns the form.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        try {
            form->Create();
        } catch (...) {
            reference = nullptr;
            throw;
        }
        Adopt(std::move(form));
    }
    TForm* MainForm() const { return mainForm_.get(); }

    // Shows the main form and handles messages until it is destroyed; then frees it.
    void Run();
    // Runs whenever the message queue has become empty, before the loop waits for the next
    // message (nothing is looked at while it is unset).
    std::function<void()> OnIdle;
    // The standard error box for an exception, owned by the main form.
    void ShowException(const std::exception& e) const;

private:
    void Adopt(std::unique_ptr<TForm> form);
    bool TranslateAccelerators(MSG& msg) const;

    std::unique_ptr<TForm> mainForm_;
    std::vector<std::unique_ptr<TForm>> forms_;
    bool comInitialized_ = false;
};
