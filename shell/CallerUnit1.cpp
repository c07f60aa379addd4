// The main window: its components, its creation, showing, closing and destruction.
#include "shell/CallerUnit1.h"

#include "support/fixedimages.h"
#include "catalogue/pluginfolders.h"
#include "base/pathparts.h"
#include "dialogs/pluginnotices.h"
#include "shell/hangwatch.h"
#include "shell/pluginfaultui.h"
#include "shell/programend.h"
#include "shell/res/resource.h"
#include "support/cdialog.h"
#include "base/programfiles.h"
#include "support/cfile.h"
#include "base/starttrace.h"
#include "toolkit/dpi.h"
#include "toolkit/firewall.h"
#include "base/exception.h"
#include "base/handles.h"

#include <utility>
#include <vector>

// One entry of a menu or bar as designed: its caption, picture, click handler and hint. An
// entry without a caption (a separator, the list of windows) keeps its design.
struct TEntryDesign {
    TMenuItem TMainForm::*Item;
    const char* Caption = nullptr;
    int Image = -1;
    void (TMainForm::*Click)(TComponent&) = nullptr;
    const char* Hint = nullptr;
};

TMainForm* MainForm = nullptr;
std::unique_ptr<TPluginManager> PluginManager;
TPluginId PopupPlugin;

namespace {

// The form's design, laid out at 96 dots per inch.
constexpr int kLeft = 437;
constexpr int kTop = 299;
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 269;
constexpr int kSpacerHeight = 3;
constexpr int kListWidth = 152;
constexpr int kListHeaderHeight = 20;
constexpr int kCloseButtonSize = 16;
constexpr int kSplitterWidth = 3;
constexpr int kTreeIndent = 19;

// The folder "plugins" beside the program, spelled for the ANSI functions that read it: the
// long form of the program's path where the ANSI code page can spell it, else the path as
// ExecutablePath gives it (its short form). A name the code page cannot spell comes back from
// the shell with "?" in it, a character that no file name holds. Empty when the program's
// path cannot be spelled at all: then there is no plug-in folder.
std::string PluginFolderBeside(const std::string& program) {
    if (program.empty()) return {};
    std::string path = program;
    try {
        const std::string longName = GetLongFileName(program);
        if (!longName.empty() && longName.find('?') == std::string::npos) path = longName;
    } catch (const EOleSysError&) {
        // The shell cannot parse it: the path as the system gave it names the folder as well.
    }
    return FolderPart(path) + "plugins";
}

// The timer that tells, once the frame is on screen and drawn (a timer comes after painting),
// of the plug-ins that failed on their own: one that ended the program last time (the marker
// its end left) and the new ones that failed in their probe at this start. One box, once.
constexpr UINT_PTR kStartNoticeTimer = 0x4E54;

void CALLBACK StartOnScreenTimer(HWND frame, UINT, UINT_PTR timer, DWORD) {
    KillTimer(frame, timer);
    if (MainForm != nullptr && MainForm->Handle() == frame) MainForm->StartOnScreen();
}

void ShowStartNotice(HWND frame) {
    Firewall(
        0,
        [frame] {
            const TPluginFaults* faults = ProgramFaults();
            ShowPluginNotice(frame, faults != nullptr ? faults->TakenOverMarker() : std::nullopt,
                             PluginManager ? PluginManager->TakeProbeFailures()
                                           : std::vector<TFaultRecord>{});
            return 0;
        },
        [frame](const std::exception_ptr& error) { ShowErrorBox(frame, ExceptionText(error)); });
}

// The images drawn for 16 x 16 where the list has that size, else the large ones scaled to it.
void LoadFixedImages(TImageList& images) {
    const bool drawnSize = images.Size() == TImageList::DesignSize;
    const TBitmapHandle strip(static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr),
        MAKEINTRESOURCEA(drawnSize ? IDB_FIXEDIMAGES : IDB_FIXEDIMAGES_LARGE), IMAGE_BITMAP, 0,
        0, LR_CREATEDIBSECTION)));
    if (!strip) throw ECorvantaError("The program's images are missing");
    const int first = drawnSize ? images.AddMasked(strip.Get(), FIXEDIMAGES_MASK_COLOR)
                                : images.AddScaledStrip(strip.Get(), FixedImage::Count);
    if (first < 0 || images.Count() != FixedImage::Count)
        throw ECorvantaError("The program's images are damaged");
}

