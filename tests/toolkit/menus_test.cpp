// Menu items and their native menus: entries by position, hidden entries left out, states,
// pictures, the system's entries of an MDI window menu left alone, commands and the error box.
#include "tests/toolkit/boxwatch.h"
#include "toolkit/imagelist.h"
#include "toolkit/mdiform.h"
#include "toolkit/menus.h"
#include "toolkit/panel.h"
#include "toolkit/toolbar.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One entry as Windows reports it, so the tests check the real menu and not what the TMenuItem
// objects hold. The submenu and bitmap handles are only borrowed from the menu and must not be
// freed here.
struct TNativeEntry {
    std::string caption;
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    HBITMAP bitmap = nullptr;
    ULONG_PTR data = 0;
};

// Takes a copy of the menu as it stands at the call. After a change to the items the tests must
// read it again, because an earlier vector does not follow.
std::vector<TNativeEntry> Entries(HMENU menu) {
    std::vector<TNativeEntry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Zeroed, so that an entry without text, such as a separator, gives an empty caption and
        // not stray bytes.
        char text[256] = {};
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        // Windows fills in only the members named in the mask. Type, text and picture are asked
        // for by their separate flags, since the older MIIM_TYPE cannot be combined with them.
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP | MIIM_DATA |
                    MIIM_STRING;
        mii.dwTypeData = text;
        // The call overwrites cch with the length of the text, so the room must be stated anew for
        // the next entry; here the whole structure is built again on each turn.
        mii.cch = sizeof text;
        // TRUE looks the entry up by position. Separators could not be told apart by identifier.
        EXPECT_TRUE(GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mii));
        entries.push_back({text, mii.fType, mii.fState, mii.wID, mii.hSubMenu, mii.hbmpItem,
                           mii.dwItemData});
    }
    return entries;
}

// Reduces a menu to a list that one comparison can check for order, captions and separators
// together. A separator becomes "-", so no ordinary entry in these tests may use that caption.
std::vector<std::string> Captions(HMENU menu) {
    std::vector<std::string> captions;
    for (const TNativeEntry& e : Entries(menu))
        captions.push_back((e.type & MFT_SEPARATOR) ? "-" : e.caption);
    return captions;
}

// The item comes back in a unique_ptr: moved into Add it belongs to the menu, while a caller that
// keeps the pointer and adds by reference stays the owner.
std::unique_ptr<TMenuItem> Item(const std::string& caption,
                                TMenuItemKind kind = TMenuItemKind::Item) {
    auto item = std::make_unique<TMenuItem>(caption, kind);
    // The constructor's string is the component's name. The native menu is compared by caption, so
    // the caption is set as well.
    item->SetCaption(caption);
    return item;
}

using Strings = std::vector<std::string>;

TEST(Menus, NativeMenuFollowsEntriesByPosition) {
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    TMenuItem a("a"), sep("sep", TMenuItemKind::Separator), b("b");
    a.SetCaption("A");
    b.SetCaption("B");
    menu.Add(a);
    menu.Add(sep);
    menu.Add(b);
    // The handle is fetched once and used to the end: adding, deleting and hiding must change this
    // same native menu, not replace it by another.
    const HMENU native = menu.MenuHandle();
    EXPECT_EQ(Captions(native), (Strings{"A", "-", "B"}));

    menu.Add(Item("C"));
    menu.Add(Item("D"));
    EXPECT_EQ(Captions(native), (Strings{"A", "-", "B", "C", "D"}));
    ASSERT_EQ(menu.Count(), 5);
    EXPECT_EQ(menu.Items(3).Caption(), "C");

    // Emptied from the last to the first, as the frame empties its plug-in menus.
    menu.Delete(4);
    // D is gone, so C still stands at 3. In the other order, deleting 3 first would move D down to
    // 3 and leave nothing at 4.
    menu.Delete(3);
    EXPECT_EQ(Captions(native), (Strings{"A", "-", "B"}));

    // A hidden entry is left out of the native menu but keeps its position.
    a.SetVisible(false);
    // The separator goes too, although it is still visible itself: with A hidden it would be the
    // first entry and separate nothing.
    EXPECT_EQ(Captions(native), (Strings{"B"}));
    a.SetVisible(true);
    EXPECT_EQ(Captions(native), (Strings{"A", "-", "B"}));
    // Positions count the items of the TMenuItem, with or without a native entry: a is 0, sep is 1
    // and b is 2.
    EXPECT_EQ(menu.IndexOf(b), 2);
}

