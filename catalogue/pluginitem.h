// The catalogue's items: a plug-in module with its names, features and bound entry points,
// what a scan skipped, and what a fault in an export reports.
#pragma once

#include "catalogue/pluginbinding.h"
#include "catalogue/pluginid.h"
#include "catalogue/pluginlibrary.h"
#include "base/pathparts.h"
#include "base/starttrace.h"

#include <cstdint>
#include <string>
#include <vector>

// Feature numbers of the plug-in interface; they index TPluginFeatures.
namespace PluginFeature {
constexpr int ClientWindow = CVP_FEATURE_CLIENTWINDOW;
constexpr int InfoDialog = CVP_FEATURE_INFODIALOG;
constexpr int Standalone = CVP_FEATURE_STANDALONE;
}  // namespace PluginFeature

// Info numbers of the plug-in interface; they index TPluginInfo.
namespace PluginInfo {
constexpr int PluginName = CVP_INFO_PLUGINNAME;
constexpr int ShortPluginName = CVP_INFO_SHORTPLUGINNAME;
}  // namespace PluginInfo

// The two names of a plug-in, as "GetPluginInfo" delivered them.
struct TPluginInfo {
    std::string PluginName;
    std::string ShortPluginName;

    // By info number (PluginInfo); the number must be 0 or 1.
    std::string& operator[](int info) {
        return info == PluginInfo::PluginName ? PluginName : ShortPluginName;
    }
    const std::string& operator[](int info) const {
        return info == PluginInfo::PluginName ? PluginName : ShortPluginName;
    }
};

// The three feature flags of a plug-in; nonzero means set.
struct TPluginFeatures {
    std::uint8_t ClientWindow = 0;
    std::uint8_t InfoDialog = 0;
    std::uint8_t Standalone = 0;

    // By feature number (PluginFeature); the number must be 0, 1 or 2.
    std::uint8_t& operator[](int feature) {
        return feature == PluginFeature::ClientWindow ? ClientWindow
               : feature == PluginFeature::InfoDialog ? InfoDialog
                                                      : Standalone;
    }
    std::uint8_t operator[](int feature) const {
        return const_cast<TPluginFeatures&>(*this)[feature];
    }
};

// The image of a module file's first icon for one size of the image lists, as chosen for that
// size from the icons in the file's resources (the bytes of that icon entry), without running
// any of its code: remembered with the answers of a plug-in that loads on demand, so that a
// start that catalogues it without loading it need not read its file for it.
struct TModuleIcon {
    int Size = 0;  // the width and height it was chosen for; 0: none
    std::vector<std::uint8_t> Image;
    // The largest image remembered: an icon entry of 32 by 32 with 32 bits and its mask.
    static constexpr std::size_t MaxImage = 8192;
};

// One catalogued module. Move-only: the list that holds it (the catalogue, or the add/remove
// dialog's pending additions) owns its library, and handing it on moves it, id and all.
struct TPluginItem {
    TPluginId Id = TPluginId::Next();
    std::string FileName;  // full path of the module
    std::string LinkFile;  // full path of the link file it came through; empty when none
    // Found as a file by the scan's listing of its folder, a moment ago (not through a link).
    bool Listed = false;
    TPluginLibrary Handle;
    TPluginInfo Info;
    CvpInitPluginProc InitPlugin = nullptr;            // set only with ClientWindow
    CvpShowChildWindowProc ShowChildWindow = nullptr;  // set only with ClientWindow
    CvpShowInfoDialogProc ShowInfoDialog = nullptr;    // set only with InfoDialog
    std::int32_t PluginType = 0;
    TPluginFeatures Features;
    // It faulted in this session: it stays in the views, but nothing of it is called again.
    bool Faulted = false;
    // It loads on demand (its own version value, or the user's choice): a scan catalogues it
    // from what is remembered of it while its file is unchanged.
    bool OnDemand = false;
    // Catalogued from what is remembered of it, not loaded: its names, type and features are
    // those it gave when it was last bound, and its library is loaded at its first use.
    bool NotLoaded = false;
    // NotLoaded: its icon as remembered with its answers, when it was (Size 0 otherwise).
    TModuleIcon Icon;
    // What its start cost: header check, loading, binding and "InitPlugin" at the scan that
    // catalogued it, in microseconds; for one catalogued without loading, those of its first
    // use once it came.
    std::int64_t StartMicroseconds = 0;
};

// The name a plug-in goes by where its short name is shown: the short name, or the name of
// its file (with the extension) when it has none.
inline std::string ShortNameOrFile(const std::string& shortName, const std::string& fileName) {
    return shortName.empty() ? FileNamePart(fileName) : shortName;
}

// A file of the plug-in folder that the last scan did not catalogue, and why.
struct TSkippedModule {
    std::string Found;   // the module or link file as found in the folder
    std::string Module;  // the module path it leads to; empty when there is none
    TLoadResult Result;
    std::int64_t StartMicroseconds = 0;  // what finding that out cost (TPluginItem)
};

// A fault in a plug-in's export, after the plug-in has been disabled.
struct TPluginFaultReport {
    std::string ShortName;  // the plug-in's short name, or its file's name when it has none
    std::string FileName;   // full path of the module
    const char* Export = "";
    std::string Place;  // Export, and the plug-in's own library whose code faulted, if one did
    pluginguard::TFault Fault;
};

using TPluginList = std::vector<TPluginItem>;
using TIntArray = std::vector<std::int32_t>;