// A menu of the menu bar: its caption, the handler told when it opens, and its entries.
struct TMenuDesign {
    TMenuItem TMainForm::*Menu;
    const char* Caption;
    void (TMainForm::*Popup)(TComponent&);
    std::vector<TEntryDesign> Entries;
};

using F = TMainForm;

const std::vector<TMenuDesign>& MenuBarDesign() {
    static const std::vector<TMenuDesign> design = {
        {&F::File1, "&Programm", &F::File1Click,
         {{&F::TBItem6, "Plugin hinzuf\xFCgen/entfernen...", -1, &F::TBItem6Click},
          {&F::Pluginschliessen1, "P&lugin schlie\xDF" "en", -1, &F::Pluginschliessen1Click},
          {&F::mmpropbtn, "Eigenschaften", -1, &F::Showproperty},
          {&F::TBSeparatorItem3},
          {&F::TBItem3, "&Beenden", FixedImage::Exit, &F::AppendClick}}},
        {&F::TBSubmenuItem1, "&Ansicht", nullptr,
         {{&F::anspluginitem, "Plugins", -1, &F::pluginlistbtnClick},
          {&F::TBItem5, "Plugins neu einlesen", FixedImage::Reload, &F::reload},
          {&F::TBSeparatorItem8},
          {&F::Fensterwiederherstellen1, "Fenster beim Start wiederherstellen", -1,
           &F::Fensterwiederherstellen1Click}}},
        {&F::ModulMenu, "&Plugins", nullptr, {}},
        {&F::Window1, "&Fenster", &F::Window1Click,
         {{&F::Ordnen1, "&\xDC" "berlappend", FixedImage::Cascade, &F::Ordnen1Click},
          {&F::Ordnen2, "&Icons anordnen", -1, &F::ordnen2Click},
          {&F::Ordnen3, "&Alle verkleinern", -1, &F::ordnen3Click},
          {&F::TBSeparatorItem7},
          {&F::TBMDIWindowItem1}}},
        {&F::TBSubmenuItem5, "&?", nullptr,
         {{&F::MHelpMenu, "Module"},
          {&F::TBSeparatorItem4},
          {&F::TBItem4, "Versionskontrolle", FixedImage::Globe, &F::ovc},
          {&F::TBSeparatorItem6},
          {&F::Info1, "&Info", FixedImage::Question, &F::Info1Click},
          {&F::Diagnose1, "Plugin-Diagnose...", -1, &F::Diagnose1Click}}},
    };
    return design;
}

const std::vector<TEntryDesign>& ToolBarDesign() {
    static const std::vector<TEntryDesign> design = {
        {&F::TBItem1, "Ende", FixedImage::Exit, &F::AppendClick, "Programm beenden"},
        {&F::pluginlistbtn, "Plugins", FixedImage::FolderTree, &F::pluginlistbtnClick, "Plugins"},
        {&F::TBSeparatorItem1},
        {&F::module, "", FixedImage::Plugin, nullptr, "Plugins laden"},
        {&F::TBSeparatorItem5},
        {&F::TBItem2, "", FixedImage::Globe, &F::ovc, "Versionskontrolle"},
        {&F::TBSeparatorItem2},
        {&F::help, "", FixedImage::Question, &F::Info1Click, "Info"},
    };
    return design;
}

const std::vector<TEntryDesign>& TreePopupDesign() {
    static const std::vector<TEntryDesign> design = {
        {&F::oeffnen1, "&\xD6" "ffnen", -1, &F::oeffnen1Click},
        {&F::Info2, "Info", -1, &F::Info2Click},
        {&F::N1},
        {&F::Pluginsneueinlesen1, "Plugins neu einlesen", FixedImage::Reload, &F::reload},
        {&F::N2},
        {&F::Punload, "Plugin entfernen", -1, &F::PunloadClick},
        {&F::N3},
        {&F::pmpropbtn, "Eigenschaften", -1, &F::Showproperty},
    };
    return design;
}

}  // namespace