TEST(Menus, AnUpdateBringsTheNativeMenuInStepOnceAtItsEnd) {
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    menu.Add(Item("A"));
    const HMENU native = menu.MenuHandle();
    {
        // The update lasts as long as this object. Updates nest, and the native menu is rebuilt
        // only when the outermost one goes out of scope.
        const TMenuUpdate outer(menu);
        // The item of "A" leaves the menu here, yet its native entry stays until the update ends.
        // Within an update the native menu may thus show entries whose items are no longer there.
        menu.Delete(0);
        {
            const TMenuUpdate inner(menu);
            menu.Add(Item("B"));
            menu.Add(Item("C"));
        }
        // The inner end is not the end of the update: the native menu still shows the old
        // entry.
        EXPECT_EQ(Captions(native), (Strings{"A"}));
        // Changes C, which has no native entry yet. The state must therefore be picked up when the
        // entries are made at the end of the outer update.
        menu.Items(1).SetEnabled(false);
    }
    EXPECT_EQ(Captions(native), (Strings{"B", "C"}));
    const std::vector<TNativeEntry> entries = Entries(native);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, menu.Items(0).Command());
    EXPECT_EQ(entries[1].state & MFS_DISABLED, static_cast<UINT>(MFS_DISABLED));
    // B has no click handler. The answer only says that the identifier belongs to an enabled or
    // disabled item of this menu, not that something ran.
    EXPECT_TRUE(menu.DispatchCommand(static_cast<WORD>(entries[0].id)));
}

TEST(Menus, StatesAndPicturesReachTheNativeEntries) {
    TImageList images;
    images.AddIcon(LoadIcon(nullptr, IDI_APPLICATION));
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    menu.SetImages(&images);
    TMenuItem item("item");
    item.SetCaption("&Offen");
    menu.Add(item);
    const HMENU native = menu.MenuHandle();

    TNativeEntry e = Entries(native).at(0);
    EXPECT_EQ(e.state & (MFS_DISABLED | MFS_CHECKED | MFS_DEFAULT), 0u);
    // The image list alone brings no picture column; it takes at least one entry with an image
    // index.
    EXPECT_EQ(e.bitmap, nullptr);
    EXPECT_EQ(e.id, item.Command());

    item.SetEnabled(false);
    item.SetChecked(true);
    item.SetDefault(true);
    item.SetImageIndex(0);
    e = Entries(native).at(0);
    EXPECT_NE(e.state & MFS_DISABLED, 0u);
    EXPECT_NE(e.state & MFS_CHECKED, 0u);
    EXPECT_NE(e.state & MFS_DEFAULT, 0u);
    // HBMMENU_CALLBACK makes Windows ask the owner window for the size and the drawing, by
    // WM_MEASUREITEM and WM_DRAWITEM, instead of using a bitmap of its own.
    EXPECT_EQ(e.bitmap, HBMMENU_CALLBACK);
    // The entry has just been disabled, and without GMDI_USEDISABLED the search would pass over it
    // and answer -1.
    EXPECT_EQ(GetMenuDefaultItem(native, FALSE, GMDI_USEDISABLED), item.Command());

    // The picture is measured and drawn by the window that owns the menu.
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_MENU;
    mis.itemID = e.id;
    // The item data travels with the message just as Windows would send it, so the values must
    // come from the native entry and not be made up.
    mis.itemData = e.data;
    LRESULT result = 0;
    ASSERT_TRUE(menu.HandleMenuMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis),
                                       result));
    EXPECT_GE(mis.itemWidth, static_cast<UINT>(images.Size()));
    EXPECT_EQ(mis.itemHeight, static_cast<UINT>(images.Size()));

    item.SetImageIndex(-1);
    EXPECT_EQ(Entries(native).at(0).bitmap, nullptr);
}

