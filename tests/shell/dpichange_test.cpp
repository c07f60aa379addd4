// The screen's resolution changed while the program runs (WM_DPICHANGED): the frame moves
// where the system suggests, and its font, pictures, tool bar, tree and the list's width
// follow; back at 96 dots per inch everything is as designed again.
#include "shell/CallerUnit1.h"
#include "support/fixedimages.h"
#include "tests/shell/frameenv.h"
#include "toolkit/dpi.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

// The message is sent, not posted, so the form has handled it and finished with the caller's
// rectangle when SendMessageA returns; the pump then handles whatever that left in the queue.
void ChangeResolution(TMainForm& form, int dpi, const RECT& suggested) {
    SendMessageA(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    frameenv::TFrame::Pump();
}

// The height keeps its sign: a negative lfHeight measures the characters, a positive one the whole
// cell.
int FontHeight(HFONT font) {
    LOGFONTA lf{};
    GetObjectA(font, sizeof lf, &lf);
    return lf.lfHeight;
}

int TreePictureSize(const TMainForm& form) {
    int cx = 0, cy = 0;
    // Asks the tree control for the list it holds, so a tree still showing an old list fails even
    // if the form's own list is right.
    ImageList_GetIconSize(TreeView_GetImageList(form.TreeView1.Handle(), TVSIL_NORMAL), &cx, &cy);
    return cx;
}

int ButtonHeight(const TMainForm& form) {
    // The reply packs the width in the low word and the height in the high word.
    return HIWORD(SendMessageA(form.TBToolbar1.Handle(), TB_GETBUTTONSIZE, 0, 0));
}

TEST(ResolutionChange, TheFrameAndItsViewsFollowAndComeBack) {
    // The figures below assume a start at 96: the width of 200 becomes 200 * 144 / 96 = 300.
    ASSERT_EQ(PixelsPerInch(), 96);
    frameenv::UsePlugins({"full", "windowonly"});
    frameenv::TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    f.Panel2.SetWidth(200);
    f.Realign();
    const int fontAt96 = FontHeight(f.Font());
    const int buttonsAt96 = ButtonHeight(f);
    const int nodes = f.TreeView1.Count();

    const RECT larger{40, 30, 40 + 900, 30 + 600};
    ChangeResolution(f, 144, larger);
    EXPECT_EQ(PixelsPerInch(), 144);
    EXPECT_EQ(f.Left(), 40);
    EXPECT_EQ(f.Width(), 900);
    EXPECT_EQ(f.Height(), 600);
    EXPECT_EQ(f.Panel2.Width(), 300) << "the list holds as much as before";
    EXPECT_EQ(FontHeight(f.Font()), MulDiv(fontAt96, 144, 96));
    // Compares handles: the tree must use the form's present font itself, not an equal one.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(f.TreeView1.Handle(), WM_GETFONT, 0, 0)),
              f.Font());
    EXPECT_EQ(f.imagelist1.Size(), 24);
    EXPECT_EQ(TreePictureSize(f), 24);
    EXPECT_GE(TreeView_GetItemHeight(f.TreeView1.Handle()), 24);
    EXPECT_GT(ButtonHeight(f), buttonsAt96);
    EXPECT_GT(ButtonHeight(f), 24);
    EXPECT_LE(ButtonHeight(f), f.TBToolbar1.Height());
    EXPECT_EQ(f.TreeView1.Count(), nodes) << "the tree lost its plug-ins";
    // Indexes below FixedImage::Count belong to the fixed pictures, so the plug-in must still have
    // one of its own.
    EXPECT_GE(f.PluginImages().Find(PluginManager->GetItem(0).Id.Value()), FixedImage::Count);
    EXPECT_EQ(f.HostObjects().Screen()->PixelsPerInch, 144);

    const RECT back{40, 30, 40 + 600, 30 + 400};
    ChangeResolution(f, 96, back);
    EXPECT_EQ(PixelsPerInch(), 96);
    // 300 * 96 / 144 is exactly 200, so no rounding is lost on the way back.
    EXPECT_EQ(f.Panel2.Width(), 200);
    EXPECT_EQ(FontHeight(f.Font()), fontAt96);
    EXPECT_EQ(f.imagelist1.Size(), 16);
    EXPECT_EQ(TreePictureSize(f), 16);
    EXPECT_EQ(ButtonHeight(f), buttonsAt96);
    EXPECT_EQ(f.Width(), 600);
    // Reached even after a failed check, since the checks after UsePlugins are EXPECTs, which do
    // not leave the test.
    frameenv::NoPluginFolder();
}

}  // namespace
