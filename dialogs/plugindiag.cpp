#include "dialogs/plugindiag.h"

#include "base/pathparts.h"
#include "base/programfiles.h"
#include "base/text.h"
#include "catalogue/peimage.h"
#include "support/cfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The design, at 96 dots per inch.
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 300;
constexpr int kBorderWidth = 8;
constexpr int kListHeight = 262;
constexpr int kButtonY = 275;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kOffWidth = 85;
constexpr int kOnWidth = 75;
constexpr int kAllowWidth = 95;
constexpr int kReportWidth = 100;
constexpr int kLoadWidth = 110;
constexpr int kOkWidth = 75;

struct TColumn {
    const char* Caption;
    int Width;
    bool Number;
};
constexpr TColumn kColumns[] = {{"Plugin", 110, false},
                                {"Datei", 245, false},
                                {"Zustand", 150, false},
                                {"Start (ms)", 60, true},
                                {"Fehler", 191, false}};

constexpr char kLoaded[] = "geladen";
constexpr char kSwitchedOff[] = "deaktiviert";
constexpr char kBlocked[] = "nach Fehler gesperrt";
constexpr char kHung[] = "h\xE4ngt";
constexpr char kSkipped[] = "\xFC" "bersprungen: ";
constexpr char kSwitchedOn[] = "aktiviert, l\xE4" "dt beim n\xE4" "chsten Einlesen";
constexpr char kAllowed[] = "wieder zugelassen";
constexpr char kKeptLoaded[] = "geladen (Fenster nicht geschlossen)";
constexpr char kNotLoaded[] = "bei Bedarf, nicht geladen";
constexpr char kOnDemandNext[] = "l\xE4" "dt ab dem n\xE4" "chsten Einlesen bei Bedarf";
constexpr char kAtStartNext[] = "l\xE4" "dt ab dem n\xE4" "chsten Einlesen beim Start";
constexpr char kLoadOnDemand[] = "Bei Bedarf &laden";
constexpr char kLoadAtStart[] = "Beim Start &laden";

bool EndsWithLinkExtension(const std::string& path) {
    return path.size() >= 4 && FoldAZ(path.substr(path.size() - 4)) == ".cvl";
}

// Milliseconds with one decimal, a German decimal comma.
std::string Milliseconds(std::int64_t microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%lld", static_cast<long long>(microseconds / 1000),
                  static_cast<long long>(microseconds % 1000 / 100));
    return text;
}

// The record of module with whether it still keeps the module from loading; none without a
// store or record.
std::optional<TFaultRecord> RecordOf(const TPluginFaults* faults, const std::string& module,
                                     bool& holds) {
    holds = false;
    if (faults == nullptr || module.empty()) return std::nullopt;
    std::optional<TFaultRecord> record = faults->Find(module);
    holds = record && faults->Blocking(module).has_value();
    return record;
}

TDiagnosisRow CataloguedRow(const TPluginItem& item, const TPluginFaults* faults) {
    // A plug-in catalogued from what is remembered of it says so until its first use.
    TDiagnosisRow row;
    row.Name = ShortNameOrFile(item.Info.ShortPluginName, item.FileName);
    row.File = row.Module = item.FileName;
    row.Plugin = item.Id;
    row.StartMicroseconds = item.StartMicroseconds;
    bool holds = false;
    const std::optional<TFaultRecord> record = RecordOf(faults, item.FileName, holds);
    // Faulted in this session: its record is the fault's.
    row.State = item.Faulted ? kBlocked : item.NotLoaded ? kNotLoaded : kLoaded;
    row.OnDemand = item.OnDemand;
    if (record) row.Faults = FaultText(*record, holds || item.Faulted);
    return row;
}

