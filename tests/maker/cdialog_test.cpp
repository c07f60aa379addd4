/*
 * Checks how the program finds, binds, calls and frees two helper libraries, infobox.dll and
 * relchk.dll, and what the About box shows without the first. The two search tests work on
 * temporary folders and load nothing. The loading tests copy a double beside the test executable,
 * load it through the program's own functions, call it, and read back what it recorded. The loaded
 * library and VersionCheckProc are state of the whole process, so a test must leave them freed for
 * the next one.
 */
#include "support/cdialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/common/testenv.h"
#include "tests/maker/maker_record.h"

namespace {

std::string DoublePath(const std::string& variant, const std::string& file) {
    return testenv::ExeFolder() + "\\" + variant + "\\" + file;
}

// Puts a stand-in library beside the test executable, where the loader's second candidate
// lies, and takes it away again.
class BesideExe {
public:
    // The file takes the name the loader looks for, whichever variant it came from:
    // "maker_infobox_noentry" also lands as infobox.dll.
    BesideExe(const std::string& variant, const std::string& file)
        : path_(testenv::ExeFolder() + "\\" + file) {
        testenv::CopyFileTo(DoublePath(variant, file), path_);
    }
    ~BesideExe() {
        // Freeing comes before deleting, because Windows does not delete a DLL that is still
        // mapped. Both are freed since the guard does not know which one its test loaded; freeing
        // one that is not held does nothing. This also runs when an ASSERT leaves the test early.
        FreeAboutLibrary();
        FreeVersionCheckLibrary();
        DeleteFileA(path_.c_str());
    }
    // A copy would delete the same file a second time, perhaps while another test's double lies
    // there.
    BesideExe(const BesideExe&) = delete;
    BesideExe& operator=(const BesideExe&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The reference points into the double's own memory: it follows later calls, and must not be read
// once the library is freed.
const MakerCallRecord& Recorded(HMODULE library) {
    auto recorded = reinterpret_cast<RecordedCallProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "recordedcall")));
    EXPECT_NE(recorded, nullptr);
    // Stands in when the export is missing, so that the test fails on Calls being 0 instead of
    // calling through a null pointer.
    static const MakerCallRecord none;
    return recorded ? *recorded() : none;
}

CvpApplication TestApplication(const char* title) {
    CvpApplication app{};
    app.Size = sizeof app;
    // Only the pointer is kept, so the title must outlive the returned structure.
    app.Title = title;
    return app;
}

}  // namespace

TEST(MakerLibraries, CandidateFolders) {
    testenv::TempDir shared("shared"), exe("exe"), empty("empty");
    testenv::WriteFile(shared.file("infobox.dll"), "x");
    testenv::WriteFile(exe.file("infobox.dll"), "x");
    struct Case {
        const char* what;
        std::string sharedFolder, exeFolder, expected;
    } cases[] = {
        {"both hold it: the shared copy wins", shared.path(), exe.path(), shared.file("infobox.dll")},
        {"shared folder with a trailing backslash", shared.path() + "\\", exe.path(),
         shared.file("infobox.dll")},
        {"only beside the executable", empty.path(), exe.path(), exe.file("infobox.dll")},
        {"in neither", empty.path(), empty.path(), ""},
        {"no shared folder known", "", exe.path(), exe.file("infobox.dll")},
    };
    for (const Case& c : cases) {
        // The trailing backslash case expects the same string as the plain one, so the separator
        // must not be doubled. An empty result means not found.
        EXPECT_EQ(cdialog_detail::FindMakerLibrary("infobox.dll", c.sharedFolder, c.exeFolder),
                  c.expected)
            << c.what;
    }
}

TEST(MakerLibraries, RelativeSharedFolderIsNeverUsed) {
    // Without a common-files folder the shared folder is the bare name "BVS Shared"; a library
    // planted below the current folder under that name must not be picked up.
    testenv::TempDir cwd("cwd"), exe("exe");
    CreateDirectoryA(cwd.file("BVS Shared").c_str(), nullptr);
    testenv::WriteFile(cwd.file("BVS Shared\\infobox.dll"), "planted");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    // Without this switch the relative name would not lead to the planted file, and the test would
    // pass without proving anything.
    ASSERT_TRUE(SetCurrentDirectoryA(cwd.path().c_str()));
    EXPECT_EQ(cdialog_detail::FindMakerLibrary("infobox.dll", "BVS Shared", exe.path()), "");
    // The search must skip the relative folder and still go on to the executable's folder.
    testenv::WriteFile(exe.file("infobox.dll"), "x");
    EXPECT_EQ(cdialog_detail::FindMakerLibrary("infobox.dll", "BVS Shared", exe.path()),
              exe.file("infobox.dll"));
    // The current folder belongs to the whole process, and Windows does not remove a folder while
    // it is current.
    SetCurrentDirectoryA(saved);
}

