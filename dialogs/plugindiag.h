// The plug-in diagnosis: a modal dialog that lists every plug-in module of the plug-in folders
// and their link files, catalogued or not, with its state, what its start cost and its
// recorded faults, all as text that can be read aloud, sorted by any column and copied. It
// switches a plug-in off and on for the user ("Deaktivieren", "Aktivieren": a plug-in switched
// on loads at the next "Plugins neu einlesen"), chooses when it loads ("Bei Bedarf laden",
// "Beim Start laden": from the next reading on), clears the record of one that was blocked
// after a fault or a hang ("Wieder zulassen"; it loads again at the next reading), and puts a
// report for a bug tracker on the clipboard ("Bericht kopieren").
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/dialogform.h"
#include "toolkit/listview.h"
#include "toolkit/stdctrls.h"

#include <cstdint>
#include <string>
#include <vector>

// The diagnosis' columns, in their order.
enum class TDiagnosisColumn { Plugin, File, State, Start, Faults };

// One module of the plug-in folders.
struct TDiagnosisRow {
    std::string Name;    // the plug-in's short name, or the file's name when it has none
    std::string File;    // full path of the module, or of the file found when it leads nowhere
    std::string Module;  // the module path; empty when there is none
    std::string State;   // "geladen", "deaktiviert", ...
    std::string Faults;  // the recorded faults: how many, and the last; empty for none
    std::int64_t StartMicroseconds = 0;
    TPluginId Plugin;          // the catalogued plug-in; empty for one not catalogued
    bool SwitchedOff = false;  // the user switched it off
    bool Blocked = false;      // a fault or hang record keeps it from loading
    bool OnDemand = false;     // it loads at its first use, not at the start

    // The cells, by TDiagnosisColumn.
    std::vector<std::string> Cells() const;
};

// The reason for a skipped file in the words the dialog shows. faults: the fault records
// (for the date of a deactivation); may be null.
std::string SkipReason(const TSkippedModule& skipped, const TPluginFaults* faults);
// The first library that module imports and that cannot be found beside it, loaded already or
// on the search path; empty when each is found.
std::string MissingImport(const std::string& module);
// The "Fehler" cell of a module's record: "<count>: <where>, <date>", a hang as "hängt in
// <where>", a record that no longer holds marked as earlier.
std::string FaultText(const TFaultRecord& record, bool holds);
// The state of a module whose probe failed with code (TFaultRecord::Probe): it crashed with
// that code, did not answer (PluginHangCode) or ended (0).
std::string ProbeFailureText(DWORD code);
// True for the record of a module that ended the program inside one of its calls, taken over
// from the marker its end left (TPluginFaults::TakenOverMarker): no exception code, not from
// the probe, and the place an export or "DllMain".
bool EndedTheProgram(const TFaultRecord& record);
// The state of such a module: "beendet das Programm in <where>".
std::string EndedTheProgramText(const std::string& where);
// Every module: the catalogued ones in catalogue order, then what the last scan skipped.
std::vector<TDiagnosisRow> DiagnosisRows(const TPluginManager& manager);
// The program's version, the Windows version and the processor, one line each.
std::string SystemReport();

class Tplugindiagform : public TDialogForm {
  public:
    // catalogue: where "Deaktivieren" takes a loaded plug-in out; its fault store is where the
    // switches and records are changed (without one, those buttons stay disabled).
    Tplugindiagform(std::vector<TDiagnosisRow> rows, TPluginManager* catalogue);
    ~Tplugindiagform() override;

    // Components, under their names.
    TListView pluginList{"pluginList"};
    TButton offbtn{"offbtn"};        // "Deaktivieren"
    TButton onbtn{"onbtn"};          // "Aktivieren"
    TButton allowbtn{"allowbtn"};    // "Wieder zulassen"
    TButton reportbtn{"reportbtn"};  // "Bericht kopieren"
    TButton loadbtn{"loadbtn"};      // "Bei Bedarf laden" or "Beim Start laden"
    TButton Button1{"Button1"};      // "OK"

    const std::vector<TDiagnosisRow>& Rows() const { return rows_; }
    // All rows with the column captions first, then SystemReport(): what "Bericht kopieren"
    // copies.
    std::string Report() const;

    // Handlers.
    void pluginListClick(TComponent& sender);
    void pluginListColumnClick(TListView& list, int column);
    void offbtnClick(TComponent& sender);
    void onbtnClick(TComponent& sender);
    void allowbtnClick(TComponent& sender);
    void reportbtnClick(TComponent& sender);
    void loadbtnClick(TComponent& sender);
    void Button1Click(TComponent& sender);

  protected:
    void OnCreate() override;

  private:
    TPluginFaults* Faults() const;
    // The selected row's place in Rows(); -1 for none.
    int SelectedIndex() const;
    TDiagnosisRow* SelectedRow();
    // The place of the row of that file; -1 for none.
    int RowOf(const std::string& file) const;
    void CreateButton(TButton& button, const char* caption, int x, int width,
                      void (Tplugindiagform::*click)(TComponent&));
    void ShowRows(int selected);
    void RowChanged(int index);
    void UpdateButtons();

    std::vector<TDiagnosisRow> rows_;
    TPluginManager* catalogue_;
    int sortColumn_ = -1;
    bool sortDown_ = false;
};

// Shows the diagnosis of catalogue modally.
void ShowPluginDiagnosis(TPluginManager& catalogue);