TMainForm::TMainForm() : TMDIForm("MainForm") {
    LoadFixedImages(imagelist1);
    pluginImages_ = std::make_unique<TKeyedImages>(imagelist1);
    DesignComponents();
}

TMainForm::~TMainForm() {
    Destroy();
    if (MainForm == this) MainForm = nullptr;
}

TNotifyEvent TMainForm::Handler(void (TMainForm::*handler)(TComponent&)) {
    return [this, handler](TComponent& sender) { (this->*handler)(sender); };
}

// Gives each entry of entries its design and appends it to add.
template <class TAdd>
void TMainForm::DesignEntries(const std::vector<TEntryDesign>& entries, TAdd add) {
    for (const TEntryDesign& entry : entries) {
        TMenuItem& item = this->*entry.Item;
        if (entry.Caption != nullptr) {
            item.SetCaption(entry.Caption);
            item.SetImageIndex(entry.Image);
            item.OnClick = entry.Click != nullptr ? Handler(entry.Click) : TNotifyEvent{};
            if (entry.Hint != nullptr) item.SetHint(entry.Hint);
        }
        add(item);
    }
}

void TMainForm::DesignMenuBar() {
    TBToolbar2.SetImages(&imagelist1);
    for (const TMenuDesign& design : MenuBarDesign()) {
        TMenuItem& menu = this->*design.Menu;
        menu.SetCaption(design.Caption);
        menu.SetImageIndex(-1);
        if (design.Popup != nullptr) menu.OnPopup = Handler(design.Popup);
        DesignEntries(design.Entries, [&menu](TMenuItem& item) { menu.Add(item); });
        TBToolbar2.Add(menu);
    }
    anspluginitem.SetChecked(true);
    SetMenuBar(&TBToolbar2);
    SetWindowMenu(&Window1);
}

void TMainForm::DesignToolBar() {
    TBToolbar1.SetImages(&imagelist1);
    TBToolbar1.SetShowHint(true);
    DesignEntries(ToolBarDesign(), [this](TMenuItem& item) { TBToolbar1.Add(item); });
    pluginlistbtn.SetChecked(true);
    help.SetDropdownCombo(true);
}

void TMainForm::DesignTreePopup() {
    pluginpopup.SetImages(&imagelist1);
    pluginpopup.OnPopup = Handler(&TMainForm::pluginpopupPopup);
    DesignEntries(TreePopupDesign(), [this](TMenuItem& item) { pluginpopup.Add(item); });
    oeffnen1.SetDefault(true);
}

// The plug-in list at the left: its panels, the header's close button, the tree, the splitter.
void TMainForm::DesignPluginList() {
    Panel1.SetAlign(alTop);
    Panel1.SetBevelOuter(bvNone);
    Panel2.SetAlign(alLeft);
    Panel2.SetWidth(scale(kListWidth));
    Panel2.SetBevelInner(bvLowered);
    Panel2.SetBevelOuter(bvNone);
    Panel3.SetAlign(alTop);
    Panel3.SetCaption(" Plugins");
    Panel3.SetAlignment(taLeftJustify);
    Panel3.SetBorderWidth(1);
    Panel4.SetAlign(alRight);
    Panel4.SetBevelOuter(bvNone);
    SpeedButton1.SetCaption("r");  // the close cross of the symbol font
    SpeedButton1.SetAccessibleName("Schlie\xDF" "en");
    SpeedButton1.OnClick = Handler(&TMainForm::SpeedButton1Click);
    DesignTree();
    Splitter1.SetAlign(alLeft);
    Splitter1.SetControl(&Panel2);
    SizeToResolution();
}

