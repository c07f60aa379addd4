// A plug-in's windows never outlive its code: before the last reference to a library is freed
// its MDI child windows are asked to close, and one that refuses keeps the library loaded.
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using Calls = std::vector<std::string>;

namespace {

class PluginWindows : public ::testing::Test {
protected:
    void SetUp() override { fixturelog::Clear(); }

    // Catalogues the window fixture (and a link file to it when linked), initialises it.
    TPluginManager& Scan(bool linked = false) {
        CopyFixture("window", dir_.path());
        if (linked) catalogueenv::WriteLinkFile(dir_.file("window.cvl"), dir_.file("window.cvp"));
        manager_ = std::make_unique<TPluginManager>(dir_.path(),
                                                    frame_.Application(), frame_.Screen());
        manager_->ScanFolder();
        manager_->InitAll();
        return *manager_;
    }
    void SetRefuseClose(bool refuse) {
        using Proc = void (*)(int);
        const auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA(Module().c_str()), "FixtureSetRefuseClose")));
        ASSERT_NE(proc, nullptr);
        proc(refuse ? 1 : 0);
    }
    std::string Module() const { return dir_.file("window.cvp"); }
    HWND FirstChild() const { return GetWindow(frame_.Client(), GW_CHILD); }

    catalogueenv::MdiFrame frame_;
    testenv::TempDir dir_{"windows"};
    std::unique_ptr<TPluginManager> manager_;
};

TEST_F(PluginWindows, RemovePluginClosesItsWindowsBeforeFreeingTheLibrary) {
    TPluginManager& m = Scan();
    ASSERT_EQ(m.Count(), 1);
    m.OpenPlugin(m.GetItem(0).Id);
    m.OpenPlugin(m.GetItem(0).Id);
    ASSERT_EQ(frame_.ChildCount(), 2);
    fixturelog::Clear();
    m.RemovePlugin(m.GetItem(0).Id);
    EXPECT_EQ(frame_.ChildCount(), 0);
    // Both windows closed first; then the library unloaded with its class unregistered.
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE", "WM_CLOSE", "detach"}));
    EXPECT_FALSE(catalogueenv::IsLoaded(Module()));
    EXPECT_EQ(m.DeferredLibraryCount(), 0);
}

TEST_F(PluginWindows, WindowsOfOtherCodeAreLeftAlone) {
    TPluginManager& m = Scan();
    ASSERT_EQ(m.Count(), 1);
    // An MDI child of the host's own.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefMDIChildProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CvtHostChild";
    RegisterClassA(&wc);
    HWND own = CreateMDIWindowA("CvtHostChild", "Host", WS_VISIBLE, 0, 0, 100, 100,
                                frame_.Client(), GetModuleHandleA(nullptr), 0);
    ASSERT_NE(own, nullptr);
    m.OpenPlugin(m.GetItem(0).Id);
    m.Clear();
    EXPECT_TRUE(IsWindow(own));
    EXPECT_EQ(frame_.ChildCount(), 1);
    EXPECT_FALSE(catalogueenv::IsLoaded(Module()));
    DestroyWindow(own);
}

TEST_F(PluginWindows, ARefusingWindowKeepsTheLibraryUntilItIsGone) {
    TPluginManager& m = Scan();
    ASSERT_EQ(m.Count(), 1);
    m.OpenPlugin(m.GetItem(0).Id);
    const HWND window = FirstChild();
    ASSERT_NE(window, nullptr);
    SetRefuseClose(true);
    fixturelog::Clear();
    m.RemovePlugin(m.GetItem(0).Id);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE refused"}));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(catalogueenv::IsLoaded(Module()));
    EXPECT_EQ(m.DeferredLibraryCount(), 1);
    // Its code is still there to answer.
    SendMessageA(window, WM_NULL, 0, 0);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // Still open: a later operation keeps the library.
    m.ReleaseClosedLibraries();
    EXPECT_EQ(m.DeferredLibraryCount(), 1);

    // Once the window has gone, the next catalogue operation frees the library.
    SetRefuseClose(false);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(catalogueenv::IsLoaded(Module()));
    m.ScanFolder();  // finds the module again: a new reference of its own
    EXPECT_EQ(m.DeferredLibraryCount(), 0);
    EXPECT_EQ(m.Count(), 1);
    fixturelog::Clear();
    m.Clear();
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"detach"}));
    EXPECT_FALSE(catalogueenv::IsLoaded(Module()));
}

TEST_F(PluginWindows, TheSecondItemOfOneLibraryKeepsItsWindowsOpen) {
    TPluginManager& m = Scan(true);
    ASSERT_EQ(m.Count(), 2);
    m.OpenPlugin(m.GetItem(0).Id);
    fixturelog::Clear();
    m.RemovePlugin(m.GetItem(1).Id);
    EXPECT_EQ(frame_.ChildCount(), 1);
    EXPECT_TRUE(fixturelog::Calls("window").empty());
    m.RemovePlugin(m.GetItem(0).Id);
    EXPECT_EQ(frame_.ChildCount(), 0);
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE", "detach"}));
}

TEST_F(PluginWindows, ClearAndDestructionCloseWindowsFirst) {
    TPluginManager& m = Scan();
    ASSERT_EQ(m.Count(), 1);
    m.OpenPlugin(m.GetItem(0).Id);
    fixturelog::Clear();
    m.Clear();
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE", "detach"}));
    EXPECT_EQ(frame_.ChildCount(), 0);

    m.ScanFolder();
    m.InitAll();
    m.OpenPlugin(m.GetItem(0).Id);
    fixturelog::Clear();
    manager_.reset();
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE", "detach"}));
    EXPECT_EQ(frame_.ChildCount(), 0);
}

TEST_F(PluginWindows, ARefusingWindowOutlivesTheCatalogueWithItsCode) {
    TPluginManager& m = Scan();
    ASSERT_EQ(m.Count(), 1);
    m.OpenPlugin(m.GetItem(0).Id);
    const HWND window = FirstChild();
    SetRefuseClose(true);
    manager_.reset();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(catalogueenv::IsLoaded(Module()));
    SendMessageA(window, WM_NULL, 0, 0);

    // What the end of the process would do: the window goes, then the library.
    SetRefuseClose(false);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    FreeLibrary(GetModuleHandleA(Module().c_str()));
    EXPECT_FALSE(catalogueenv::IsLoaded(Module()));
}

}  // namespace
