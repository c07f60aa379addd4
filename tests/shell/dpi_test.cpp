// The main window at 144 dots per inch: the image lists hold 24 x 24 pictures drawn for that
// size, the tree's rows and the tool bar's buttons are large enough for them. The resolution
// is the user's setting that a process reads when it starts: the test sets it, runs itself
// again as a process of its own that makes the frame, and puts the setting back.
#include "tests/shell/frameenv.h"
#include "tests/support/testregistry.h"

#include "support/fixedimages.h"
#include "toolkit/dpi.h"
#include "base/handles.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr char kChildVariable[] = "CORVANTA_TEST_HIGH_DPI";
constexpr int kDpi = 144;
constexpr int kSize = 24;

// The logical resolution in the user's settings, set for as long as the object lives.
class TLogPixelsSetting {
  public:
    explicit TLogPixelsSetting(DWORD dpi) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot open the desktop settings");
        key_.Reset(key);
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            old_ = value;
        RegSetValueExA(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~TLogPixelsSetting() {
        if (old_)
            RegSetValueExA(key_.Get(), kValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&*old_), sizeof *old_);
        else
            RegDeleteValueA(key_.Get(), kValue);
    }
    TLogPixelsSetting(const TLogPixelsSetting&) = delete;
    TLogPixelsSetting& operator=(const TLogPixelsSetting&) = delete;

  private:
    static constexpr char kValue[] = "LogPixels";
    TRegistryKey key_;
    std::optional<DWORD> old_;
};

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"); }