// The design's lengths in pixels of the screen's resolution now; the list's width is the
// user's and is scaled by whoever changes the resolution.
void TMainForm::SizeToResolution() {
    Panel1.SetHeight(scale(kSpacerHeight));
    Panel3.SetHeight(scale(kListHeaderHeight));
    Panel4.SetWidth(scale(kCloseButtonSize));
    Panel4.SetHeight(scale(kCloseButtonSize));
    SpeedButton1.SetWidth(scale(kCloseButtonSize));
    SpeedButton1.SetHeight(scale(kCloseButtonSize));
    SpeedButton1.SetCaptionFont("Marlett", -9, SYMBOL_CHARSET);
    TreeView1.SetIndent(scale(kTreeIndent));
    Splitter1.SetWidth(scale(kSplitterWidth));
}

// The screen's resolution changed while the program runs: the frame goes where the system
// suggests, and its font, pictures, tool bar, tree and the list's width follow.
void TMainForm::OnDpiChanged(int dpi, const RECT& suggested) {
    const int old = PixelsPerInch();
    SetPixelsPerInch(dpi);
    TMDIForm::OnDpiChanged(dpi, suggested);
    if (dpi == old) return;
    hostObjects_.UpdateScreen();
    RenewFont({TBDock1.Handle(), TBToolbar1.Handle(), Panel1.Handle(), Panel2.Handle(),
               Panel3.Handle(), Panel4.Handle(), SpeedButton1.Handle(), TreeView1.Handle(),
               Splitter1.Handle()});
    // The pictures anew in the new size; the views let the old ones go first.
    TImageList images;
    LoadFixedImages(images);
    images.SetOverlayImage(FixedImage::NoWindow, FixedImage::NoWindowOverlay);
    Delete();
    pluginImages_.reset();
    imagelist1 = std::move(images);
    pluginImages_ = std::make_unique<TKeyedImages>(imagelist1);
    TBToolbar2.SetImages(&imagelist1);
    pluginpopup.SetImages(&imagelist1);
    TreeView1.SetImages(&imagelist1);
    TBToolbar1.SetImages(&imagelist1);
    SizeToResolution();
    Panel2.SetWidth(MulDiv(Panel2.Width(), dpi, old));
    refresh();
    TBDock1.Realign();
    Realign();
}

void TMainForm::DesignTree() {
    TreeView1.SetAlign(alClient);
    TreeView1.SetAccessibleName("Plugins");
    TreeView1.BorderVisible = false;
    TreeView1.SetImages(&imagelist1);
    TreeView1.ReadOnly = true;
    TreeView1.RightClickSelect = true;
    TreeView1.ShowButtons = false;
    TreeView1.ShowRoot = false;
    TreeView1.HideSelection = false;
    TreeView1.ToolTips = false;
    TreeView1.PopupMenu = &pluginpopup;
    TreeView1.OnDblClick = Handler(&TMainForm::TreeView1DblClick);
    TreeView1.OnReturn = Handler(&TMainForm::TreeView1DblClick);
}

void TMainForm::DesignComponents() {
    DesignMenuBar();
    DesignToolBar();
    DesignTreePopup();
    DesignPluginList();

    const std::pair<TControl*, WORD> ids[] = {
        {&TBDock1, idTBDock1},   {&TBToolbar1, idTBToolbar1},     {&Panel1, idPanel1},
        {&Panel2, idPanel2},     {&Panel3, idPanel3},             {&Panel4, idPanel4},
        {&SpeedButton1, idSpeedButton1}, {&TreeView1, idTreeView1}, {&Splitter1, idSplitter1}};
    for (const auto& [control, id] : ids) control->SetControlId(id);

    for (TComponent* c : std::initializer_list<TComponent*>{
             &TBDock1, &TBToolbar2, &TBToolbar1, &Panel1, &Panel2, &Panel3, &Panel4,
             &SpeedButton1, &TreeView1, &Splitter1, &File1, &TBItem6, &Pluginschliessen1,
             &mmpropbtn, &TBSeparatorItem3, &TBItem3, &TBSubmenuItem1, &anspluginitem, &TBItem5,
             &ModulMenu, &Window1, &Ordnen1, &Ordnen2, &Ordnen3, &TBSeparatorItem7,
             &TBMDIWindowItem1, &TBSubmenuItem5, &MHelpMenu, &TBSeparatorItem4, &TBItem4,
             &TBSeparatorItem6, &Info1, &TBItem1, &pluginlistbtn, &TBSeparatorItem1, &module,
             &TBSeparatorItem5, &TBItem2, &TBSeparatorItem2, &help, &pluginpopup, &oeffnen1,
             &Info2, &N1, &Pluginsneueinlesen1, &N2, &Punload, &N3, &pmpropbtn, &Diagnose1,
             &TBSeparatorItem8, &Fensterwiederherstellen1})
        components_.Add(*c);
}

