// What the file-open dialog reports: the filter in the system's form, and the chosen files
// from its result buffer (one full path, or a folder and the names chosen in it).
#include "toolkit/opendialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

TEST(OpenDialog, FilterPartsAreEndedByNullCharacters) {
    using namespace std::string_literals;
    EXPECT_EQ(DialogFilter("Corvanta Plugin (*.cvp)|*.cvp"),
              "Corvanta Plugin (*.cvp)\0*.cvp\0\0"s);
    EXPECT_EQ(DialogFilter("A|*.a|B|*.b|"), "A\0*.a\0B\0*.b\0\0"s);
}

TEST(OpenDialog, ChosenFilesAreFullPaths) {
    const struct {
        std::string buffer;  // what the dialog wrote, with its two closing null characters
        Strings files;
    } cases[] = {
        {std::string("C:\\Werkzeuge\\Chart.cvp\0\0", 24), {"C:\\Werkzeuge\\Chart.cvp"}},
        {std::string("C:\\Werkzeuge\0a.cvp\0b.cvp\0\0", 26),
         {"C:\\Werkzeuge\\a.cvp", "C:\\Werkzeuge\\b.cvp"}},
        {std::string("C:\\\0a.cvp\0b.cvp\0\0", 17), {"C:\\a.cvp", "C:\\b.cvp"}},
        {std::string("\0\0", 2), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChosenFiles(c.buffer.c_str()), c.files);
}

}  // namespace
