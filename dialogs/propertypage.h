// The properties dialog of one plug-in: a modal, read-only dialog with its icon and name, the
// module file's name, folder and version, the link file it came through, the features it
// supports and the two names it reports. ShowPluginProperties creates, fills, shows and frees
// it.
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/dialogform.h"
#include "toolkit/imagelist.h"
#include "toolkit/listbox.h"
#include "toolkit/pagecontrol.h"
#include "toolkit/panel.h"
#include "toolkit/stdctrls.h"

#include <array>
#include <string>

class Tpropertyform : public TDialogForm {
  public:
    // images: the frame's shared image list, whose fixed images the lists show.
    explicit Tpropertyform(const TImageList& images);
    ~Tpropertyform() override;

    // Components, under their names in the form's design.
    TPageControl PageControl1{"PageControl1"};
    TTabSheet TabSheet1{"TabSheet1"};
    TImage icon{"icon"};
    TEdit pluginname{"pluginname"};
    TBevel nameRule{"Bevel1"};
    TLabel filenameLabel{"Label1"};
    TEdit filename{"filename"};
    TLabel pathLabel{"Label2"};
    TEdit path{"path"};
    TLabel versionLabel{"Label3"};
    TEdit version{"version"};
    TBevel linkRule{"Bevel2"};
    TLabel linknameLabel{"Label4"};
    TEdit linkname{"linkname"};
    TLabel linkpathLabel{"Label5"};
    TEdit linkpath{"linkpath"};
    TTabSheet TabSheet2{"TabSheet2"};
    TListBox featListBox{"featListBox"};
    TTabSheet TabSheet3{"TabSheet3"};
    TListBox infListBox{"infListBox"};
    TPanel buttonPanel{"Panel1"};
    TButton Button1{"Button1"};

    // What the two lists draw: the flags ClientWindow, InfoDialog, Standalone, and the names
    // PluginName, ShortPluginName, in the order of the rows.
    std::array<bool, 3> FeatureFlags{};
    // The plug-in is off (it faulted in this session): the feature rows say so instead of
    // what it supports.
    bool Off = false;
    std::array<std::string, 2> InfoValues;

    // Fills the form from item (read, never changed); the window must exist.
    void ShowItem(const TPluginItem& item);

    // Handlers of the form's events.
    void Button1Click(TComponent& sender);
    void featListBoxDrawItem(TListBox& list, int index, const RECT& rect, TCanvas& canvas);
    void infListBoxDrawItem(TListBox& list, int index, const RECT& rect, TCanvas& canvas);

    // Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+Page Down / Page Up) switch the pages.
    bool IsShortCut(const MSG& msg) override;

  protected:
    void OnCreate() override;

  private:
    // The answer of a feature row: "Ja", "Nein", or that the plug-in is off.
    std::string FeatureText(std::size_t row) const;
    void CreateGeneralPage();
    void CreateListPage(TTabSheet& sheet, TListBox& list, const char* const* rows, int rowCount,
                        void (Tpropertyform::*draw)(TListBox&, int, const RECT&, TCanvas&));

    const TImageList& images_;
};

// Shows the properties of item modally and returns when the user has closed the dialog.
// images: the frame's shared image list.
void ShowPluginProperties(const TPluginItem& item, const TImageList& images);

// The version text of a "FileVersion" string: its first four dot-separated parts, a second
// part of 1 to 9 written with two digits (1.2.0.5 gives 1.02.0.5). Fewer parts are shown as
// they are; a second part that is not a decimal number stays as it stands.
std::string PluginVersionText(const std::string& fileVersion);