TDiagnosisRow SkippedRow(const TSkippedModule& skipped, const TPluginFaults* faults) {
    TDiagnosisRow row;
    row.Module = skipped.Module;
    row.File = skipped.Module.empty() ? skipped.Found : skipped.Module;
    row.Name = FileNamePart(row.File);
    row.StartMicroseconds = skipped.StartMicroseconds;
    bool holds = false;
    const std::optional<TFaultRecord> record = RecordOf(faults, skipped.Module, holds);
    if (record) row.Faults = FaultText(*record, holds);
    row.SwitchedOff = faults != nullptr && !row.Module.empty() && faults->Disabled(row.Module);
    row.Blocked = holds;
    if (row.SwitchedOff) {
        row.State = kSwitchedOff;
    } else if (holds) {
        row.State = record->Probe                    ? ProbeFailureText(record->Code)
                    : record->Code == PluginHangCode ? kHung
                    : EndedTheProgram(*record)       ? EndedTheProgramText(record->Where)
                                                     : kBlocked;
    } else if (skipped.Result.Outcome == TLoadOutcome::SwitchedOff) {
        row.State = kSwitchedOn;
    } else {
        std::string reason = SkipReason(skipped, faults);
        // A link file's reason speaks of the link; a module's own missing file cannot be.
        if (!EndsWithLinkExtension(skipped.Found) &&
            skipped.Result.Outcome == TLoadOutcome::MissingFile)
            reason = "kein Programmmodul";
        row.State = kSkipped + reason;
    }
    return row;
}

// The key a column sorts by: the start cost as a number, the faults by their count ("10: ..."
// after "2: ..."), then as text, the other cells as text.
bool Before(const TDiagnosisRow& a, const TDiagnosisRow& b, int column) {
    if (column == static_cast<int>(TDiagnosisColumn::Start))
        return a.StartMicroseconds < b.StartMicroseconds;
    if (column == static_cast<int>(TDiagnosisColumn::Faults)) {
        const long countA = std::strtol(a.Faults.c_str(), nullptr, 10);
        const long countB = std::strtol(b.Faults.c_str(), nullptr, 10);
        if (countA != countB) return countA < countB;
    }
    return FoldAZ(a.Cells()[static_cast<std::size_t>(column)]) <
           FoldAZ(b.Cells()[static_cast<std::size_t>(column)]);
}

std::string ProgramVersion() {
    const std::string path = ExecutablePath();
    if (path.empty()) return "?";
    const std::string version = GetVersionInfoString(path, "FileVersion");
    return version.empty() ? "?" : version;
}

// The Windows version as the system itself has it, not as the program's manifest lets it see.
std::string WindowsVersion() {
    using TGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get = ntdll != nullptr ? reinterpret_cast<TGetVersion>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "RtlGetVersion")))
                                      : nullptr;
    if (get == nullptr || get(&info) != 0) return "?";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

const char* Architecture(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM64: return "ARM64";
    case PROCESSOR_ARCHITECTURE_ARM: return "ARM";
    default: return "?";
    }
}

std::string Processor() {
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    SYSTEM_INFO own{};
    GetSystemInfo(&own);
    return std::string(Architecture(native.wProcessorArchitecture)) + ", Programm " +
           Architecture(own.wProcessorArchitecture);
}

}  // namespace

std::vector<std::string> TDiagnosisRow::Cells() const {
    return {Name, File, State, Milliseconds(StartMicroseconds), Faults};
}

std::string MissingImport(const std::string& module) {
    const std::string folder = SetTrailingBackslash(FolderPart(module), false);
    for (const std::string& name : peimage::ImportedLibraries(module)) {
        // Sets of the system's own interfaces are resolved by the loader, not found as files.
        if (name.rfind("api-ms-", 0) == 0 || name.rfind("ext-ms-", 0) == 0) continue;
        if (GetModuleHandleA(name.c_str()) != nullptr) continue;
        if (!folder.empty() &&
            GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        char found[MAX_PATH];
        if (SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr) != 0) continue;
        return name;
    }
    return "";
}

