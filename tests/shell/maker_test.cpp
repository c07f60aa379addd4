// The About and version-check commands of the frame with stand-ins for the maker's libraries
// beside the program: the values they receive, and the frame without them.
#include "shell/CallerUnit1.h"
#include "support/cdialog.h"
#include "tests/common/testenv.h"
#include "tests/maker/maker_record.h"
#include "tests/shell/frameenv.h"
#include "tests/toolkit/boxwatch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A stand-in library beside the test program for as long as the object lives.
class TBesideProgram {
public:
    TBesideProgram(const std::string& variant, const std::string& file)
        : path_(testenv::ExeFolder() + "\\" + file) {
        testenv::CopyFileTo(frameenv::WindowsPath(CVT_MAKER_DIR) + "\\" + variant + "\\" + file,
                            path_);
    }
    ~TBesideProgram() { DeleteFileA(path_.c_str()); }
    TBesideProgram(const TBesideProgram&) = delete;
    TBesideProgram& operator=(const TBesideProgram&) = delete;

    // What the loaded library recorded; fails the test when it is not loaded.
    const MakerCallRecord& Recorded() const {
        static const MakerCallRecord none;
        const HMODULE library = GetModuleHandleA(path_.c_str());
        EXPECT_NE(library, nullptr) << path_ << " is not loaded";
        if (library == nullptr) return none;
        auto recorded = reinterpret_cast<RecordedCallProc>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "recordedcall")));
        return recorded ? *recorded() : none;
    }

private:
    std::string path_;
};

}  // namespace

TEST(MakerCommands, AboutAndVersionCheckPassTheirValues) {
    frameenv::NoPluginFolder();
    TBesideProgram infobox("maker_infobox", "infobox.dll");
    TBesideProgram relchk("maker_relchk", "relchk.dll");
    {
        frameenv::TFrame frame;
        frame.Show();
        EXPECT_TRUE(frame->TBItem4.Visible());
        EXPECT_TRUE(frame->TBItem2.Visible());
        EXPECT_TRUE(frame->TBSeparatorItem5.Visible());

        frame->Info1Click(frame->Info1);
        const MakerCallRecord& about = infobox.Recorded();
        EXPECT_EQ(about.Calls, 1);
        EXPECT_EQ(about.Application, frame->HostObjects().Application());
        EXPECT_EQ(about.Texts[0], "BV Corvanta 1.2");
        EXPECT_EQ(about.Texts[1], "");
        EXPECT_EQ(about.Texts[2], "");
        EXPECT_EQ(about.Texts[3], "");
        EXPECT_EQ(about.Number, 0);

        // A title too long for a short string arrives cut to 255 characters.
        SetApplicationTitle(std::string(252, 'T'));
        frame->Info1Click(frame->Info1);
        EXPECT_EQ(about.Texts[0], std::string(252, 'T') + " 1.");
        SetApplicationTitle("BV Corvanta");

        frame->ovc(frame->TBItem4);
        const MakerCallRecord& check = relchk.Recorded();
        EXPECT_EQ(check.Calls, 1);
        EXPECT_EQ(check.Application, frame->HostObjects().Application());
        EXPECT_EQ(check.Texts[0], "");
        EXPECT_EQ(check.Texts[1], "");
        EXPECT_EQ(check.Texts[2], "bvcv");
        EXPECT_EQ(check.Texts[3], "");
    }
    // Destroying the frame frees both libraries.
    EXPECT_EQ(AboutLibraryHandle(), nullptr);
    EXPECT_EQ(VersionCheckLibraryHandle(), nullptr);
    EXPECT_EQ(GetModuleHandleA((testenv::ExeFolder() + "\\infobox.dll").c_str()), nullptr);
}

TEST(MakerCommands, WithoutTheLibrariesVersionCheckIsHiddenAndAboutFallsBack) {
    frameenv::NoPluginFolder();
    frameenv::TFrame frame;
    frame.Show();
    EXPECT_FALSE(frame->TBItem4.Visible());
    EXPECT_FALSE(frame->TBItem2.Visible());
    EXPECT_FALSE(frame->TBSeparatorItem5.Visible());
    EXPECT_TRUE(frame->Info1.Visible());
    EXPECT_TRUE(frame->help.Visible());

    boxwatch::Arm();
    frame->Info1Click(frame->Info1);
    EXPECT_EQ(boxwatch::seen, 1);
    EXPECT_EQ(boxwatch::caption, "BV Corvanta");
    // The test program carries no version resource: its copyright line stays empty.
    EXPECT_EQ(boxwatch::text, "BV Corvanta 1.2\r\n\r\n\r\nHomepage: https://www.brosvik.example/");
}
