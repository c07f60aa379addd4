// What a screen reader reads of the main window through the platform's accessibility
// interface: every control and item the user can reach has a name; the tool bar's buttons are
// read by their hints, the tree's nodes by their texts, the list's close button as "Schließen".
#include "tests/shell/frameenv.h"

#include "tests/common/accessibility.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using accessibility::TElement;
using Strings = std::vector<std::string>;

Strings ItemNames(const std::vector<TElement>& elements, HWND window) {
    Strings names;
    for (const TElement& e : elements)
        if (e.Window == window && e.Item != 0) names.push_back(e.Name);
    return names;
}

const TElement* Self(const std::vector<TElement>& elements, HWND window) {
    for (const TElement& e : elements)
        if (e.Window == window && e.Item == 0) return &e;
    return nullptr;
}

TEST(FrameAccessibility, EveryReachableControlAndItemHasAName) {
    frameenv::UsePlugins({"full", "windowonly", "infoonly"});
    frameenv::TFrame frame;
    frame.Show();
    frameenv::TFrame::Pump();
    TMainForm& f = *frame;

    const std::vector<TElement> elements = accessibility::Walk(f.Handle());
    for (const TElement& e : elements)
        std::printf("frame: %s\n", accessibility::Describe(e).c_str());
    for (const TElement& e : accessibility::Unnamed(elements))
        ADD_FAILURE() << "no name for " << accessibility::Describe(e);

    // The close button of the list draws a symbol; it is read as what it does.
    const TElement* close = Self(elements, f.SpeedButton1.Handle());
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->Name, "Schlie\xDF" "en");
    EXPECT_EQ(close->Role, ROLE_SYSTEM_PUSHBUTTON);

    // The tool bar's buttons by their hints, the hidden version check left out.
    Strings buttons{"Programm beenden", "Plugins", "Plugins laden"};
    if (f.TBItem2.Visible()) buttons.push_back("Versionskontrolle");
    buttons.push_back("Info");
    EXPECT_EQ(ItemNames(elements, f.TBToolbar1.Handle()), buttons);

    // The tree's nodes by their texts, each with its level.
    EXPECT_EQ(ItemNames(elements, f.TreeView1.Handle()),
              (Strings{"BV Corvanta", "full", "windowonly", "infoonly"}));
    Strings levels;
    for (const TElement& e : elements)
        if (e.Window == f.TreeView1.Handle() && e.Item != 0) levels.push_back(e.Value);
    EXPECT_EQ(levels, (Strings{"0", "1", "1", "1"}));
    frameenv::NoPluginFolder();
}

TEST(FrameAccessibility, TheSelectedNodeIsTheFocusAndTheSelection) {
    frameenv::UsePlugins({"full", "windowonly"});
    frameenv::TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    f.TreeView1.SetSelected(f.TreeView1.Items(2));
    SetFocus(f.TreeView1.Handle());
    frameenv::TFrame::Pump();

    IAccessible* tree = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(f.TreeView1.Handle(), static_cast<DWORD>(OBJID_CLIENT),
                                         __uuidof(IAccessible), reinterpret_cast<void**>(&tree)),
              S_OK);
    // Items are named whatever ids they have: the focus and the selection are read by name.
    const auto nameOf = [&](const VARIANT& item) {
        BSTR text = nullptr;
        std::string name;
        if (tree->get_accName(item, &text) == S_OK && text != nullptr) {
            for (const wchar_t* c = text; *c != 0; ++c) name += static_cast<char>(*c);
            SysFreeString(text);
        }
        return name;
    };
    VARIANT focus;
    VariantInit(&focus);
    ASSERT_EQ(tree->get_accFocus(&focus), S_OK);
    ASSERT_EQ(focus.vt, VT_I4);
    EXPECT_EQ(nameOf(focus), "windowonly");
    VARIANT selection;
    VariantInit(&selection);
    ASSERT_EQ(tree->get_accSelection(&selection), S_OK);
    ASSERT_EQ(selection.vt, VT_I4);
    EXPECT_EQ(nameOf(selection), "windowonly");
    // The first item is the root; selecting it through the interface selects its node.
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT root;
    VariantInit(&root);
    ASSERT_EQ(tree->accNavigate(NAVDIR_FIRSTCHILD, self, &root), S_OK);
    EXPECT_EQ(nameOf(root), "BV Corvanta");
    EXPECT_EQ(tree->accSelect(SELFLAG_TAKESELECTION, root), S_OK);
    EXPECT_EQ(f.TreeView1.Selected(), f.TreeView1.Items(0));
    tree->Release();
    frameenv::NoPluginFolder();
}

}  // namespace
