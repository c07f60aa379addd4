// The add/remove dialog: the user adds plug-in modules from anywhere on disk and removes
// catalogued ones on a working copy of the catalogue's list. An addition is validated (loaded
// and bound) at once; nothing reaches the catalogue before "OK", which commits all removals
// and additions in one step and has the frame rebuild its views. Every other way of closing
// discards the changes. ShowAddRemoveDialog creates, shows and frees the dialog.
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/dialogform.h"
#include "toolkit/imagelist.h"
#include "toolkit/keyedimages.h"
#include "toolkit/listbox.h"
#include "toolkit/opendialog.h"
#include "toolkit/stdctrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What one row of the dialog's list shows: a catalogued plug-in (Index is its catalogue
// index) or a pending addition (Index counts in addList).
struct TPLItem {
    std::int32_t Index = 0;
    bool InCatalogue = false;
};
using TPLList = std::vector<TPLItem>;

// The working state of one opening of the dialog; empty whenever the dialog is closed.
// plList: one entry per row of the list, in row order.
extern TPLList plList;
// addList: the pending additions, each holding its loaded library; their icons are in the
// dialog's own image list (templist), by id.
extern TPluginList addList;
// remList: catalogue indices queued for removal, in the order they were queued.
extern TIntArray remList;

// What the dialog works on: the catalogue, whose commit has the frame's views rebuilt
// (TPluginManager::OnChange), and the frame's images with the catalogued plug-ins' icons.
struct TArmanFrame {
    TPluginManager& PluginManager;
    const TKeyedImages& Images;
};

class Tarmanform : public TDialogForm {
  public:
    explicit Tarmanform(const TArmanFrame& frame);
    // Releases what an opening that did not end with "OK" still holds.
    ~Tarmanform() override;

    // Components, under their names in the form's design.
    TButton cancelbtn{"cancelbtn"};
    TButton okButton{"okButton"};
    TListBox ListBox1{"ListBox1"};
    TButton Button3{"Button3"};
    TButton Button4{"Button4"};
    TGroupBox GroupBox1{"GroupBox1"};
    TLabel Label1{"Label1"};
    TEdit filename{"filename"};
    TLabel Label2{"Label2"};
    TEdit path{"path"};
    TBevel Bevel1{"Bevel1"};
    TLabel Label3{"Label3"};
    TEdit linkname{"linkname"};
    TLabel Label4{"Label4"};
    TEdit linkpath{"linkpath"};
    TButton Button1{"Button1"};
    TImageList templist;
    TKeyedImages tempImages{templist};  // the pending additions' icons in templist, by id
    TOpenDialog OpenDialog1{"OpenDialog1"};

    // Operations (see the handlers for when they run).
    void addplugin(const std::string& fileName);
    // "Hinzufügen..." with the files chosen: addplugin of each, then one box over the dialog
    // that names those that cannot be loaded with the reason (the diagnosis' words,
    // AddRefusalText), and one that names those that failed in their probe.
    void addplugins(const std::vector<std::string>& fileNames);
    // The modules addplugin could not load since the last "Hinzufügen...", with the reason;
    // those switched off or blocked by a record, and probe failures, are not among them.
    const std::vector<std::pair<std::string, std::string>>& Refusals() const { return refusals_; }
    bool existsInplList(const std::string& fileName, int& row) const;
    bool existsInRemList(const std::string& fileName, int& position) const;
    int addadditem(const std::string& fileName);
    // Puts the icon of the pending addition into templist; answers its image, or -1.
    int addicontotemp(int addition);
    void addplitem(std::int32_t index, bool inCatalogue);
    void remtopllist(int position);
    void addremitem(std::int32_t catalogueIndex);
    void remremitem(int position);
    void remiconfromtemp(int addition);
    void remadditem(int addition);
    void deleteplitem(int row);
    void properties(const std::string& moduleFile, const std::string& linkFile);
    // The name a row shows: the plug-in's name (its text is the short name).
    std::string RowCaption(int row) const;

    // Handlers of the form's events.
    void FormCreate(TComponent& sender);
    void Button4Click(TComponent& sender);
    void Button3Click(TComponent& sender);
    void ListBox1Click(TComponent& sender);
    void ListBox1DrawItem(TListBox& list, int index, const RECT& rect, TCanvas& canvas);
    void Button1Click(TComponent& sender);
    void okButtonClick(TComponent& sender);
    void cancelbtnClick(TComponent& sender);

  protected:
    void OnCreate() override;
    // Closing without "OK" discards the changes.
    bool OnClose() override;

  private:
    // A commit in progress: the dialog is disabled and inert while it lives.
    class TCommitScope {
      public:
        explicit TCommitScope(Tarmanform& form);
        ~TCommitScope();
        TCommitScope(const TCommitScope&) = delete;
        TCommitScope& operator=(const TCommitScope&) = delete;

      private:
        Tarmanform& form_;
        bool wasEnabled_ = false;
        HWND focus_ = nullptr;
    };

    void CreateControls();
    // Releases every pending addition and empties the three lists.
    void Discard();
    // After a commit that stopped part-way (addList holds the additions the catalogue did not
    // take): the list shows the catalogue as it is now followed by the additions left.
    void Resynchronise();
    // The image of a row's entry: its list and its image there (the generic plug-in picture
    // of the frame's list when it has none).
    std::pair<HIMAGELIST, int> EntryImage(const TPLItem& entry) const;
    // Appends the row of a plug-in.
    void AddRow(const TPluginItem& item);
    // The plug-in of a row's entry: the catalogue's or the pending addition.
    const TPluginItem& EntryItem(const TPLItem& entry) const;
    // The module path of a row's entry.
    std::string EntryFileName(const TPLItem& entry) const;
    void ClearSelection();

    TArmanFrame frame_;
    std::vector<std::pair<std::string, std::string>> refusals_;  // module, reason
    bool committing_ = false;
};

// Shows the add/remove dialog modally and frees it when it has closed.
void ShowAddRemoveDialog(const TArmanFrame& frame);