// Starts from seven items with separators at 0, 2, 4 and 6. The first and last are dropped at
// once, and those around B and C follow as these are hidden. The items themselves stay in the menu
// throughout.
TEST(Menus, SeparatorsThatSeparateNothingAreLeftOut) {
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    // Owns the items, as the menu gets them by reference. Being declared after the menu it is
    // destroyed first, which relies on an item leaving its menu when it is destroyed.
    std::vector<std::unique_ptr<TMenuItem>> keep;
    for (const char* caption : {"-", "A", "-", "B", "-", "C", "-"}) {
        const bool separator = std::string(caption) == "-";
        keep.push_back(Item(caption, separator ? TMenuItemKind::Separator : TMenuItemKind::Item));
        menu.Add(*keep.back());
    }
    EXPECT_EQ(Captions(menu.MenuHandle()), (Strings{"A", "-", "B", "-", "C"}));
    keep[3]->SetVisible(false);  // B: its two separators would stand side by side
    EXPECT_EQ(Captions(menu.MenuHandle()), (Strings{"A", "-", "C"}));
    keep[5]->SetVisible(false);  // C: a separator would end the menu
    EXPECT_EQ(Captions(menu.MenuHandle()), (Strings{"A"}));
}

// Draws an entry's picture into a white bitmap; answers whether any pixel changed.
bool DrawsSomething(TMenuItem& menu, const TNativeEntry& entry) {
    // The bitmap must be made for the screen's DC: a new memory DC holds a monochrome bitmap, and
    // one compatible with it would have no colours.
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 22, 16);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    RECT r{0, 0, 22, 16};
    // A new bitmap has undefined contents, so it is painted white first; only then does a pixel
    // that is not white prove that something was drawn.
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_MENU;
    dis.itemID = entry.id;
    dis.itemData = entry.data;
    dis.hDC = dc;
    dis.rcItem = r;
    LRESULT result = 0;
    EXPECT_TRUE(menu.HandleMenuMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis),
                                       result));
    bool changed = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 22; ++x) changed |= GetPixel(dc, x, y) != RGB(255, 255, 255);
    // The bitmap must be out of the DC before it can be deleted, so the old one is put back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return changed;
}

TEST(Menus, InAMenuWithPicturesEveryEntryHasThePictureColumn) {
    TImageList images;
    images.AddIcon(LoadIcon(nullptr, IDI_ERROR));
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    menu.SetImages(&images);
    TMenuItem with("with"), without("without"), sub("sub", TMenuItemKind::Submenu);
    with.SetImageIndex(0);
    for (TMenuItem* item : {&with, &without, &sub}) menu.Add(*item);
    const std::vector<TNativeEntry> entries = Entries(menu.MenuHandle());
    ASSERT_EQ(entries.size(), 3u);
    // One entry with a picture is enough to give the column to its neighbours, the submenu
    // included, so that their captions line up.
    for (const TNativeEntry& e : entries) EXPECT_EQ(e.bitmap, HBMMENU_CALLBACK);
    EXPECT_TRUE(DrawsSomething(menu, entries[0]));
    // The draw message is still answered as handled for an entry without a picture; it just leaves
    // the white surface as it was.
    EXPECT_FALSE(DrawsSomething(menu, entries[1]));
    // The submenu's own entries have no pictures: no column there.
    sub.Add(Item("S"));
    EXPECT_EQ(Entries(sub.MenuHandle()).at(0).bitmap, nullptr);
}

TEST(Menus, DeletedOwnedEntriesAreFreed) {
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    TMenuItem& added = menu.Add(Item("X"));
    // Copied now, because Delete(0) frees the item and the reference "added" must not be used
    // after it. Below, only the number is looked up.
    const WORD command = added.Command();
    EXPECT_EQ(menu.FindCommand(command), &added);
    menu.Delete(0);
    EXPECT_EQ(menu.FindCommand(command), nullptr);
    EXPECT_EQ(GetMenuItemCount(menu.MenuHandle()), 0);
}

// The item is added by reference and dies at the end of the inner block while the menu lives on.
// Its destructor has to take it out, or the menu would keep a pointer to a dead object.
TEST(Menus, AnEntryGoneBeforeItsMenuLeavesIt) {
    TMenuItem menu("menu", TMenuItemKind::Submenu);
    {
        TMenuItem temporary("t");
        temporary.SetCaption("T");
        menu.Add(temporary);
        EXPECT_EQ(Captions(menu.MenuHandle()), (Strings{"T"}));
    }
    EXPECT_EQ(menu.Count(), 0);
    EXPECT_EQ(GetMenuItemCount(menu.MenuHandle()), 0);
}

