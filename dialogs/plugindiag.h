// The plug-in diagnosis: a modal dialog that lists every file of the plug-in folder that the
// catalogue's last scan did not take in, with the reason in words, and lets the user clear the
// record of a plug-in that was deactivated after a fault ("Wieder zulassen"); it loads again
// at the next "Plugins neu einlesen".
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/dialogform.h"
#include "toolkit/listbox.h"
#include "toolkit/stdctrls.h"

#include <string>
#include <vector>

// One file the catalogue did not take in.
struct TDiagnosisRow {
    std::string File;    // its name in the plug-in folder
    std::string Module;  // the module it is or names; empty when there is none
    std::string Reason;  // why, in German
    bool Deactivated = false;  // its module is recorded as faulted
};

// The reason for a skipped file in the words the dialog shows. faults: the fault records
// (for the date of a deactivation); may be null.
std::string SkipReason(const TSkippedModule& skipped, const TPluginFaults* faults);
// The first library that module imports and that cannot be found beside it, loaded already or
// on the search path; empty when each is found.
std::string MissingImport(const std::string& module);
// The rows for what the catalogue's last scan skipped, in the order it met them.
std::vector<TDiagnosisRow> DiagnosisRows(const TPluginManager& manager);

class Tplugindiagform : public TDialogForm {
  public:
    // faults: where "Wieder zulassen" clears records; may be null (the button stays disabled).
    Tplugindiagform(std::vector<TDiagnosisRow> rows, TPluginFaults* faults);
    ~Tplugindiagform() override;

    // Components, under their names.
    TListBox fileListBox{"fileListBox"};
    TButton allowbtn{"allowbtn"};  // "Wieder zulassen"
    TButton Button1{"Button1"};    // "OK"

    const std::vector<TDiagnosisRow>& Rows() const { return rows_; }

    // Handlers.
    void fileListBoxClick(TComponent& sender);
    void allowbtnClick(TComponent& sender);
    void Button1Click(TComponent& sender);
    void fileListBoxDrawItem(TListBox& list, int index, const RECT& rect, TCanvas& canvas);

  protected:
    void OnCreate() override;

  private:
    void UpdateButtons();

    std::vector<TDiagnosisRow> rows_;
    TPluginFaults* faults_;
};

// Shows the diagnosis of manager's last scan modally.
void ShowPluginDiagnosis(const TPluginManager& manager);
