// What the dialog tests share: an image list whose images can be told apart by colour, rows
// of owner-drawn lists drawn for real into a bitmap, the user's clicks on rows, and a driver
// that works a modal dialog from a timer of the test thread while the dialog's loop runs.
#pragma once

#include "toolkit/imagelist.h"
#include "toolkit/listbox.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace dialogenv {

// The colour of every pixel of image i of ColouredImageList().
COLORREF ImageColour(int image);
// 13 images of one colour each, as many as the frame's fixed images.
TImageList ColouredImageList();

// Draws row of list as the system asks the list's parent to (WM_DRAWITEM), into a bitmap,
// and answers the colour at the middle of the row's picture.
COLORREF RowPictureColour(const TListBox& list, int row);

// Clicks on row of list with the mouse, as a user does (the selection changes and the list
// tells its parent).
void ClickRow(const TListBox& list, int row);

// The visible top-level windows of this thread.
std::vector<HWND> VisibleThreadWindows();
// A visible top-level window of this thread with that caption, or nullptr.
HWND FindDialog(const std::string& caption);
// The visible system file dialog of this thread, or nullptr.
HWND FindFileDialog();
// Types text into the file-name field of a file dialog and presses its "Open" button.
bool ChooseInFileDialog(HWND dialog, const std::string& text);

// Works a modal dialog: each step runs on a timer of the test thread (also inside nested
// modal loops) until it answers true; then the next one runs. When the steps do not finish
// in time, the driver fails the test and closes the visible windows of the thread, so that
// the modal loops end. Steps must not block: open nested modal windows with PostMessage.
class ModalDriver {
  public:
    using Step = std::function<bool()>;
    explicit ModalDriver(std::vector<Step> steps, int timeoutMs = 20000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool Finished() const { return next_ >= steps_.size(); }

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Run();

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int ticksLeft_;
    bool busy_ = false;
    UINT_PTR timer_ = 0;
};

// Presses a button the way the mouse does, without waiting for what it opens.
void PostClick(HWND button);

}  // namespace dialogenv