TEST(Menus, SubmenusNestAndOpenTheirEvent) {
    TMenuBar bar("bar");
    TMenuItem file("file", TMenuItemKind::Submenu), close("close");
    file.SetCaption("&Datei");
    // The literal is split because a hex escape takes in all hex digits that follow: "e" is one,
    // so "\xDFen" would be read as a different, too large character.
    close.SetCaption("&Schlie\xDF" "en");
    file.Add(close);
    bar.Add(file);
    int opened = 0;
    file.OnPopup = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &file);
        ++opened;
    };
    const std::vector<TNativeEntry> top = Entries(bar.MenuHandle());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].caption, "&Datei");
    // The native entry holds the very handle that the submenu item answers with. WM_INITMENUPOPUP
    // names only that handle, so the bar can find the item to notify by it.
    ASSERT_EQ(top[0].submenu, file.MenuHandle());
    EXPECT_EQ(Captions(top[0].submenu), (Strings{"&Schlie\xDF" "en"}));

    LRESULT result = 1;
    EXPECT_TRUE(bar.HandleMenuMessage(
        WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file.MenuHandle()), 0, result));
    EXPECT_EQ(opened, 1);
    // A system menu is not ours.
    EXPECT_FALSE(bar.HandleMenuMessage(
        WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file.MenuHandle()), MAKELPARAM(0, 1), result));
}

TEST(Menus, TheSystemsEntriesOfAWindowMenuStay) {
    TMenuItem window("window", TMenuItemKind::Submenu);
    TMenuItem cascade("cascade"), sep("sep", TMenuItemKind::Separator),
        list("list", TMenuItemKind::MDIWindowList);
    cascade.SetCaption("&Kaskade");
    window.Add(cascade);
    window.Add(sep);
    window.Add(list);
    const HMENU native = window.MenuHandle();
    // The system draws its own line above the window list.
    EXPECT_EQ(Captions(native), (Strings{"&Kaskade"}));

    // The MDI client appends its list; our entries change around it.
    AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
    // The identifier lies outside the range of the items' own commands, which is how a system
    // entry can be recognised.
    AppendMenuA(native, MF_STRING, 0xFF00, "&1 Fenster");
    cascade.SetEnabled(false);
    // Comes after the window list among the items, yet must appear above the system's line and
    // list, since the list item has no native entry of its own.
    window.Add(Item("Neu"));
    EXPECT_EQ(Captions(native), (Strings{"&Kaskade", "Neu", "-", "&1 Fenster"}));
    EXPECT_NE(Entries(native).at(0).state & MFS_DISABLED, 0u);
}

TEST(Menus, ChoosingACommandClicksItsItemWhenEnabled) {
    TPopupMenu menu("menu");
    TMenuItem item("item");
    menu.Add(item);
    int clicks = 0;
    item.OnClick = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &item);
        ++clicks;
    };
    EXPECT_TRUE(menu.DispatchCommand(item.Command()));
    EXPECT_EQ(clicks, 1);
    item.SetEnabled(false);
    // True means the identifier is one of this menu's, so the command is taken even though the
    // disabled item is not clicked.
    EXPECT_TRUE(menu.DispatchCommand(item.Command()));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(menu.DispatchCommand(0xFF00));  // the window list is the system's
}

