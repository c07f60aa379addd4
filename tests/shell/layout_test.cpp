// The remembered layout: what the frame stores when it closes and finds when it is shown
// again, each case in a user registry of its own that lives across the frame's restarts.
#include "shell/CallerUnit1.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/support/testregistry.h"
#include "tests/toolkit/boxwatch.h"
#include "toolkit/dpi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

namespace {

const std::string kKey = "Software\\Brosvik Software\\BV Corvanta\\FormSettings";

std::optional<int32_t> Stored(const std::string& name) {
    const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, kKey, name);
    return raw ? raw->Dword() : std::nullopt;
}

void StoreGeometry(int state, int left, int top, int width, int height) {
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Windowstate", state);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Left", left);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Top", top);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Width", width);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Height", height);
}

// Closes the frame as the user does; the window is gone afterwards.
void Close(frameenv::TFrame& frame) {
    const HWND wnd = frame->Handle();
    SendMessageA(wnd, WM_CLOSE, 0, 0);
    frameenv::TFrame::Pump();
    EXPECT_FALSE(IsWindow(wnd)) << "the frame did not close";
}

void ExpectList(TMainForm& form, bool shown, int width) {
    EXPECT_EQ(form.Panel2.Visible(), shown);
    EXPECT_EQ(form.Splitter1.Visible(), shown);
    EXPECT_EQ(form.pluginlistbtn.Checked(), shown);
    EXPECT_EQ(form.anspluginitem.Checked(), shown);
    EXPECT_EQ(form.Panel2.Width(), width);
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override { frameenv::NoPluginFolder(); }

    testenv::UserRegistryScope user_;
};

}  // namespace

TEST_F(Layout, FirstStartKeepsTheDesignAndClosingStoresEveryValue) {
    {
        frameenv::TFrame frame;
        frame.Show();
        ExpectList(*frame, true, scale(152));
        EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, kKey)) << "reading created the key";
        frame->SetBounds(40, 30, 640, 480);
        Close(frame);
    }
    EXPECT_EQ(Stored("Windowstate"), 2);
    EXPECT_EQ(Stored("Left"), 40);
    EXPECT_EQ(Stored("Top"), 30);
    EXPECT_EQ(Stored("Width"), 640);
    EXPECT_EQ(Stored("Height"), 480);
    EXPECT_EQ(Stored("PluginListWidth"), scale(152));
    EXPECT_EQ(Stored("PluginListVisible"), 1);
    EXPECT_EQ(Stored("Dpi"), PixelsPerInch());

    frameenv::TFrame again;
    again.Show();
    EXPECT_EQ(again->Left(), 40);
    EXPECT_EQ(again->Top(), 30);
    EXPECT_EQ(again->Width(), 640);
    EXPECT_EQ(again->Height(), 480);
    EXPECT_EQ(again->WindowState(), wsNormal);
}

TEST_F(Layout, PluginListAcrossARestart) {
    struct Case {
        const char* what;
        int width;
        bool hide;
    } cases[] = {
        {"a wider list keeps its width", scale(230), false},
        {"a hidden list stays hidden and keeps its width", scale(200), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            frameenv::TFrame frame;
            frame.Show();
            frame->Panel2.SetWidth(c.width);
            if (c.hide) frame->SpeedButton1Click(frame->SpeedButton1);
            Close(frame);
        }
        EXPECT_EQ(Stored("PluginListWidth"), c.width);
        EXPECT_EQ(Stored("PluginListVisible"), c.hide ? 0 : 1);

        frameenv::TFrame again;
        again.Show();
        ExpectList(*again, !c.hide, c.width);
        if (c.hide) {
            again->pluginlistbtnClick(again->pluginlistbtn);
            ExpectList(*again, true, c.width);
        }
    }
}

TEST_F(Layout, HiddenListWithoutAStoredWidthKeepsTheDesignWidth) {
    StoreGeometry(2, 10, 20, 600, 400);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "PluginListVisible", 0);
    frameenv::TFrame frame;
    frame.Show();
    ExpectList(*frame, false, scale(152));
    EXPECT_EQ(frame->Left(), 10);
    EXPECT_EQ(frame->Width(), 600);
}

TEST_F(Layout, WindowStateAcrossARestart) {
    struct Case {
        TWindowState state;
        int stored;
    } cases[] = {{wsMaximized, 0}, {wsMinimized, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            frameenv::TFrame frame;
            frame.Show();
            frame->SetBounds(50, 60, 620, 440);
            frame->SetWindowState(c.state);
            frameenv::TFrame::Pump();
            Close(frame);
        }
        EXPECT_EQ(Stored("Windowstate"), c.stored);
        // The normal bounds are stored, not those of the maximized or minimized window.
        EXPECT_EQ(Stored("Left"), 50);
        EXPECT_EQ(Stored("Width"), 620);

        frameenv::TFrame again;
        again.Show();
        EXPECT_EQ(again->WindowState(), c.state);
        again->SetWindowState(wsNormal);
        EXPECT_EQ(again->Left(), 50);
        EXPECT_EQ(again->Top(), 60);
        EXPECT_EQ(again->Width(), 620);
        EXPECT_EQ(again->Height(), 440);
    }
}

// Sizes taken at a higher resolution come back scaled to this one (96 dots per inch in the
// tests), the position as stored; a frame that would then reach past the work area is moved
// back onto it.
TEST_F(Layout, SizesWrittenAtAnotherResolutionAreScaled) {
    ASSERT_EQ(PixelsPerInch(), 96);
    StoreGeometry(2, 30, 20, 900, 600);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "PluginListWidth", 228);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Dpi", 144);
    {
        frameenv::TFrame frame;
        frame.Show();
        EXPECT_EQ(frame->Left(), 30);
        EXPECT_EQ(frame->Top(), 20);
        EXPECT_EQ(frame->Width(), 600);
        EXPECT_EQ(frame->Height(), 400);
        EXPECT_EQ(frame->Panel2.Width(), 152);
    }
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    StoreGeometry(2, work.right - 500, 20, 600, 400);
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "Dpi", 48);
    frameenv::TFrame frame;
    frame.Show();
    EXPECT_EQ(frame->Width(), 1200 > work.right - work.left ? work.right - work.left : 1200);
    EXPECT_EQ(frame->Left() + frame->Width(), work.right) << "the frame reaches past the screen";
    EXPECT_EQ(frame->Top(), 20);
}

TEST_F(Layout, MistypedValueIsReportedAndEndsTheReading) {
    StoreGeometry(2, 10, 20, 600, 400);
    testreg::SetString(HKEY_CURRENT_USER, kKey, "PluginListWidth", "breit");
    testreg::SetDword(HKEY_CURRENT_USER, kKey, "PluginListVisible", 0);
    frameenv::TFrame frame;
    // The error leaves the show handler; the application's loop reports it in the standard
    // error box and shows the window anyway.
    std::string error;
    try {
        frame.Show();
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Invalid data type for 'PluginListWidth'");
    // The geometry read before it stays applied; the visibility after it is never read.
    EXPECT_EQ(frame->Width(), 600);
    ExpectList(*frame, true, scale(152));
}

TEST_F(Layout, SettingsThatCannotBeWrittenDoNotKeepTheWindowOpen) {
    StoreGeometry(2, 10, 20, 600, 400);
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, kKey));
    frameenv::TFrame frame;
    frame.Show();
    frame->SetBounds(70, 80, 500, 300);
    boxwatch::Arm();
    Close(frame);
    EXPECT_EQ(boxwatch::seen, 0);
    EXPECT_EQ(Stored("Left"), 10) << "a read-only key was changed";
}
