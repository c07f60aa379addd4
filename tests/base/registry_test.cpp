// The widget layer's registry class against the real registry.
#include "base/registry.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

#include <map>

#include <functional>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // A key of this test's own below HKEY_CURRENT_USER.
    testreg::ScopedKey key_{HKEY_CURRENT_USER,
                            "Software\\Corvanta Tests\\" + testenv::UniqueName("registry")};
    std::string Path(const std::string& below = "") const {
        return below.empty() ? key_.path() : key_.path() + "\\" + below;
    }
};

// Runs call and answers the message of the ERegistryException it raises ("" when none).
std::string RegistryError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return "";
}

TEST_F(RegistryTest, StartsOnTheUserRootWithNoKeyOpen) {
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_FALSE(reg.ValueExists("anything"));
}

TEST_F(RegistryTest, CreatesMissingParentsFromTheRoot) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path("a\\b\\c"), true));
    EXPECT_NE(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), Path("a\\b\\c"));
    EXPECT_TRUE(testreg::KeyExists(HKEY_CURRENT_USER, Path("a\\b\\c")));
}

TEST_F(RegistryTest, RelativePathsOpenBelowTheOpenKeyAndRootedPathsFromTheRoot) {
    testreg::CreateKey(HKEY_CURRENT_USER, Path("outer\\inner"));
    testreg::SetDword(HKEY_CURRENT_USER, Path("outer\\inner"), "Marker", 7);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path("outer"), false));
    ASSERT_TRUE(reg.OpenKey("inner", false));
    EXPECT_EQ(reg.CurrentPath(), Path("outer\\inner"));
    EXPECT_EQ(reg.ReadInteger("Marker"), 7);
    // A rooted path ignores the open key.
    ASSERT_TRUE(reg.OpenKey("\\" + Path("outer"), false));
    EXPECT_EQ(reg.CurrentPath(), Path("outer"));
    EXPECT_FALSE(reg.ValueExists("Marker"));
}

TEST_F(RegistryTest, FailedOpenLeavesThePreviousKeyOpen) {
    testreg::SetDword(HKEY_CURRENT_USER, Path(), "Kept", 11);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), false));
    const HKEY before = reg.CurrentKey();
    EXPECT_FALSE(reg.OpenKey("\\" + Path("missing"), false));
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\" + Path("missing")));
    EXPECT_EQ(reg.CurrentKey(), before);
    EXPECT_EQ(reg.CurrentPath(), Path());
    EXPECT_EQ(reg.ReadInteger("Kept"), 11);
    // Opening without creation never creates.
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, Path("missing")));
}

TEST_F(RegistryTest, ChangingTheRootClosesTheKeyAndTheSameRootKeepsIt) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), true));
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_NE(reg.CurrentKey(), nullptr);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(RegistryTest, IntegersAndTruthValuesAreStoredAsDwords) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), true));
    reg.WriteInteger("Negative", -1234);
    reg.WriteInteger("Large", 2147483647);
    reg.WriteBool("Yes", true);
    reg.WriteBool("No", false);

    EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, Path(), "Negative")->Dword(), -1234);
    EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, Path(), "Large")->Dword(), 2147483647);
    EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, Path(), "Yes")->Dword(), 1);
    EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, Path(), "No")->Dword(), 0);

    EXPECT_EQ(reg.ReadInteger("Negative"), -1234);
    EXPECT_TRUE(reg.ReadBool("Yes"));
    EXPECT_FALSE(reg.ReadBool("No"));
    testreg::SetDword(HKEY_CURRENT_USER, Path(), "Five", 5);
    EXPECT_TRUE(reg.ReadBool("Five"));
}

TEST_F(RegistryTest, ReadErrorsNameTheValue) {
    testreg::SetString(HKEY_CURRENT_USER, Path(), "Text", "12");
    testreg::SetDword(HKEY_CURRENT_USER, Path(), "Number", 12);
    const char shortData[2] = {1, 0};
    testreg::SetRaw(HKEY_CURRENT_USER, Path(), "Binary", REG_BINARY, shortData, 2);
    TRegistry reg;
    EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Left"); }), "Failed to get data for 'Left'");
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), false));

    struct Case {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
        {[&] { reg.ReadBool("Missing"); }, "Failed to get data for 'Missing'"},
        {[&] { reg.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
        {[&] { reg.ReadInteger("Binary"); }, "Invalid data type for 'Binary'"},
        {[&] { reg.ReadString("Number"); }, "Invalid data type for 'Number'"},
        {[&] { reg.ReadString("Binary"); }, "Invalid data type for 'Binary'"},
    };
    for (const Case& c : cases) EXPECT_EQ(RegistryError(c.call), c.message);
}

TEST_F(RegistryTest, ErrorsAreToolkitErrors) {
    TRegistry reg;
    try {
        reg.ReadInteger("Left");
        FAIL() << "no error raised";
    } catch (const ECorvantaError& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'Left'");
    }
}

TEST_F(RegistryTest, Strings) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), true));
    EXPECT_EQ(reg.ReadString("Missing"), "");
    reg.WriteString("Plain", "C:\\Program Files\\Gemeinsame Dateien");
    reg.WriteString("Empty", "");
    const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, Path(), "Plain");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(reg.ReadString("Plain"), "C:\\Program Files\\Gemeinsame Dateien");
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_TRUE(reg.ValueExists("Empty"));

    // Expandable strings come back as stored; data without a terminating zero is read whole.
    const char expand[] = "%SystemRoot%\\x";
    testreg::SetRaw(HKEY_CURRENT_USER, Path(), "Expand", REG_EXPAND_SZ, expand, sizeof expand);
    EXPECT_EQ(reg.ReadString("Expand"), "%SystemRoot%\\x");
    testreg::SetRaw(HKEY_CURRENT_USER, Path(), "Unterminated", REG_SZ, "abc", 3);
    EXPECT_EQ(reg.ReadString("Unterminated"), "abc");
    const std::string longText(5000, 'x');
    reg.WriteString("Long", longText);
    EXPECT_EQ(reg.ReadString("Long"), longText);
}