TEST(MakerLibraries, AboutBoxReceivesEveryValue) {
    BesideExe infobox("maker_infobox", "infobox.dll");
    ASSERT_TRUE(LoadAboutLibrary());
    ASSERT_NE(AboutLibraryHandle(), nullptr);
    CvpApplication app = TestApplication("Test");
    // Four different texts and a negative number make swapped arguments or a lost sign visible.
    ShowAboutBox(&app, TShortString::From("Titel 1.2"), TShortString::From("zwei"),
                 TShortString::From("drei"), TShortString::From("vier"), -7);
    const MakerCallRecord& r = Recorded(AboutLibraryHandle());
    EXPECT_EQ(r.Calls, 1);
    EXPECT_EQ(r.Application, &app);
    EXPECT_EQ(r.Texts[0], "Titel 1.2");
    EXPECT_EQ(r.Texts[1], "zwei");
    EXPECT_EQ(r.Texts[2], "drei");
    EXPECT_EQ(r.Texts[3], "vier");
    EXPECT_EQ(r.Number, -7);

    // Called again, as often as the user asks; a title of 300 characters arrives cut to 255.
    ShowAboutBox(&app, TShortString::From(std::string(300, 'T')), {}, {}, {}, 0);
    EXPECT_EQ(r.Calls, 2);
    EXPECT_EQ(r.Texts[0], std::string(255, 'T'));
    // "zwei" from the first call is overwritten, so an empty text really arrives as empty.
    EXPECT_EQ(r.Texts[1], "");
    EXPECT_EQ(r.Number, 0);
}

TEST(MakerLibraries, LibraryWithoutEntryPointIsFreedAtOnce) {
    BesideExe infobox("maker_infobox_noentry", "infobox.dll");
    EXPECT_FALSE(LoadAboutLibrary());
    EXPECT_EQ(AboutLibraryHandle(), nullptr);
    // The handle is already null, so only asking Windows by full path shows that the module was
    // really unmapped.
    EXPECT_EQ(GetModuleHandleA(infobox.path().c_str()), nullptr);
}

TEST(MakerLibraries, VersionCheckBindsAndReceivesEveryValue) {
    {
        // Missing: nothing bound, and freeing what is not held does nothing.
        EXPECT_FALSE(LoadVersionCheckLibrary());
        EXPECT_EQ(VersionCheckProc, nullptr);
        FreeVersionCheckLibrary();
        FreeAboutLibrary();
    }
    BesideExe relchk("maker_relchk", "relchk.dll");
    ASSERT_TRUE(LoadVersionCheckLibrary());
    ASSERT_NE(VersionCheckProc, nullptr);
    CvpApplication app = TestApplication("Test");
    // The procedure takes addresses, so these strings are named variables that live through the
    // call.
    const TShortString title = TShortString::From("eins"), text2 = TShortString::From("zwei"),
                       product = TShortString::From(VersionCheckProductCode),
                       text3 = TShortString::From("vier");
    VersionCheckProc(&app, &title, &text2, CV_MAKER_STACK2(&product, &text3));
    const MakerCallRecord& r = Recorded(VersionCheckLibraryHandle());
    EXPECT_EQ(r.Calls, 1);
    EXPECT_EQ(r.Application, &app);
    EXPECT_EQ(r.Texts[0], "eins");
    EXPECT_EQ(r.Texts[1], "zwei");
    EXPECT_EQ(r.Texts[2], "bvcv");
    EXPECT_EQ(r.Texts[3], "vier");

    // From here on r refers to unmapped memory. The procedure pointer has to be cleared along with
    // the handle, or a later call would jump into the freed library.
    FreeVersionCheckLibrary();
    EXPECT_EQ(VersionCheckProc, nullptr);
    EXPECT_EQ(VersionCheckLibraryHandle(), nullptr);
    EXPECT_EQ(GetModuleHandleA(relchk.path().c_str()), nullptr);
}

TEST(MakerLibraries, AboutFallbackMessage) {
    // With no library held, ShowAboutBox takes the fallback path.
    FreeAboutLibrary();
    // A unique caption keeps FindWindowA from picking up a box of another program or test run.
    const std::string title = testenv::UniqueName("Fallback");
    CvpApplication app = TestApplication(title.c_str());

    // Read the message box that the fallback shows, then dismiss it.
    std::atomic<bool> found{false};
    std::string caption, text;
    // The message box blocks this thread until it is dismissed, so a second thread has to read and
    // close it. The strings need no lock: they are read only after join().
    std::thread watcher([&] {
        // Gives up after 200 rounds of 50 ms, about ten seconds, so that the thread ends even if
        // no box appears.
        for (int i = 0; i < 200 && !found; ++i) {
            Sleep(50);
            HWND box = FindWindowA("#32770", title.c_str());
            if (box == nullptr) continue;
            char buffer[1024] = {};
            GetWindowTextA(box, buffer, sizeof buffer);
            caption = buffer;
            GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
            text = buffer;
            found = true;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    });
    ShowAboutBox(&app, TShortString::From("BV Corvanta 1.2"), {}, {}, {}, 0);
    watcher.join();
    ASSERT_TRUE(found);
    EXPECT_EQ(caption, title);
    // The test program has no version resource, so its copyright line is empty.
    EXPECT_EQ(text, "BV Corvanta 1.2\r\n\r\n\r\nHomepage: https://www.brosvik.example/");
    EXPECT_EQ(AboutFallbackText("X"), "X\r\n\r\n\r\nHomepage: https://www.brosvik.example/");
}