void TMainForm::CreateParams(TCreateParams& params) {
    TMDIForm::CreateParams(params);
    params.Caption = "mainform";
    params.Icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    RECT bounds{0, 0, scale(kClientWidth), scale(kClientHeight)};
    AdjustWindowRectEx(&bounds, params.Style, FALSE, params.ExStyle);
    params.X = kLeft;
    params.Y = kTop;
    params.Width = bounds.right - bounds.left;
    params.Height = bounds.bottom - bounds.top;
}

void TMainForm::CreateControls() {
    const HWND frame = Handle();
    const HFONT font = Font();
    TBDock1.CreateHandle(frame, font);
    TBToolbar1.CreateHandle(TBDock1.Handle(), font);
    TBDock1.AddBar(TBToolbar1);
    Panel1.CreateHandle(frame, font);
    Panel2.CreateHandle(frame, font);
    Panel3.CreateHandle(Panel2.Handle(), font);
    Panel4.CreateHandle(Panel3.Handle(), font);
    SpeedButton1.CreateHandle(Panel4.Handle(), font);
    TreeView1.CreateHandle(Panel2.Handle(), font);
    Splitter1.CreateHandle(frame, font);

    for (TControl* c : std::initializer_list<TControl*>{&TBDock1, &Panel1, &Panel2, &Splitter1})
        InsertControl(*c);
    Panel2.InsertControl(Panel3);
    Panel2.InsertControl(TreeView1);
    Panel3.InsertControl(Panel4);
    TBDock1.Realign();

    // The tree's one node of its own: the root, under which the catalogue adds its plug-ins.
    const TTreeNode root = TreeView1.Add("BV Corvanta");
    root.SetImageIndex(FixedImage::Program);
    root.SetSelectedIndex(FixedImage::Program);
    Realign();
}

void TMainForm::OnCreate() {
    TMDIForm::OnCreate();
    CreateControls();
    FormCreate(*this);
}

void TMainForm::OnShow() { FormShow(*this); }

bool TMainForm::OnClose() {
    // Not while the catalogue changes: a plug-in's window may be asking its user whether to
    // save, with the change waiting on its answer.
    if (PluginManager && PluginManager->Changing()) return false;
    if (!TMDIForm::OnClose()) return false;
    bool canClose = true;
    FormClose(*this, canClose);
    return canClose;
}

void TMainForm::OnDestroy() {
    TMDIForm::OnDestroy();
    FormDestroy(*this);
}

