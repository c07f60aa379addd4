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

// One catalogued module. Move-only: the list that holds it (the catalogue, or the add/remove
// dialog's pending additions) owns its library, and handing it on moves it, id and all.
struct TPluginItem {
    TPluginId Id = TPluginId::Next();
    std::string FileName;  // full path of the module
    std::string LinkFile;  // full path of the link file it came through; empty when none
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
    pluginguard::TFault Fault;
};

using TPluginList = std::vector<TPluginItem>;
using TIntArray = std::vector<std::int32_t>;
