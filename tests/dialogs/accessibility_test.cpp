// What a screen reader reads of the dialogs through the platform's accessibility interface:
// every control and row the user can reach has a name, the fields of the properties dialog
// are named by their labels and read their values, and owner-drawn rows carry what they show.
#include "dialogs/armanpage.h"
#include "dialogs/propertypage.h"

#include "tests/catalogue/catalogue_env.h"
#include "tests/common/accessibility.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using accessibility::TElement;
using Strings = std::vector<std::string>;

namespace {

// The walk of a window, each element printed (the test's record of what was read), checked
// for elements that a user reaches without a name.
std::vector<TElement> WalkAndCheck(HWND window, const char* what) {
    const std::vector<TElement> elements = accessibility::Walk(window);
    for (const TElement& e : elements)
        std::printf("%s: %s\n", what, accessibility::Describe(e).c_str());
    for (const TElement& e : accessibility::Unnamed(elements))
        ADD_FAILURE() << what << ": no name for " << accessibility::Describe(e);
    return elements;
}

// The names and values of the items of one window's element list.
struct TRow {
    std::string Name;
    std::string Value;
    bool operator==(const TRow&) const = default;
};
std::vector<TRow> Items(const std::vector<TElement>& elements, HWND window) {
    std::vector<TRow> rows;
    for (const TElement& e : elements)
        if (e.Window == window && e.Item != 0) rows.push_back({e.Name, e.Value});
    return rows;
}
const TElement* Self(const std::vector<TElement>& elements, HWND window) {
    for (const TElement& e : elements)
        if (e.Window == window && e.Item == 0) return &e;
    return nullptr;
}

class Accessibility : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogueenv::CopyFixture("full", plugins_.path());
        catalogueenv::CopyFixture("infoonly", plugins_.path());
        catalogue_.ScanFolder();
        ASSERT_EQ(catalogue_.Count(), 2);
    }
    testenv::TempDir plugins_{"plugins"};
    TImageList images_ = dialogenv::ColouredImageList();
    TPluginManager catalogue_{plugins_.path(),
                              catalogueenv::TestApplication(), catalogueenv::TestScreen()};
};

TEST_F(Accessibility, PropertiesFieldsAreNamedByTheirLabelsAndListRowsSayWhatTheyShow) {
    Tpropertyform form(images_);
    form.Create();
    form.ShowItem(catalogue_.GetItem(0));
    form.Show();
    const struct {
        TEdit& field;
        const char* name;
        std::string value;
    } fields[] = {
        {form.pluginname, "Pluginname", "Testmodul \xC4 full"},
        {form.filename, "Dateiname:", "full.cvp"},
        {form.path, "Ort:", plugins_.path()},
        {form.linkname, "Linkname:", ""},
    };
    const std::vector<TElement> general = WalkAndCheck(form.Handle(), "Allgemein");
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const TElement* field = Self(general, f.field.Handle());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->Name, f.name);
        EXPECT_EQ(field->Value, f.value);
    }

    form.PageControl1.SetActivePageIndex(1);
    const std::vector<TElement> features = WalkAndCheck(form.Handle(), "Features");
    EXPECT_EQ(Items(features, form.featListBox.Handle()),
              (std::vector<TRow>{{"ClientWindow: Ja", ""}, {"InfoDialog: Ja", ""},
                                 {"Standalone: Ja", ""}}));
    form.PageControl1.SetActivePageIndex(2);
    const std::vector<TElement> info = WalkAndCheck(form.Handle(), "Plugininfo");
    EXPECT_EQ(Items(info, form.infListBox.Handle()),
              (std::vector<TRow>{{"PluginName: Testmodul \xC4 full", ""},
                                 {"ShortPluginName: full", ""}}));
}

TEST_F(Accessibility, AddRemoveRowsReadTheShortNamesAndShowTheNames) {
    const TKeyedImages keyed(images_);
    Tarmanform form(TArmanFrame{catalogue_, keyed});
    form.Create();
    form.Show();
    const std::vector<TElement> elements = WalkAndCheck(form.Handle(), "Plugin hinzuf\xFCgen");
    EXPECT_EQ(Items(elements, form.ListBox1.Handle()),
              (std::vector<TRow>{{"full", ""}, {"infoonly", ""}}));
    EXPECT_EQ(form.RowCaption(0), "Testmodul \xC4 full");
    EXPECT_EQ(form.RowCaption(1), "Testmodul \xC4 infoonly");
    // Every button is read by its caption.
    for (TButton* button : {&form.Button4, &form.Button3, &form.Button1, &form.okButton,
                            &form.cancelbtn})
        EXPECT_EQ(accessibility::NameOf(button->Handle()), button->Caption());
}

}  // namespace
