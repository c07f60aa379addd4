#include "dialogs/armanpage.h"

#include "base/pathparts.h"
#include "support/fixedimages.h"
#include "catalogue/pluginlinks.h"
#include "dialogs/pluginnotices.h"
#include "dialogs/propertypage.h"
#include "dialogs/valuefield.h"
#include "support/cfile.h"
#include "toolkit/dpi.h"

#include <commctrl.h>

#include <algorithm>

TPLList plList;
TPluginList addList;
TIntArray remList;

namespace {

// The design, at 96 dots per inch.
constexpr int kClientWidth = 480;
constexpr int kClientHeight = 260;
constexpr int kRowHeight = 20;
constexpr int kGroupX = 185;
constexpr int kGroupY = 8;
constexpr int kValueX = 70;
constexpr int kValueWidth = 205;
constexpr int kValueHeight = 13;

// Where the parts of a list row are drawn, relative to the row.
constexpr int kRowImageOffset = 2;
constexpr int kRowTextX = 22;
constexpr int kRowTextY = 4;

const char kModuleFilter[] = "Corvanta Plugin (*.cvp)|*.cvp";
const char kModuleExtension[] = "cvp";

// What went wrong in a commit, for the standard error box: why additions were left (the INI
// writer's words) and the link files of removed plug-ins that stayed, one after the other when
// both happened; empty when nothing went wrong.
std::string CommitProblems(const TCommitResult& result) {
    const std::string undeleted = result.UndeletedLinkFiles.empty()
                                      ? std::string()
                                      : pluginlinks::UndeletedText(result.UndeletedLinkFiles);
    if (result.Left.empty() || undeleted.empty()) return result.Left + undeleted;
    return result.Left + "\r\n" + undeleted;
}

}  // namespace

Tarmanform::Tarmanform(const TArmanFrame& frame) : TDialogForm("armanform"), frame_(frame) {
    SetDesignClientSize(kClientWidth, kClientHeight);
    for (TComponent* c : std::initializer_list<TComponent*>{
             &cancelbtn, &okButton, &ListBox1, &Button3, &Button4, &GroupBox1, &Label1, &filename,
             &Label2, &path, &Bevel1, &Label3, &linkname, &Label4, &linkpath, &Button1,
             &OpenDialog1})
        AddComponent(*c);
    OpenDialog1.Filter = kModuleFilter;
    OpenDialog1.DefaultExt = kModuleExtension;
    OpenDialog1.HideReadOnly = true;
    OpenDialog1.AllowMultiSelect = true;
    OpenDialog1.EnableSizing = true;
}

Tarmanform::~Tarmanform() {
    try {
        Discard();
    } catch (...) {
        // Nothing may leave a destructor; a library not released stays loaded.
    }
}

void Tarmanform::OnCreate() {
    CreateControls();
    FormCreate(*this);
}

void Tarmanform::CreateControls() {
    const HWND form = Handle();
    const HFONT font = Font();
    const auto button = [&](TButton& b, const char* caption, int x, int y, int width,
                            void (Tarmanform::*click)(TComponent&)) {
        b.SetCaption(caption);
        b.OnClick = [this, click](TComponent& sender) { (this->*click)(sender); };
        b.Place(DesignBounds(x, y, width, 25));
        b.CreateHandle(form, font);
    };
    const auto label = [&](TLabel& l, const char* caption, int y) {
        l.SetCaption(caption);
        l.Place(DesignBounds(kGroupX + 10, kGroupY + y, 0, 0));
        l.CreateHandle(form, font);
    };
    const auto value = [&](TEdit& edit, int y) {
        CreateValueField(edit, DesignBounds(kGroupX + kValueX, kGroupY + y, kValueWidth, kValueHeight),
                         form, font);
    };

    // Created in tab order.
    button(cancelbtn, "Abbrechnen", 400, 230, 75, &Tarmanform::cancelbtnClick);
    button(okButton, "OK", 320, 230, 75, &Tarmanform::okButtonClick);

    ListBox1.SetAccessibleName("Plugins");
    ListBox1.OwnerDrawFixed = true;
    ListBox1.ItemHeight = kRowHeight;
    ListBox1.IntegralHeight = true;
    ListBox1.OnClick = [this](TComponent& sender) { ListBox1Click(sender); };
    ListBox1.OnDrawItem = [this](TListBox& list, int index, const RECT& rect, TCanvas& canvas) {
        ListBox1DrawItem(list, index, rect, canvas);
    };
    ListBox1.Place(DesignBounds(10, 10, 165, 184));
    ListBox1.CreateHandle(form, font);

    button(Button3, "Entfernen", 90, 200, 75, &Tarmanform::Button3Click);
    button(Button4, "Hinzuf\xFCgen...", 10, 200, 75, &Tarmanform::Button4Click);

    GroupBox1.SetCaption("Beschreibung");
    GroupBox1.Place(DesignBounds(kGroupX, kGroupY, 285, 184));
    GroupBox1.CreateHandle(form, font);
    label(Label1, "Dateiname:", 20);
    value(filename, 20);
    label(Label2, "Ort:", 44);
    value(path, 44);
    Bevel1.Place(DesignBounds(kGroupX + 10, kGroupY + 68, 265, 2));
    Bevel1.CreateHandle(form);
    label(Label3, "Linkname:", 78);
    value(linkname, 78);
    label(Label4, "Linkort:", 102);
    value(linkpath, 102);

    button(Button1, "Eigenschaften...", 170, 200, 90, &Tarmanform::Button1Click);
    Button3.SetEnabled(false);
    Button1.SetEnabled(false);
}