// Runs this test again in a process of its own; answers its exit code.
DWORD RunChild() {
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string command = std::string("\"") + program + "\" --gtest_color=no --gtest_filter=" +
                          test->test_suite_name() + "." + test->name();
    SetEnvironmentVariableA(kChildVariable, "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    if (!started) return static_cast<DWORD>(-1);
    const TKernelHandle process(info.hProcess);
    const TKernelHandle thread(info.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.Get(), 300000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.Get(), &code);
    else
        TerminateProcess(process.Get(), 1);
    return code;
}

// The columns and rows that image of list covers, read from its mask.
SIZE DrawnExtent(HIMAGELIST list, int image) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    const TWindowDC screen(nullptr);
    const TMemoryDC dc(CreateCompatibleDC(screen.Get()));
    const TBitmapHandle surface(CreateCompatibleBitmap(screen.Get(), cx, cy));
    const TSelectedObject selected(dc.Get(), surface.Get());
    const RECT all{0, 0, cx, cy};
    FillRect(dc.Get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The mask drawn: black where the picture is, white where it is transparent.
    ImageList_Draw(list, image, dc.Get(), 0, 0, ILD_MASK);
    LONG left = cx, top = cy, right = -1, bottom = -1;
    for (int y = 0; y < cy; ++y) {
        for (int x = 0; x < cx; ++x) {
            if (GetPixel(dc.Get(), x, y) != RGB(0, 0, 0)) continue;
            left = std::min<LONG>(left, x);
            right = std::max<LONG>(right, x);
            top = std::min<LONG>(top, y);
            bottom = std::max<LONG>(bottom, y);
        }
    }
    if (right < 0) return {};
    return SIZE{right - left + 1, bottom - top + 1};
}

// Runs the rest of the test in a process of its own at kDpi: the test's own process sets the
// resolution, runs the child and ends the test; the child goes on once it sees the resolution.
#define AT_HIGH_RESOLUTION()                                                                   \
    if (std::getenv(kChildVariable) == nullptr) {                                              \
        const TLogPixelsSetting setting(kDpi);                                                 \
        EXPECT_EQ(RunChild(), 0u) << "the frame at " << kDpi << " dpi failed (see above)";     \
        return;                                                                                \
    }                                                                                          \
    SetProcessDPIAware();                                                                      \
    if (PixelsPerInch() != kDpi) {                                                             \
        if (UnderWine()) FAIL() << "Wine did not take the resolution: " << PixelsPerInch();    \
        GTEST_SKIP() << "Windows takes a new resolution at the next sign-in";                  \
    }

TEST(FrameAtHighResolution, PicturesRowsAndButtonsAreMadeFor144Dpi) {
    AT_HIGH_RESOLUTION();
    frameenv::UsePlugins({"full", "windowonly"});
    frameenv::TFrame frame;
    frame.Show();
    frameenv::TFrame::Pump();
    TMainForm& f = *frame;

    // One list of 24 x 24 pictures, the one the tree and the tool bar show.
    EXPECT_EQ(f.imagelist1.Size(), kSize);
    const HWND tree = f.TreeView1.Handle();
    const HWND bar = f.TBToolbar1.Handle();
    for (const HIMAGELIST shown :
         {TreeView_GetImageList(tree, TVSIL_NORMAL),
          reinterpret_cast<HIMAGELIST>(SendMessageA(bar, TB_GETIMAGELIST, 0, 0))}) {
        int cx = 0, cy = 0;
        ASSERT_TRUE(ImageList_GetIconSize(shown, &cx, &cy));
        EXPECT_EQ(cx, kSize);
        EXPECT_EQ(cy, kSize);
    }
    // The pictures are drawn across the whole size, not a small one in a corner: the exit door
    // and the tree's root picture reach from edge to edge, as at 16 x 16.
    for (const int image : {FixedImage::Exit, FixedImage::Program}) {
        SCOPED_TRACE(image);
        const SIZE drawn = DrawnExtent(f.imagelist1.Handle(), image);
        EXPECT_GE(drawn.cx, kSize - 2);
        EXPECT_GE(drawn.cy, kSize - 4);
    }
    // The plug-in's own icon is taken from its module for this size: larger than a picture
    // of 16 x 16 could be.
    const SIZE icon = DrawnExtent(f.imagelist1.Handle(), f.PluginImages().Find(PluginManager->GetItem(0).Id.Value()));
    EXPECT_GT(icon.cx, TImageList::DesignSize);
    EXPECT_GT(icon.cy, TImageList::DesignSize);

    // Every row of the tree holds its picture: the rows are that far apart.
    EXPECT_GE(TreeView_GetItemHeight(tree), kSize);
    ASSERT_GE(f.TreeView1.Count(), 3);
    for (int i = 1; i < f.TreeView1.Count(); ++i) {
        RECT above{};
        RECT row{};
        ASSERT_TRUE(TreeView_GetItemRect(tree, f.TreeView1.Items(i - 1).ItemId(), &above, FALSE));
        ASSERT_TRUE(TreeView_GetItemRect(tree, f.TreeView1.Items(i).ItemId(), &row, FALSE));
        EXPECT_GE(row.top - above.top, kSize) << i;
    }
    // Every button of the tool bar is larger than its picture, and the bar shows it whole.
    for (int i = 0; i < f.TBToolbar1.Count(); ++i) {
        const TMenuItem& item = f.TBToolbar1.Items(i);
        if (item.Kind() == TMenuItemKind::Separator || !item.Visible()) continue;
        RECT button{};
        ASSERT_TRUE(
            SendMessageA(bar, TB_GETRECT, item.Command(), reinterpret_cast<LPARAM>(&button)));
        EXPECT_GT(button.right - button.left, kSize) << item.Name();
        EXPECT_GT(button.bottom - button.top, kSize) << item.Name();
        EXPECT_LE(button.bottom, f.TBToolbar1.Height()) << item.Name();
    }
    frameenv::NoPluginFolder();
}

// The layout the frame stored at one resolution, read at 144 dots per inch: the sizes come
// back scaled from the resolution they were taken at ("Dpi"; 96 without it), the position as
// stored.
TEST(FrameAtHighResolution, StoredLayoutIsScaledFromItsResolution) {
    AT_HIGH_RESOLUTION();
    frameenv::NoPluginFolder();
    const std::string key = "Software\\Brosvik Software\\BV Corvanta\\FormSettings";
    const struct {
        const char* what;
        std::optional<int> dpi;
        int width, height, list;  // as read back
    } cases[] = {
        {"written at 96", 96, 600, 450, 228},
        {"written at 144", 144, 400, 300, 152},
        {"written without a resolution", std::nullopt, 600, 450, 228},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::UserRegistryScope user;
        for (const auto& [name, value] : {std::pair<const char*, int>{"Windowstate", 2},
                                          {"Left", 20}, {"Top", 10}, {"Width", 400},
                                          {"Height", 300}, {"PluginListWidth", 152},
                                          {"PluginListVisible", 1}})
            testreg::SetDword(HKEY_CURRENT_USER, key, name, value);
        if (c.dpi) testreg::SetDword(HKEY_CURRENT_USER, key, "Dpi", *c.dpi);
        frameenv::TFrame frame;
        frame.Show();
        EXPECT_EQ(frame->Left(), 20);
        EXPECT_EQ(frame->Top(), 10);
        EXPECT_EQ(frame->Width(), c.width);
        EXPECT_EQ(frame->Height(), c.height);
        EXPECT_EQ(frame->Panel2.Width(), c.list);
        // Closed again, the frame writes the resolution its sizes are in now.
        SendMessageA(frame->Handle(), WM_CLOSE, 0, 0);
        frameenv::TFrame::Pump();
        const auto dpi = testreg::GetRaw(HKEY_CURRENT_USER, key, "Dpi");
        ASSERT_TRUE(dpi);
        EXPECT_EQ(dpi->Dword(), kDpi);
        EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, key, "Width")->Dword(), c.width);
    }
}

}  // namespace
