#include "dialogs/plugindiag.h"

#include "base/pathparts.h"
#include "base/text.h"
#include "catalogue/peimage.h"
#include "support/cfile.h"
#include "toolkit/dpi.h"

#include <utility>

namespace {

// The design, at 96 dots per inch.
constexpr int kClientWidth = 460;
constexpr int kClientHeight = 250;
constexpr int kBorderWidth = 8;
constexpr int kRowHeight = 16;
constexpr int kListHeight = 208;
constexpr int kReasonX = 170;
constexpr int kTextX = 4;
constexpr int kTextY = 1;
constexpr int kButtonY = 220;
constexpr int kButtonHeight = 25;
constexpr int kAllowWidth = 110;
constexpr int kOkWidth = 75;

// A row's text, which assistive technology reads: what the row shows, file and reason.
std::string RowText(const TDiagnosisRow& row) { return row.File + ": " + row.Reason; }

bool EndsWithLinkExtension(const std::string& path) {
    return path.size() >= 4 && FoldAZ(path.substr(path.size() - 4)) == ".cvl";
}

}  // namespace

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
    case TLoadOutcome::Deactivated:
    case TLoadOutcome::Faulted: {
        const auto record = faults != nullptr ? faults->Find(skipped.Module) : std::nullopt;
        return "deaktiviert nach Fehler am " +
               (record ? TPluginFaults::GermanDate(record->Time) : std::string("?"));
    }
    case TLoadOutcome::LoadRefused: return "Laden fehlgeschlagen";
    case TLoadOutcome::Catalogued: break;
    }
    return "";
}

std::vector<TDiagnosisRow> DiagnosisRows(const TPluginManager& manager) {
    std::vector<TDiagnosisRow> rows;
    for (const TSkippedModule& skipped : manager.Skipped()) {
        TDiagnosisRow row;
        row.File = FileNamePart(skipped.Found);
        row.Module = skipped.Module;
        row.Reason = SkipReason(skipped, manager.Faults());
        row.Deactivated = skipped.Result.Outcome == TLoadOutcome::Deactivated ||
                          skipped.Result.Outcome == TLoadOutcome::Faulted;
        // A link file's reason speaks of the link; a module's own missing file cannot be.
        if (!EndsWithLinkExtension(skipped.Found) &&
            skipped.Result.Outcome == TLoadOutcome::MissingFile)
            row.Reason = "kein Programmmodul";
        rows.push_back(std::move(row));
    }
    return rows;
}

Tplugindiagform::Tplugindiagform(std::vector<TDiagnosisRow> rows, TPluginFaults* faults)
    : TDialogForm("plugindiagform"), rows_(std::move(rows)), faults_(faults) {
    SetDesignClientSize(kClientWidth, kClientHeight);
    SetBorderWidth(kBorderWidth);
    for (TComponent* c : std::initializer_list<TComponent*>{&fileListBox, &allowbtn, &Button1})
        AddComponent(*c);
}

Tplugindiagform::~Tplugindiagform() = default;

void Tplugindiagform::OnCreate() {
    const HFONT font = Font();
    SetCaption("Plugin-Diagnose");
    fileListBox.SetAccessibleName("Nicht geladene Dateien");
    fileListBox.OwnerDrawFixed = true;
    fileListBox.ItemHeight = kRowHeight;
    fileListBox.OnClick = [this](TComponent& sender) { fileListBoxClick(sender); };
    fileListBox.OnDrawItem = [this](TListBox& list, int index, const RECT& rect, TCanvas& canvas) {
        fileListBoxDrawItem(list, index, rect, canvas);
    };
    fileListBox.Place(DesignBounds(0, 0, kClientWidth, kListHeight));
    fileListBox.CreateHandle(Handle(), font);
    for (const TDiagnosisRow& row : rows_) fileListBox.Add(RowText(row));

    allowbtn.SetCaption("Wieder zulassen");
    allowbtn.OnClick = [this](TComponent& sender) { allowbtnClick(sender); };
    allowbtn.Place(DesignBounds(0, kButtonY, kAllowWidth, kButtonHeight));
    allowbtn.CreateHandle(Handle(), font);
    Button1.SetCaption("OK");
    Button1.OnClick = [this](TComponent& sender) { Button1Click(sender); };
    Button1.Place(DesignBounds(kClientWidth - kOkWidth, kButtonY, kOkWidth, kButtonHeight));
    Button1.CreateHandle(Handle(), font);
    if (!rows_.empty()) fileListBox.SetItemIndex(0);
    UpdateButtons();
}

void Tplugindiagform::UpdateButtons() {
    const int index = fileListBox.ItemIndex();
    allowbtn.SetEnabled(faults_ != nullptr && index >= 0 &&
                        index < static_cast<int>(rows_.size()) && rows_[index].Deactivated);
}

void Tplugindiagform::fileListBoxClick(TComponent& /*sender*/) { UpdateButtons(); }

void Tplugindiagform::allowbtnClick(TComponent& /*sender*/) {
    const int index = fileListBox.ItemIndex();
    if (faults_ == nullptr || index < 0 || index >= static_cast<int>(rows_.size())) return;
    TDiagnosisRow& row = rows_[index];
    if (!row.Deactivated) return;
    faults_->Clear(row.Module);
    row.Deactivated = false;
    row.Reason = "wieder zugelassen";
    fileListBox.SetItem(index, RowText(row));
    UpdateButtons();
}

void Tplugindiagform::Button1Click(TComponent& /*sender*/) { SetModalResult(mrOk); }

void Tplugindiagform::fileListBoxDrawItem(TListBox& /*list*/, int index, const RECT& rect,
                                          TCanvas& canvas) {
    canvas.FillRect(rect);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    canvas.WriteText(rect.left + scale(kTextX), rect.top + scale(kTextY), rows_[index].File);
    canvas.WriteText(rect.left + scale(kReasonX), rect.top + scale(kTextY), rows_[index].Reason);
}

void ShowPluginDiagnosis(const TPluginManager& manager) {
    Tplugindiagform form(DiagnosisRows(manager), manager.Faults());
    form.Create();
    form.ShowModal();
}