std::string SkipReason(const TSkippedModule& skipped, const TPluginFaults* faults) {
    switch (skipped.Result.Outcome) {
    case TLoadOutcome::NotALibrary: return "kein Programmmodul";
    case TLoadOutcome::OtherProcessor: return "f\xFCr einen anderen Prozessor";
    case TLoadOutcome::MissingLibrary: {
        const std::string missing = MissingImport(skipped.Module);
        return missing.empty() ? "ben\xF6tigte Bibliothek fehlt"
                               : "ben\xF6tigte Bibliothek fehlt: " + missing;
    }
    case TLoadOutcome::NoTypeExport: return "kein Corvanta-Plugin";
    case TLoadOutcome::CataloguedOtherType: return "anderer Plugin-Typ";
    case TLoadOutcome::LinkNamesNoFile:
    case TLoadOutcome::MissingFile:
    case TLoadOutcome::NamesFolder: return "Verweis auf fehlende Datei";
    case TLoadOutcome::RelativePath: return "Verweis mit relativem Pfad";
    case TLoadOutcome::LinkUnreadable: return "Verweisdatei nicht lesbar";
    case TLoadOutcome::LinkTooLarge: return "Verweisdatei zu gro\xDF";
    case TLoadOutcome::SwitchedOff: return "deaktiviert";
    case TLoadOutcome::Deactivated:
    case TLoadOutcome::Faulted: {
        const auto record = faults != nullptr ? faults->Find(skipped.Module) : std::nullopt;
        return "deaktiviert nach Fehler am " +
               (record ? TPluginFaults::GermanDate(record->Time) : std::string("?"));
    }
    case TLoadOutcome::LoadRefused: return "Laden fehlgeschlagen";
    case TLoadOutcome::ProbeFailed: return ProbeFailureText(skipped.Result.Fault.Code);
    case TLoadOutcome::Catalogued: break;
    }
    return "";
}

std::string ProbeFailureText(DWORD code) {
    if (code == PluginHangCode) return "reagiert beim Probeladen nicht";
    if (code == 0) return "beendet sich beim Probeladen";
    char text[64];
    std::snprintf(text, sizeof text, "beim Probeladen abgest\xFCrzt (Code 0x%08lX)",
                  static_cast<unsigned long>(code));
    return text;
}

bool EndedTheProgram(const TFaultRecord& record) {
    if (record.Probe || record.Code != 0) return false;
    for (const char* place : {"DllMain", CVP_NAME_GETCVPPLUGINTYPE, CVP_NAME_ISFEATURESUPPORTED,
                              CVP_NAME_GETPLUGININFO, CVP_NAME_INITPLUGIN,
                              CVP_NAME_SHOWCHILDWINDOW, CVP_NAME_SHOWINFODIALOG})
        if (record.Where == place) return true;
    return false;
}

std::string EndedTheProgramText(const std::string& where) {
    return "beendet das Programm in " + where;
}

std::string FaultText(const TFaultRecord& record, bool holds) {
    const std::string where =
        record.Probe ? (record.Where == ProbeFaultWhere ? record.Where
                                                        : record.Where + " beim Probeladen")
        : record.Code == PluginHangCode ? "h\xE4ngt in " + record.Where
                                        : record.Where;
    std::string text = std::to_string(record.Count) + ": " + where + ", " +
                       TPluginFaults::GermanDate(record.Time);
    if (!holds) text += " (fr\xFChere Version)";
    return text;
}

std::vector<TDiagnosisRow> DiagnosisRows(const TPluginManager& manager) {
    std::vector<TDiagnosisRow> rows;
    for (int index = 0; index < manager.Count(); ++index)
        rows.push_back(CataloguedRow(manager.GetItem(index), manager.Faults()));
    for (const TSkippedModule& skipped : manager.Skipped()) {
        rows.push_back(SkippedRow(skipped, manager.Faults()));
        TDiagnosisRow& row = rows.back();
        row.OnDemand = !row.Module.empty() && manager.LoadsOnDemand(row.Module);
    }
    return rows;
}

std::string SystemReport() {
    return "BV Corvanta " + ProgramVersion() + "\r\nWindows " + WindowsVersion() +
           "\r\nProzessor: " + Processor() + "\r\n";
}

Tplugindiagform::Tplugindiagform(std::vector<TDiagnosisRow> rows, TPluginManager* catalogue)
    : TDialogForm("plugindiagform"), rows_(std::move(rows)), catalogue_(catalogue) {
    SetDesignClientSize(kClientWidth, kClientHeight);
    SetBorderWidth(kBorderWidth);
    for (TComponent* c : std::initializer_list<TComponent*>{&pluginList, &offbtn, &onbtn,
                                                            &allowbtn, &reportbtn, &loadbtn,
                                                            &Button1})
        AddComponent(*c);
}