TEST_F(RegistryTest, BinaryValuesAreReadInOnePassWithoutTheOtherTypes) {
    TRegistry reg;
    EXPECT_TRUE(reg.GetBinaryValues().empty());
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), true));
    reg.WriteBinary("short", {1, 2, 3});
    reg.WriteBinary("empty", {});
    const std::vector<std::uint8_t> longer(3000, 0xA5);
    reg.WriteBinary(std::string(200, 'n'), longer);
    reg.WriteString("text", "not binary");
    reg.WriteInteger("number", 7);
    const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, Path(), "short");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_BINARY));

    std::map<std::string, std::vector<std::uint8_t>> read;
    for (const auto& [name, data] : reg.GetBinaryValues()) read[name] = data;
    EXPECT_EQ(read, (std::map<std::string, std::vector<std::uint8_t>>{
                        {"short", {1, 2, 3}}, {"empty", {}}, {std::string(200, 'n'), longer}}));
}

TEST_F(RegistryTest, ValueExistsNeverFails) {
    testreg::SetDword(HKEY_CURRENT_USER, Path(), "There", 1);
    TRegistry reg;
    EXPECT_FALSE(reg.ValueExists("There"));
    ASSERT_TRUE(reg.OpenKey("\\" + Path(), false));
    EXPECT_TRUE(reg.ValueExists("There"));
    EXPECT_FALSE(reg.ValueExists("NotThere"));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_FALSE(reg.ValueExists("There"));
}

TEST_F(RegistryTest, WritesWithoutAWritableKeyAreRefused) {
    testreg::CreateKey(HKEY_CURRENT_USER, Path());
    TRegistry reg;
    EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Width", 1); }),
              "Failed to set data for 'Width'");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + Path()));
    EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Width", 1); }),
              "Failed to set data for 'Width'");
    EXPECT_EQ(RegistryError([&] { reg.WriteBool("Flag", true); }),
              "Failed to set data for 'Flag'");
    EXPECT_EQ(RegistryError([&] { reg.WriteString("Name", "x"); }),
              "Failed to set data for 'Name'");
    EXPECT_FALSE(reg.ValueExists("Width"));
}

TEST_F(RegistryTest, AKeyTheUserMayOnlyReadOpensForReading) {
    testreg::SetString(HKEY_CURRENT_USER, Path("locked"), "BVCommonFiles", "D:\\Shared");
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, Path("locked")))
        << "the registry grants full access to a key that allows only reading";
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("\\" + Path("locked"), false));
    EXPECT_FALSE(reg.OpenKey("\\" + Path("locked"), true));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + Path("locked")));
    EXPECT_EQ(reg.ReadString("BVCommonFiles"), "D:\\Shared");
}

}  // namespace

namespace {

// The reads that answer: true with the value only when it is there and of the type asked for;
// the value left alone otherwise, and nothing raised.
TEST_F(RegistryTest, TryReadsAnswerWhetherTheValueWasThereAndRaiseNothing) {
    testreg::SetDword(HKEY_CURRENT_USER, Path(), "Number", -5);
    testreg::SetString(HKEY_CURRENT_USER, Path(), "Text", "Wert");
    TRegistry reg;
    std::int32_t number = 42;
    std::string text = "vorher";
    // No key open yet.
    EXPECT_FALSE(reg.TryReadInteger("Number", number));
    EXPECT_FALSE(reg.TryReadString("Text", text));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\" + Path()));
    struct TCase {
        const char* name;
        bool integerThere;
        bool textThere;
    };
    for (const TCase& c : {TCase{"Number", true, false}, TCase{"Text", false, true},
                           TCase{"Missing", false, false}}) {
        SCOPED_TRACE(c.name);
        number = 42;
        text = "vorher";
        EXPECT_EQ(reg.TryReadInteger(c.name, number), c.integerThere);
        EXPECT_EQ(number, c.integerThere ? -5 : 42);
        EXPECT_EQ(reg.TryReadString(c.name, text), c.textThere);
        EXPECT_EQ(text, c.textThere ? "Wert" : "vorher");
    }
    // The raising reads keep their words.
    EXPECT_EQ(RegistryError([&] { (void)reg.ReadInteger("Missing"); }),
              "Failed to get data for 'Missing'");
    EXPECT_EQ(RegistryError([&] { (void)reg.ReadInteger("Text"); }),
              "Invalid data type for 'Text'");
}

}  // namespace
