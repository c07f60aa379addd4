#include "dialogs/propertypage.h"

#include "base/pathparts.h"
#include "dialogs/valuefield.h"
#include "support/fixedimages.h"
#include "support/cfile.h"
#include "support/cstring.h"
#include "toolkit/dpi.h"
#include "toolkit/moduleicons.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The design, at 96 dots per inch.
constexpr int kClientWidth = 316;
constexpr int kClientHeight = 310;
constexpr int kBorderWidth = 5;
constexpr int kButtonStripHeight = 30;
constexpr int kRowHeight = 20;
constexpr int kValueX = 70;
constexpr int kValueWidth = 228;
constexpr int kValueHeight = 13;
constexpr int kLineX = 10;
constexpr int kLineLength = 288;
constexpr int kLineHeight = 2;

// Where the parts of a list row are drawn, relative to the row.
constexpr int kRowImageOffset = 2;
constexpr int kRowLabelX = 22;
constexpr int kRowTextY = 3;
constexpr int kFeatureAnswerX = 100;
constexpr int kInfoValueX = 110;

const char* const kFeatureRows[] = {"ClientWindow", "InfoDialog", "Standalone"};
const char* const kInfoRows[] = {"PluginName", "ShortPluginName"};

const char kVersionValue[] = "FileVersion";
constexpr int kVersionParts = 4;

// A decimal number of at most nine digits, nothing else.
bool ReadDecimal(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoi(text);
    return true;
}

const char* FeatureAnswer(bool set) { return set ? "Ja" : "Nein"; }
const char kOffAnswer[] = "aus (nach Fehler gesperrt)";

std::string RowText(const char* label, const std::string& value) {
    return std::string(label) + ": " + value;
}

void DrawRowImage(const TImageList& images, int image, const RECT& rect, TCanvas& canvas) {
    ImageList_Draw(images.Handle(), image, canvas.Handle(), rect.left + scale(kRowImageOffset),
                   rect.top + scale(kRowImageOffset), ILD_NORMAL);
}

}  // namespace

std::string PluginVersionText(const std::string& fileVersion) {
    TStringArray parts = SplitString(fileVersion, '.');
    int minor = 0;
    if (parts.size() >= 2 && ReadDecimal(parts[1], minor) && minor > 0 && minor < 10)
        parts[1] = PadNumber(minor, 2, '0');
    std::string text;
    for (std::size_t i = 0; i < parts.size() && i < kVersionParts; ++i) {
        if (i > 0) text += '.';
        text += parts[i];
    }
    return text;
}

Tpropertyform::Tpropertyform(const TImageList& images)
    : TDialogForm("propertyform"), images_(images) {
    SetDesignClientSize(kClientWidth, kClientHeight);
    SetBorderWidth(kBorderWidth);
    for (TComponent* c : std::initializer_list<TComponent*>{
             &PageControl1, &TabSheet1,     &icon,          &pluginname, &nameRule,
             &filenameLabel, &filename,     &pathLabel,     &path,       &versionLabel,
             &version,      &linkRule,      &linknameLabel, &linkname,   &linkpathLabel,
             &linkpath,     &TabSheet2,     &featListBox,   &TabSheet3,  &infListBox,
             &buttonPanel,  &Button1})
        AddComponent(*c);
}

Tpropertyform::~Tpropertyform() = default;

void Tpropertyform::OnCreate() {
    const HFONT font = Font();
    PageControl1.Place(DesignBounds(0, 0, kClientWidth, kClientHeight - kButtonStripHeight));
    TabSheet1.SetCaption("Allgemein");
    TabSheet2.SetCaption("Unterst\xFCtzte Features");
    TabSheet3.SetCaption("Plugininfo");
    PageControl1.AddPage(TabSheet1);
    PageControl1.AddPage(TabSheet2);
    PageControl1.AddPage(TabSheet3);
    PageControl1.SetAccessibleName("Seiten");
    PageControl1.CreateHandle(Handle(), font);
    CreateGeneralPage();
    CreateListPage(TabSheet2, featListBox, kFeatureRows, 3, &Tpropertyform::featListBoxDrawItem);
    CreateListPage(TabSheet3, infListBox, kInfoRows, 2, &Tpropertyform::infListBoxDrawItem);

    buttonPanel.SetBevelOuter(bvNone);
    buttonPanel.Place(
        DesignBounds(0, kClientHeight - kButtonStripHeight, kClientWidth, kButtonStripHeight));
    buttonPanel.CreateHandle(Handle(), font);
    Button1.SetCaption("OK");
    Button1.OnClick = [this](TComponent& sender) { Button1Click(sender); };
    Button1.Place(ScaleDesignRect(241, 5, 75, 25));
    Button1.CreateHandle(buttonPanel.Handle(), font);
}