Tplugindiagform::~Tplugindiagform() = default;

void Tplugindiagform::OnCreate() {
    SetCaption("Plugin-Diagnose");
    pluginList.SetAccessibleName("Plugins");
    pluginList.OnClick = [this](TComponent& sender) { pluginListClick(sender); };
    pluginList.OnColumnClick = [this](TListView& list, int column) {
        pluginListColumnClick(list, column);
    };
    pluginList.Place(DesignBounds(0, 0, kClientWidth, kListHeight));
    pluginList.CreateHandle(Handle(), Font());
    for (const TColumn& column : kColumns) pluginList.AddColumn(column.Caption, column.Width, column.Number);

    int x = 0;
    CreateButton(offbtn, "&Deaktivieren", x, kOffWidth, &Tplugindiagform::offbtnClick);
    CreateButton(onbtn, "&Aktivieren", x += kOffWidth + kButtonGap, kOnWidth,
                 &Tplugindiagform::onbtnClick);
    CreateButton(allowbtn, "&Wieder zulassen", x += kOnWidth + kButtonGap, kAllowWidth,
                 &Tplugindiagform::allowbtnClick);
    CreateButton(reportbtn, "&Bericht kopieren", x += kAllowWidth + kButtonGap, kReportWidth,
                 &Tplugindiagform::reportbtnClick);
    CreateButton(loadbtn, kLoadOnDemand, x += kReportWidth + kButtonGap, kLoadWidth,
                 &Tplugindiagform::loadbtnClick);
    CreateButton(Button1, "OK", kClientWidth - kOkWidth, kOkWidth, &Tplugindiagform::Button1Click);
    ShowRows(rows_.empty() ? -1 : 0);
}

void Tplugindiagform::CreateButton(TButton& button, const char* caption, int x, int width,
                                   void (Tplugindiagform::*click)(TComponent&)) {
    button.SetCaption(caption);
    button.OnClick = [this, click](TComponent& sender) { (this->*click)(sender); };
    button.Place(DesignBounds(x, kButtonY, width, kButtonHeight));
    button.CreateHandle(Handle(), Font());
}

TPluginFaults* Tplugindiagform::Faults() const {
    return catalogue_ != nullptr ? catalogue_->Faults() : nullptr;
}

int Tplugindiagform::SelectedIndex() const {
    const int index = pluginList.ItemIndex();
    return index >= 0 && index < static_cast<int>(rows_.size()) ? index : -1;
}

TDiagnosisRow* Tplugindiagform::SelectedRow() {
    const int index = SelectedIndex();
    return index >= 0 ? &rows_[static_cast<std::size_t>(index)] : nullptr;
}

void Tplugindiagform::ShowRows(int selected) {
    pluginList.Clear();
    for (const TDiagnosisRow& row : rows_) pluginList.AddRow(row.Cells());
    pluginList.SetItemIndex(selected);
    UpdateButtons();
}

void Tplugindiagform::RowChanged(int index) {
    pluginList.SetRow(index, rows_[static_cast<std::size_t>(index)].Cells());
    UpdateButtons();
}

void Tplugindiagform::UpdateButtons() {
    const TDiagnosisRow* row = SelectedRow();
    const bool store = Faults() != nullptr && row != nullptr && !row->Module.empty();
    offbtn.SetEnabled(store && !row->SwitchedOff);
    onbtn.SetEnabled(store && row->SwitchedOff);
    allowbtn.SetEnabled(store && row->Blocked);
    loadbtn.SetEnabled(store);
    loadbtn.SetCaption(store && row->OnDemand ? kLoadAtStart : kLoadOnDemand);
}

void Tplugindiagform::pluginListClick(TComponent& /*sender*/) { UpdateButtons(); }

void Tplugindiagform::pluginListColumnClick(TListView& /*list*/, int column) {
    sortDown_ = column == sortColumn_ ? !sortDown_ : false;
    sortColumn_ = column;
    const TDiagnosisRow* selected = SelectedRow();
    const std::string selectedFile = selected != nullptr ? selected->File : std::string();
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const TDiagnosisRow& a, const TDiagnosisRow& b) {
                         return sortDown_ ? Before(b, a, column) : Before(a, b, column);
                     });
    ShowRows(selectedFile.empty() ? -1 : RowOf(selectedFile));
}

