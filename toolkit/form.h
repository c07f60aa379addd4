// The window base of the widget layer and the top-level form that the program's windows grow
// from.
//
// TWindow holds a window handle without owning it: the window is bound to its object at
// WM_NCCREATE and unbound at WM_NCDESTROY. Messages reach the object's virtual WndProc, which
// hands them to small handlers; whatever a handler throws is caught at the window procedure
// (no exception ever unwinds through the system) and passed to ReportException. The opening
// and the pictures of a pop-up menu that the window owns while it is on screen go to that
// menu (see toolkit/menus.h).
#pragma once

#include "base/windowstate.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <string>

// The title of the application: the caption of the standard error box. Empty until the
// application sets it; ApplicationTitle() then answers with the executable's name.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// The standard error box: text, the application title as caption, an error icon and "OK".
void ShowErrorBox(HWND owner, const std::string& text);

// What a window is created with. Derived windows adjust it in CreateParams.
struct TCreateParams {
    std::string ClassName;  // registered on first use with the window procedure of TWindow
    UINT ClassStyle = CS_DBLCLKS;
    HICON Icon = nullptr;
    HCURSOR Cursor = nullptr;  // nullptr: the arrow
    HBRUSH Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    std::string Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = CW_USEDEFAULT;
    int Y = CW_USEDEFAULT;
    int Width = CW_USEDEFAULT;
    int Height = CW_USEDEFAULT;
    HWND Parent = nullptr;
    HMENU Menu = nullptr;
};

class TWindow {
public:
    TWindow() = default;
    // Unbinds a window that still exists from this object; the window itself is left alone.
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const { return handle_; }
    bool HandleAllocated() const { return handle_ != nullptr; }

    // The object bound to a window of this layer, or nullptr.
    static TWindow* FromHandle(HWND wnd);
    // Reports an exception of a window this class does not bind (a control): through
    // ReportException of the object bound to its top-level window, else in the standard error
    // box owned by that window.
    static void ReportFor(HWND wnd, const std::string& text);

protected:
    // Creates the window from params, bound to this object. An exception thrown by a handler
    // while the window is created (OnCreate) makes the creation fail and is raised again
    // here; a refusal of the system raises ECorvantaError.
    void CreateWindowHandle(const TCreateParams& params);
    // Unbinds the window from this object; its messages then get the default processing.
    void Detach();

    // Every message of the bound window. The default hands the common ones to the handlers
    // below and everything else (and whatever a handler leaves) to DefaultProc.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // The system's default processing (DefWindowProcA); an MDI frame calls DefFrameProcA.
    virtual LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // WM_CREATE; throwing makes the creation fail.
    virtual void OnCreate() {}
    // WM_CLOSE; answer false to keep the window. The default destroys it.
    virtual bool OnClose() { return true; }
    // WM_DESTROY.
    virtual void OnDestroy() {}
    // WM_SIZE with the kind of change (SIZE_RESTORED, ...) and the new client size.
    virtual void OnSize(UINT /*kind*/, int /*clientWidth*/, int /*clientHeight*/) {}
    // WM_COMMAND; answer true when handled.
    virtual bool OnCommand(WORD /*id*/, WORD /*code*/, HWND /*control*/) { return false; }
    // WM_NOTIFY; answer true and set result when handled.
    virtual bool OnNotify(NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    // WM_DPICHANGED: the screen's resolution is dpi now, and the system suggests the window's
    // new rectangle. The default moves the window there.
    virtual void OnDpiChanged(int dpi, const RECT& suggested);

    // Called by the firewall with the text of an exception that a handler let through. The
    // default shows the standard error box.
    virtual void ReportException(const std::string& text);

private:
    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    bool creating_ = false;
    std::exception_ptr creationError_;
};

// A top-level window with a position, a size and a window state. Left, Top, Width and Height
// are the bounds of the normal (restored) window, in screen coordinates, also while it is
// minimized or maximized. While the form is hidden, WindowState is remembered and applied by
// Show().
class TForm : public TWindow {
public:
    TForm() = default;
    // Destroys a window that still exists (after unbinding it, so no handler of a half
    // destroyed object runs). A derived form that needs OnDestroy calls Destroy() itself.
    ~TForm() override;

    // Creates the window, hidden, from CreateParams. Raises ECorvantaError when refused.
    void Create();
    void Destroy();

    // Shows the window in its remembered state; Hide() remembers the state and hides it.
    void Show();
    void Hide();
    bool Visible() const;
    // Asks the window to close (WM_CLOSE), as the system menu does.
    void Close();

    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // Keys the form takes before its controls: the message loops offer it every message
    // before they dispatch it. True when the form handled it.
    virtual bool IsShortCut(const MSG& /*msg*/) { return false; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetBounds(int left, int top, int width, int height);

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

protected:
    // Class "CorvantaForm", an overlapped window with a caption, system menu, sizing border
    // and minimize and maximize boxes, hidden, at the system's default place and size.
    virtual void CreateParams(TCreateParams& params);
    // Called by Show() while the window is still hidden, before it is shown in its remembered
    // state: what the handler sets (bounds, WindowState) applies to the showing.
    virtual void OnShow() {}

private:
    HWND RequireHandle() const;
    RECT NormalBounds() const;
    void SetNormalBounds(const RECT& bounds);

    std::optional<TWindowState> hiddenState_;
};
