// The widget layer's INI-file class against real files.
#include "base/inifile.h"

#include "base/exception.h"
#include "tests/common/testenv.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ReadsValuesAsTheProfileFunctionsGiveThem) {
    testenv::TempDir dir("ini");
    const std::string path = dir.file("link.cvl");
    testenv::WriteFile(path,
                       "[Plugin]\r\n"
                       "Filename =   C:\\Plugins\\Demo.cvp   \r\n"
                       "Empty=\r\n"
                       "[Other]\r\n"
                       "Filename=wrong\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Plugin", "Filename", "C:\\Plugins\\Demo.cvp"},  // blanks around the value dropped
        {"plugin", "FILENAME", "C:\\Plugins\\Demo.cvp"},  // names compared without case
        {"Plugin", "Empty", ""},
        {"Plugin", "Missing", "default"},
        {"Missing", "Filename", "default"},
        {"Other", "Filename", "wrong"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected)
            << c.section << "/" << c.key;
}

TEST(IniFile, MissingFileGivesTheDefault) {
    testenv::TempDir dir("ini");
    const TIniFile ini(dir.file("absent.cvl"));
    EXPECT_EQ(ini.ReadString("Plugin", "Filename", ""), "");
    EXPECT_EQ(ini.ReadString("Plugin", "Filename", "fallback"), "fallback");
    EXPECT_FALSE(testenv::FileExists(dir.file("absent.cvl")));
}

TEST(IniFile, LongValuesAreCutAt2047Characters) {
    testenv::TempDir dir("ini");
    const std::string path = dir.file("long.ini");
    testenv::WriteFile(path, "[S]\r\nK=" + std::string(3000, 'v') + "\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "K", ""), std::string(2047, 'v'));
}

TEST(IniFile, WrittenValuesCanBeReadBack) {
    testenv::TempDir dir("ini");
    const std::string path = dir.file("new.cvl");
    TIniFile ini(path);
    ini.WriteString("Plugin", "Filename", "D:\\Far Away\\Tool.cvp");
    EXPECT_TRUE(testenv::FileExists(path));
    EXPECT_EQ(TIniFile(path).ReadString("Plugin", "Filename", ""), "D:\\Far Away\\Tool.cvp");
    ini.WriteString("Plugin", "Filename", "E:\\Other.cvp");
    EXPECT_EQ(TIniFile(path).ReadString("Plugin", "Filename", ""), "E:\\Other.cvp");
}

TEST(IniFile, RefusedWriteRaisesWithThePath) {
    testenv::TempDir dir("ini");
    // A folder of that name stands where the file should be written.
    const std::string path = dir.file("blocked.cvl");
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    TIniFile ini(path);
    try {
        ini.WriteString("Plugin", "Filename", "x");
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }

    TIniFile missingFolder(dir.file("no such folder\\x.cvl"));
    try {
        missingFolder.WriteString("Plugin", "Filename", "x");
        FAIL() << "no error raised";
    } catch (const ECorvantaError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.file("no such folder\\x.cvl"));
    }
}

}  // namespace