TEST(Menus, AnExceptionOfAHandlerEndsInTheErrorBoxAndTheProgramGoesOn) {
    SetApplicationTitle("Men\xFC" "test");
    // A panel is the owner that passes the command on, with its window procedure's firewall.
    const HWND host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                    nullptr, nullptr, nullptr, nullptr);
    TPanel panel("panel");
    panel.CreateHandle(host, nullptr);
    TMenuItem item("item");
    item.OnClick = [](TComponent&) { throw std::runtime_error("Ein Fehler im Handler"); };
    int after = 0;
    TMenuItem second("second");
    second.OnClick = [&](TComponent&) { ++after; };
    TToolBar bar("bar");
    bar.Add(item);
    bar.Add(second);
    bar.CreateHandle(panel.Handle(), nullptr);

    // The watcher must be set before the command is sent: the error box is modal and keeps
    // SendMessage from returning until it is closed.
    const UINT_PTR timer = boxwatch::Arm();
    // A button's command reaches the panel as WM_COMMAND from the tool bar.
    SendMessageA(panel.Handle(), WM_COMMAND, MAKEWPARAM(item.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(bar.Handle()));
    KillTimer(nullptr, timer);
    EXPECT_EQ(boxwatch::seen, 1);
    EXPECT_EQ(boxwatch::caption, "Men\xFC" "test");
    EXPECT_EQ(boxwatch::text, "Ein Fehler im Handler");

    SendMessageA(panel.Handle(), WM_COMMAND, MAKEWPARAM(second.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(bar.Handle()));
    EXPECT_EQ(after, 1);
    // Destroys the child windows of the panel and the bar too, while their objects are still
    // alive.
    DestroyWindow(host);
}

TEST(Menus, AnEntryTakesItsIdentifierFromTheMenuThatHoldsIt) {
    TPopupMenu first("first"), second("second");
    TMenuItem other("other"), sub("sub", TMenuItemKind::Submenu), leaf("leaf");
    leaf.SetCaption("Blatt");
    sub.SetCaption("Unter");
    other.SetCaption("Anderes");
    first.Add(other);
    // The leaf gets an identifier from sub here and may get another when sub joins a larger menu,
    // so the checks ask for Command() afresh.
    sub.Add(leaf);  // a menu of its own as yet
    first.Add(sub);
    EXPECT_EQ(first.FindCommand(leaf.Command()), &leaf);
    EXPECT_EQ(sub.FindCommand(leaf.Command()), &leaf);
    // Only the entries below a submenu answer, though the outer menu keeps the identifiers.
    EXPECT_EQ(sub.FindCommand(other.Command()), nullptr);
    EXPECT_EQ(Entries(sub.MenuHandle()).at(0).id, leaf.Command());
    EXPECT_EQ(Captions(first.MenuHandle()), (Strings{"Anderes", "Unter"}));

    // Moved to another menu, with its entries.
    const WORD before = leaf.Command();
    // Adding to the second menu is enough to take sub out of the first; no Delete is needed before
    // it.
    second.Add(sub);
    EXPECT_EQ(first.FindCommand(before), nullptr);
    EXPECT_EQ(second.FindCommand(leaf.Command()), &leaf);
    EXPECT_EQ(Entries(sub.MenuHandle()).at(0).id, leaf.Command());
    EXPECT_EQ(Captions(first.MenuHandle()), Strings{"Anderes"});
    // Taken out of every menu, an item has no identifier; its entries take theirs from it.
    second.Delete(0);
    EXPECT_EQ(sub.Command(), 0);
    EXPECT_EQ(second.FindCommand(leaf.Command()), nullptr);
    EXPECT_EQ(sub.FindCommand(leaf.Command()), &leaf);
    EXPECT_EQ(Entries(sub.MenuHandle()).at(0).id, leaf.Command());
}

TEST(Menus, IdentifiersStayClearOfTheDialogKeysAndTheSystemsCommands) {
    // Entries come and go as a plug-in menu is refilled, through the whole range and around.
    TMenuBar bar("bar");
    // The starting values lie at the opposite ends, so the first command replaces both bounds.
    WORD lowest = 0xFFFF, highest = 0, previous = 0;
    bool reusedAtOnce = false;
    // 65552 turns, 16 more than a WORD has values, so the numbering has to start again at least
    // once.
    for (int i = 0; i < 0x10000 + 16; ++i) {
        const WORD command = bar.Add(std::make_unique<TMenuItem>()).Command();
        lowest = std::min(lowest, command);
        highest = std::max(highest, command);
        // Compares neighbouring turns only. An identifier may return later, but not straight after
        // its entry is deleted, when a late command could still reach the new entry.
        reusedAtOnce |= command == previous;
        previous = command;
        bar.Delete(0);
    }
    EXPECT_GT(lowest, IDCONTINUE);  // the highest of the dialog keys' commands
    EXPECT_LT(highest, SC_SIZE);    // the lowest of the system's
    EXPECT_LT(highest, TMDIForm::FirstChildCommand);
    EXPECT_FALSE(reusedAtOnce);
}

}  // namespace
