// The exception firewall at every place where the system calls into this program: window and
// subclass procedures and enumeration callbacks. A C++ exception never unwinds through the
// system (on 32-bit MinGW it cannot); it stops at the firewall, which answers the system with a
// fixed result and hands the exception on:
//   - a window or subclass procedure reports it (TWindow::ReportException: by default the
//     standard error box) and the program goes on;
//   - an enumeration callback stops the enumeration and keeps it, and the code that started
//     the enumeration raises it again once the system call has returned (TCallbackFirewall),
//     so that it reaches that code's own handlers and, at the end, a window's firewall.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <utility>

// What the standard error box says for an exception: what() of a std::exception, else
// "Unknown exception".
std::string ExceptionText(const std::exception_ptr& error);

// Runs body and answers its result. When body throws, onException gets the exception (anything
// it throws in turn is swallowed) and the answer is failed.
template <class Result, class Body, class Handler>
Result Firewall(Result failed, Body&& body, Handler&& onException) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        try {
            std::forward<Handler>(onException)(std::current_exception());
        } catch (...) {
        }
        return failed;
    }
}

// The firewall of the callbacks of one enumeration. Each callback runs its work through Guard;
// the first exception stops the enumeration (the callback answers FALSE) and is kept, and
// RethrowIfFailed, called after the enumerating function has returned, raises it again.
class TCallbackFirewall {
  public:
    TCallbackFirewall() = default;
    TCallbackFirewall(const TCallbackFirewall&) = delete;
    TCallbackFirewall& operator=(const TCallbackFirewall&) = delete;

    // body answers whether the enumeration goes on.
    template <class Body> BOOL Guard(Body&& body) noexcept {
        return Firewall(
            FALSE, [&]() -> BOOL { return std::forward<Body>(body)() ? TRUE : FALSE; },
            [this](std::exception_ptr error) {
                if (!error_) error_ = std::move(error);
            });
    }

    // Raises the exception a callback let through, if any.
    void RethrowIfFailed() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    std::exception_ptr error_;
};