void Tpropertyform::CreateGeneralPage() {
    const HWND page = TabSheet1.Handle();
    const HFONT font = Font();
    const auto value = [&](TEdit& edit, int y) {
        CreateValueField(edit, ScaleDesignRect(kValueX, y, kValueWidth, kValueHeight), page, font);
    };
    const auto label = [&](TLabel& l, const char* caption, int y) {
        l.SetCaption(caption);
        l.Place(ScaleDesignRect(kLineX, y, 0, 0));
        l.CreateHandle(page, font);
    };
    const auto line = [&](TBevel& bevel, int y) {
        bevel.Place(ScaleDesignRect(kLineX, y, kLineLength, kLineHeight));
        bevel.CreateHandle(page);
    };
    icon.Place(ScaleDesignRect(10, 10, 32, 32));
    icon.CreateHandle(page);
    value(pluginname, 16);
    // The other fields are named by the labels in front of them; this one stands by the icon.
    pluginname.SetAccessibleName("Pluginname");
    line(nameRule, 54);
    label(filenameLabel, "Dateiname:", 64);
    value(filename, 64);
    label(pathLabel, "Ort:", 88);
    value(path, 88);
    label(versionLabel, "Version:", 112);
    value(version, 112);
    line(linkRule, 136);
    label(linknameLabel, "Linkname:", 146);
    value(linkname, 146);
    label(linkpathLabel, "Linkort:", 170);
    value(linkpath, 170);
}

void Tpropertyform::CreateListPage(TTabSheet& sheet, TListBox& list, const char* const* rows,
                                   int rowCount,
                                   void (Tpropertyform::*draw)(TListBox&, int, const RECT&,
                                                               TCanvas&)) {
    list.OwnerDrawFixed = true;
    list.ItemHeight = kRowHeight;
    list.OnDrawItem = [this, draw](TListBox& l, int index, const RECT& rect, TCanvas& canvas) {
        (this->*draw)(l, index, rect, canvas);
    };
    list.SetAccessibleName(sheet.Caption());
    list.Place(RECT{0, 0, sheet.Width(), sheet.Height()});
    list.CreateHandle(sheet.Handle(), Font());
    for (int i = 0; i < rowCount; ++i)
        list.Add(rows[i]);
}

void Tpropertyform::ShowItem(const TPluginItem& item) {
    SetCaption("Eigenschaften von " + item.Info.PluginName);
    pluginname.SetText(item.Info.PluginName);
    filename.SetText(FileNamePart(item.FileName));
    path.SetText(SetTrailingBackslash(FolderPart(item.FileName), false));
    version.SetText(PluginVersionText(GetVersionInfoString(item.FileName, kVersionValue)));
    linkname.SetText(FileNamePart(item.LinkFile));
    linkpath.SetText(SetTrailingBackslash(FolderPart(item.LinkFile), false));
    for (int feature = 0; feature < 3; ++feature)
        FeatureFlags[feature] = item.Features[feature] != 0 && !item.Faulted;
    Off = item.Faulted;
    InfoValues = {item.Info.PluginName, item.Info.ShortPluginName};
    // Each row's text says what the row shows, label and answer, for assistive technology.
    for (std::size_t row = 0; row < FeatureFlags.size(); ++row)
        featListBox.SetItem(static_cast<int>(row),
                            RowText(kFeatureRows[row], FeatureText(row)));
    for (std::size_t row = 0; row < InfoValues.size(); ++row)
        infListBox.SetItem(static_cast<int>(row), RowText(kInfoRows[row], InfoValues[row]));
    // The icon comes from the module file, so that a pending addition of the add/remove
    // dialog shows it too; none when the file has none.
    icon.SetIcon(ExtractFirstLargeIcon(item.FileName));
}

bool Tpropertyform::IsShortCut(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0) return false;
    if (msg.hwnd != Handle() && !IsChild(Handle(), msg.hwnd)) return false;
    switch (msg.wParam) {
    case VK_TAB: PageControl1.SelectNextPage(GetKeyState(VK_SHIFT) >= 0); return true;
    case VK_NEXT: PageControl1.SelectNextPage(true); return true;
    case VK_PRIOR: PageControl1.SelectNextPage(false); return true;
    default: return false;
    }
}

std::string Tpropertyform::FeatureText(std::size_t row) const {
    return Off ? kOffAnswer : FeatureAnswer(FeatureFlags[row]);
}

void Tpropertyform::Button1Click(TComponent& /*sender*/) {
    Close();
}

void Tpropertyform::featListBoxDrawItem(TListBox& /*list*/, int index, const RECT& rect,
                                        TCanvas& canvas) {
    canvas.FillRect(rect);
    if (index < 0 || index >= static_cast<int>(FeatureFlags.size())) return;
    const bool set = FeatureFlags[static_cast<std::size_t>(index)];
    DrawRowImage(images_, set ? FixedImage::Yes : FixedImage::No, rect, canvas);
    canvas.WriteText(rect.left + scale(kRowLabelX), rect.top + scale(kRowTextY),
                   std::string(kFeatureRows[index]) + ":");
    canvas.WriteText(rect.left + scale(kFeatureAnswerX), rect.top + scale(kRowTextY),
                   FeatureText(static_cast<std::size_t>(index)));
}

void Tpropertyform::infListBoxDrawItem(TListBox& /*list*/, int index, const RECT& rect,
                                       TCanvas& canvas) {
    canvas.FillRect(rect);
    if (index < 0 || index >= static_cast<int>(InfoValues.size())) return;
    DrawRowImage(images_, FixedImage::Attention, rect, canvas);
    canvas.WriteText(rect.left + scale(kRowLabelX), rect.top + scale(kRowTextY),
                   std::string(kInfoRows[index]) + ":");
    canvas.WriteText(rect.left + scale(kInfoValueX), rect.top + scale(kRowTextY),
                   InfoValues[static_cast<std::size_t>(index)]);
}

void ShowPluginProperties(const TPluginItem& item, const TImageList& images) {
    Tpropertyform form(images);
    form.Create();
    form.ShowItem(item);
    form.ShowModal();
}