// Opening

void Tarmanform::FormCreate(TComponent& /*sender*/) {
    SetCaption("Plugin hinzuf\xFCgen/entfernen");
    TPluginManager& catalogue = frame_.PluginManager;
    // The lists are empty whenever no dialog is open; whatever an earlier opening may have
    // left is released, not taken over.
    Discard();
    ListBox1.Clear();
    plList.reserve(static_cast<std::size_t>(catalogue.Count()));
    for (int i = 0; i < catalogue.Count(); ++i) {
        addplitem(i, true);
        AddRow(catalogue.GetItem(i));
    }
    ClearSelection();
}

void Tarmanform::ClearSelection() {
    ListBox1.SetItemIndex(-1);
    Button3.SetEnabled(false);
    Button1.SetEnabled(false);
    properties("", "");
}

// Adding

void Tarmanform::Button4Click(TComponent& /*sender*/) {
    if (!OpenDialog1.Execute(Handle())) return;
    addplugins(OpenDialog1.Files());
}

void Tarmanform::addplugins(const std::vector<std::string>& fileNames) {
    for (const std::string& file : fileNames)
        addplugin(file);
    ShowPluginNotice(Handle(), std::nullopt, frame_.PluginManager.TakeProbeFailures());
}

void Tarmanform::addplugin(const std::string& fileName) {
    int row = -1;
    if (existsInplList(fileName, row)) return;
    int position = -1;
    if (existsInRemList(fileName, position)) {
        remtopllist(position);
        return;
    }
    const int k = addadditem(fileName);
    if (k == -1) return;
    // The row's entry and image are in place before the row is added: drawing it reads them.
    addplitem(k, false);
    addicontotemp(k);
    AddRow(addList[static_cast<std::size_t>(k)]);
}

void Tarmanform::AddRow(const TPluginItem& item) {
    // The row draws the plug-in's name; its text, which assistive technology reads, is the
    // short name (the name where a plug-in gives no short one).
    const TPluginInfo& info = item.Info;
    ListBox1.Add(!info.ShortPluginName.empty() ? info.ShortPluginName : info.PluginName);
}

const TPluginItem& Tarmanform::EntryItem(const TPLItem& entry) const {
    return entry.InCatalogue ? frame_.PluginManager.GetItem(entry.Index)
                             : addList[static_cast<std::size_t>(entry.Index)];
}

std::string Tarmanform::RowCaption(int row) const {
    if (row < 0 || row >= static_cast<int>(plList.size())) return {};
    return EntryItem(plList[static_cast<std::size_t>(row)]).Info.PluginName;
}

std::string Tarmanform::EntryFileName(const TPLItem& entry) const {
    return entry.InCatalogue ? frame_.PluginManager.GetFileName(entry.Index)
                             : addList[static_cast<std::size_t>(entry.Index)].FileName;
}