void Tplugindiagform::offbtnClick(TComponent& /*sender*/) {
    const TDiagnosisRow* selected = SelectedRow();
    if (selected == nullptr || Faults() == nullptr || selected->SwitchedOff ||
        selected->Module.empty())
        return;
    const TPluginId plugin = selected->Plugin;
    const std::string file = selected->File;
    if (plugin && catalogue_->Find(plugin) != nullptr) {
        const TSwitchOffResult result = catalogue_->SwitchOffPlugin(plugin);
        // Closing the plug-in's windows may have run a message loop: find the row again.
        const int index = RowOf(file);
        if (index < 0 || result == TSwitchOffResult::Refused) return;
        TDiagnosisRow& row = rows_[static_cast<std::size_t>(index)];
        if (result == TSwitchOffResult::WindowKept) {
            row.State = kKeptLoaded;
            RowChanged(index);
            return;
        }
        row.Plugin = {};
    } else {
        Faults()->SetDisabled(selected->Module, true);
    }
    const int index = RowOf(file);
    if (index < 0) return;
    TDiagnosisRow& row = rows_[static_cast<std::size_t>(index)];
    row.SwitchedOff = true;
    row.State = kSwitchedOff;
    RowChanged(index);
}

int Tplugindiagform::RowOf(const std::string& file) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const TDiagnosisRow& r) { return r.File == file; });
    return found == rows_.end() ? -1 : static_cast<int>(std::distance(rows_.begin(), found));
}

void Tplugindiagform::onbtnClick(TComponent& /*sender*/) {
    const int index = SelectedIndex();
    if (index < 0 || Faults() == nullptr) return;
    TDiagnosisRow& row = rows_[static_cast<std::size_t>(index)];
    if (!row.SwitchedOff) return;
    Faults()->SetDisabled(row.Module, false);
    row.SwitchedOff = false;
    row.State = row.Blocked ? kBlocked : kSwitchedOn;
    RowChanged(index);
}

void Tplugindiagform::allowbtnClick(TComponent& /*sender*/) {
    const int index = SelectedIndex();
    if (index < 0 || Faults() == nullptr) return;
    TDiagnosisRow& row = rows_[static_cast<std::size_t>(index)];
    if (!row.Blocked) return;
    Faults()->Clear(row.Module);
    row.Blocked = false;
    row.Faults.clear();
    if (!row.SwitchedOff) row.State = kAllowed;
    RowChanged(index);
}

void Tplugindiagform::loadbtnClick(TComponent& /*sender*/) {
    const int index = SelectedIndex();
    if (index < 0 || Faults() == nullptr) return;
    TDiagnosisRow& row = rows_[static_cast<std::size_t>(index)];
    if (row.Module.empty()) return;
    row.OnDemand = !row.OnDemand;
    Faults()->SetLoadChoice(row.Module, row.OnDemand ? TLoadChoice::OnDemand : TLoadChoice::AtStart);
    // Catalogued ones change at the next reading; the state of the others stays as it is.
    if (row.Plugin) row.State = row.OnDemand ? kOnDemandNext : kAtStartNext;
    RowChanged(index);
}

std::string Tplugindiagform::Report() const {
    std::string text;
    for (const TColumn& column : kColumns)
        text += std::string(text.empty() ? "" : "\t") + column.Caption;
    text += "\r\n";
    for (int row = 0; row < pluginList.Count(); ++row) text += pluginList.RowText(row) + "\r\n";
    return text + "\r\n" + SystemReport();
}

void Tplugindiagform::reportbtnClick(TComponent& /*sender*/) {
    CopyTextToClipboard(Handle(), Report());
}

void Tplugindiagform::Button1Click(TComponent& /*sender*/) { SetModalResult(mrOk); }

void ShowPluginDiagnosis(TPluginManager& catalogue) {
    Tplugindiagform form(DiagnosisRows(catalogue), &catalogue);
    form.Create();
    form.ShowModal();
}