void TMainForm::FormCreate(TComponent& /*sender*/) {
    imagelist1.SetOverlayImage(FixedImage::NoWindow, FixedImage::NoWindowOverlay);
    SetCaption(ApplicationTitle());

    bool found = false;
    {
        starttrace::TPhase phase("maker libraries");
        LoadAboutLibrary();  // without it, the About command shows a message of its own
        found = LoadVersionCheckLibrary();
    }
    TBItem2.SetVisible(found);
    TBSeparatorItem5.SetVisible(found);
    TBItem4.SetVisible(found);
    Fensterwiederherstellen1.SetChecked(ReadRestoreWindows(ApplicationTitle()));

    const std::string folder = PluginFolderBeside(ExecutablePath());
    hostObjects_.Bind(Handle(), ClientHandle(), GetModuleHandleA(nullptr), ApplicationTitle());
    PluginManager = std::make_unique<TPluginManager>(folder, hostObjects_.Application(),
                                                     hostObjects_.Screen(),
                                                     pluginfolders::UserPluginFolder());
    faultHandling_.Install(*PluginManager);
    // From the first call into a plug-in on, one that holds the program's thread is named;
    // until the frame is shown, by a call that does not end.
    hangWatch_ = std::make_unique<THangWatch>(Handle());
    // Shift held at the start: no plug-in is loaded until "Plugins neu einlesen".
    if (StartWithoutPlugins()) {
        SetCaption(WithoutPluginsCaption(ApplicationTitle()));
    } else {
        starttrace::TPhase phase("scan");
        PluginManager->ScanFolder();
    }
    starttrace::Flush();
    refresh();
    // From now on every change of the catalogue (a re-read, a removal, the add/remove
    // dialog's commit) has the views built anew.
    PluginManager->OnChange = [this] {
        Delete();
        refresh();
    };
}

void TMainForm::FormShow(TComponent& /*sender*/) {
    hostObjects_.UpdateScreen();
    {
        starttrace::TPhase phase("InitPlugin");
        PluginManager->InitAll();
    }
    starttrace::TPhase phase("layout");
    ReadLayout();
    programend::LayoutInPlace();
    // The windows of the last session, once: forgotten also when they are not opened now
    // (Shift held), so that a start that ends by a fault brings none back.
    session_ = TakeSession(ApplicationTitle());
    if (StartWithoutPlugins() || !Fensterwiederherstellen1.Checked()) session_ = {};
    // The keyboard starts in the plug-in list, when it is shown.
    if (Panel2.Visible()) SetActiveControl(TreeView1.Handle());
    startPending_ = true;
    SetTimer(Handle(), kStartNoticeTimer, USER_TIMER_MINIMUM, &StartOnScreenTimer);
}

// Once the frame is on screen and drawn: first the windows of the last session, then the
// notice of plug-ins that failed on their own.
void TMainForm::StartOnScreen() {
    startPending_ = false;
    const TSession session = std::exchange(session_, {});
    Firewall(
        0,
        [&] {
            RestoreSession(session);
            return 0;
        },
        [this](const std::exception_ptr& error) { ReportException(ExceptionText(error)); });
    ShowStartNotice(Handle());
}

bool TMainForm::IsShortCut(const MSG& msg) {
    // Ctrl+F6 is the MDI key that moves between the plug-in windows; Alt+F6 is not ours.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_F6 || GetKeyState(VK_CONTROL) < 0 ||
        GetKeyState(VK_MENU) < 0)
        return false;
    if (msg.hwnd != Handle() && !IsChild(Handle(), msg.hwnd)) return false;
    const HWND tree = TreeView1.Handle();
    const HWND focus = GetFocus();
    const bool inTree = focus == tree || (focus != nullptr && IsChild(tree, focus));
    if (inTree) {
        if (const HWND child = ActiveMDIChild()) SetFocus(child);
    } else if (IsWindowVisible(tree)) {
        SetFocus(tree);
    }
    return true;
}

void TMainForm::FormClose(TComponent& /*sender*/, bool& canClose) {
    const bool remember = Fensterwiederherstellen1.Checked();
    const TSession session = remember ? CaptureSession() : TSession{};
    CloseChildren();
    // A window still open refused to close (its user chose to keep unsaved work): the frame
    // stays, and nothing is saved or freed.
    if (MDIChildCount() > 0) {
        canClose = false;
        return;
    }
    WriteLayout();
    if (!remember) return;
    try {
        SaveSession(ApplicationTitle(), session);
    } catch (const std::exception& error) {
        ReportException(error.what());
    }
}

void TMainForm::FormDestroy(TComponent& /*sender*/) {
    hangWatch_.reset();
    PluginManager.reset();
    FreeAboutLibrary();
    FreeVersionCheckLibrary();
}

void TMainForm::CloseChildren() {
    for (const HWND child : MDIChildren())
        if (IsWindow(child)) SendMessageA(child, WM_CLOSE, 0, 0);
}