bool Tarmanform::existsInplList(const std::string& fileName, int& row) const {
    for (std::size_t i = 0; i < plList.size(); ++i) {
        if (SamePath(EntryFileName(plList[i]), fileName)) {
            row = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool Tarmanform::existsInRemList(const std::string& fileName, int& position) const {
    for (std::size_t i = 0; i < remList.size(); ++i) {
        if (SamePath(frame_.PluginManager.GetFileName(remList[i]), fileName)) {
            position = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

int Tarmanform::addadditem(const std::string& fileName) {
    TPluginItem item;
    item.FileName = fileName;
    if (!frame_.PluginManager.LoadModule(item)) return -1;
    addList.push_back(std::move(item));
    return static_cast<int>(addList.size()) - 1;
}

int Tarmanform::addicontotemp(int addition) {
    const TPluginItem& item = addList[static_cast<std::size_t>(addition)];
    return tempImages.AddFileIcon(item.Id.Value(), item.FileName, nullptr);
}

void Tarmanform::addplitem(std::int32_t index, bool inCatalogue) {
    plList.push_back(TPLItem{index, inCatalogue});
}

void Tarmanform::remtopllist(int position) {
    const std::int32_t index = remList[static_cast<std::size_t>(position)];
    addplitem(index, true);
    AddRow(frame_.PluginManager.GetItem(index));
    remremitem(position);
}

// Removing

void Tarmanform::Button3Click(TComponent& /*sender*/) {
    const int s = ListBox1.ItemIndex();
    if (s >= 0 && s < static_cast<int>(plList.size())) {
        ListBox1.Delete(s);
        const TPLItem entry = plList[static_cast<std::size_t>(s)];
        if (entry.InCatalogue) {
            addremitem(entry.Index);
        } else {
            remiconfromtemp(entry.Index);
            remadditem(entry.Index);
        }
        deleteplitem(s);
    }
    ClearSelection();
}

void Tarmanform::addremitem(std::int32_t catalogueIndex) {
    remList.push_back(catalogueIndex);
}

void Tarmanform::remremitem(int position) {
    remList.erase(remList.begin() + position);
}

void Tarmanform::remiconfromtemp(int addition) {
    tempImages.Remove(addList[static_cast<std::size_t>(addition)].Id.Value());
    for (TPLItem& entry : plList) {
        if (!entry.InCatalogue && entry.Index > addition) --entry.Index;
    }
}

void Tarmanform::remadditem(int addition) {
    // The entry owns its library: taking it out of the list frees it. A pending addition has
    // never been initialised, so it has no window that could outlive the library.
    addList.erase(addList.begin() + addition);
}

void Tarmanform::deleteplitem(int row) {
    plList.erase(plList.begin() + row);
}

// Selection and description

void Tarmanform::ListBox1Click(TComponent& /*sender*/) {
    const int s = ListBox1.ItemIndex();
    if (s < 0 || s >= static_cast<int>(plList.size())) return;
    Button3.SetEnabled(true);
    Button1.SetEnabled(true);
    const TPLItem& entry = plList[static_cast<std::size_t>(s)];
    if (entry.InCatalogue)
        properties(frame_.PluginManager.GetFileName(entry.Index),
                   frame_.PluginManager.GetLinkFile(entry.Index));
    else
        properties(addList[static_cast<std::size_t>(entry.Index)].FileName, "");
}

void Tarmanform::properties(const std::string& moduleFile, const std::string& linkFile) {
    filename.SetText(FileNamePart(moduleFile));
    path.SetText(SetTrailingBackslash(FolderPart(moduleFile), false));
    linkname.SetText(FileNamePart(linkFile));
    linkpath.SetText(SetTrailingBackslash(FolderPart(linkFile), false));
}

void Tarmanform::Button1Click(TComponent& /*sender*/) {
    const int s = ListBox1.ItemIndex();
    if (s < 0 || s >= static_cast<int>(plList.size())) return;
    ShowPluginProperties(EntryItem(plList[static_cast<std::size_t>(s)]), frame_.Images.List());
}

void Tarmanform::ListBox1DrawItem(TListBox& /*list*/, int index, const RECT& rect,
                                  TCanvas& canvas) {
    canvas.FillRect(rect);
    if (index < 0 || index >= static_cast<int>(plList.size())) return;
    const auto [images, image] = EntryImage(plList[static_cast<std::size_t>(index)]);
    ImageList_Draw(images, image, canvas.Handle(), rect.left + scale(kRowImageOffset),
                   rect.top + scale(kRowImageOffset), ILD_NORMAL);
    canvas.WriteText(rect.left + scale(kRowTextX), rect.top + scale(kRowTextY), RowCaption(index));
}

std::pair<HIMAGELIST, int> Tarmanform::EntryImage(const TPLItem& entry) const {
    const std::uint32_t key = EntryItem(entry).Id.Value();
    const TKeyedImages& images = entry.InCatalogue ? frame_.Images : tempImages;
    if (const int own = images.Find(key); own >= 0) return {images.List().Handle(), own};
    return {frame_.Images.List().Handle(), FixedImage::Plugin};
}

// Closing

void Tarmanform::okButtonClick(TComponent& /*sender*/) {
    TPluginManager& catalogue = frame_.PluginManager;
    // A removal asks the plug-in's windows to close; one that asks the user first runs a
    // message loop in the middle of the commit. The dialog is inert until the commit is over,
    // and a second "OK" that reaches it all the same is ignored.
    if (committing_ || catalogue.Changing()) return;
    // The queued rows are catalogue positions before the commit; the catalogue takes the ids.
    std::vector<TPluginId> removals;
    removals.reserve(remList.size());
    for (const std::int32_t index : remList)
        if (index >= 0 && index < catalogue.Count()) removals.push_back(catalogue.GetItem(index).Id);
    TCommitResult result;
    try {
        const TCommitScope commit(*this);
        result = catalogue.ApplyChanges(addList, removals);
    } catch (...) {
        // The frame's views failed to follow a commit that is complete: the rows show the
        // catalogue as it is, and the dialog keeps nothing that the catalogue took over.
        Resynchronise();
        throw;
    }
    if (!result.Done) return;
    if (!result.Left.empty()) {
        // The removals are done and the additions before the failing one moved into the
        // catalogue; addList holds the ones that did not. The rows show that before the
        // error is reported, and the dialog stays open with them.
        Resynchronise();
    } else {
        // Every addition moved into the catalogue: addList is empty, and the rows are stale.
        plList.clear();
        remList.clear();
        SetModalResult(mrOk);
        Close();
    }
    if (const std::string problems = CommitProblems(result); !problems.empty())
        ReportException(problems);
}

void Tarmanform::Resynchronise() {
    remList.clear();
    plList.clear();
    ListBox1.Clear();
    TPluginManager& catalogue = frame_.PluginManager;
    for (int i = 0; i < catalogue.Count(); ++i) {
        addplitem(i, true);
        AddRow(catalogue.GetItem(i));
    }
    for (std::size_t k = 0; k < addList.size(); ++k) {
        addplitem(static_cast<std::int32_t>(k), false);
        AddRow(addList[k]);
    }
    ClearSelection();
}

void Tarmanform::cancelbtnClick(TComponent& /*sender*/) {
    if (committing_) return;
    Discard();
    SetModalResult(mrCancel);
    Close();
}

bool Tarmanform::OnClose() {
    // Not while a commit runs (a plug-in may be asking the user); after "OK" the lists are
    // empty already; any other close discards the changes.
    if (committing_ && ModalResult() != mrOk) return false;
    Discard();
    return TDialogForm::OnClose();
}

void Tarmanform::Discard() {
    // Each pending addition frees its library as it goes.
    addList.clear();
    remList.clear();
    plList.clear();
}

Tarmanform::TCommitScope::TCommitScope(Tarmanform& form) : form_(form) {
    form_.committing_ = true;
    focus_ = GetFocus();
    wasEnabled_ = IsWindowEnabled(form_.Handle()) != FALSE;
    EnableWindow(form_.Handle(), FALSE);
}

Tarmanform::TCommitScope::~TCommitScope() {
    form_.committing_ = false;
    const HWND form = form_.Handle();
    if (!wasEnabled_ || !IsWindow(form)) return;
    EnableWindow(form, TRUE);
    // Disabling took the focus away; it goes back to where it was (the "OK" button).
    if (IsWindow(focus_) && IsChild(form, focus_) && IsWindowVisible(form)) SetFocus(focus_);
}

void ShowAddRemoveDialog(const TArmanFrame& frame) {
    Tarmanform form(frame);
    form.Create();
    form.ShowModal();
}
