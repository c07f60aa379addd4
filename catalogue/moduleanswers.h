// What the catalogue remembers of a module between sessions, as the catalogue sees it: the
// answers the module gave when it was last loaded and bound, for the file as it was then. A
// module that may load at its first use is catalogued from them while its file is unchanged,
// without loading it (TPluginManager::ScanFolder). The catalogue holds no memory of its own;
// the program hands it one (TPluginManager::SetAnswerMemory), kept beside the probe's memory
// of the modules that passed (probe/probememory.h).
#pragma once

#include "catalogue/pluginitem.h"

#include <cstdint>
#include <string>

// The answers of a module: its type, its three features and both names; and whether its
// version resource asks to be loaded on demand. Beside them the image of its icon, once the
// views read it from the file (not one of the answers: equal answers may differ in it).
struct TModuleAnswers {
    std::int32_t PluginType = 0;
    TPluginFeatures Features;
    TPluginInfo Info;
    bool OnDemand = false;
    TModuleIcon Icon;

    // The answers of a loaded and bound item (OnDemand is the caller's to set).
    static TModuleAnswers Of(const TPluginItem& item);
    // Gives item these answers, as binding would have.
    void GiveTo(TPluginItem& item) const;
    friend bool operator==(const TModuleAnswers& a, const TModuleAnswers& b);
};

class TAnswerMemory {
public:
    virtual ~TAnswerMemory() = default;

    // The answers remembered for module, when its file is the one they were given for (the
    // same size, creation and last write time); false when there are none for it.
    virtual bool Recall(const std::string& module, TModuleAnswers& answers) const = 0;
    // Remembers the answers of module for its file as it is now.
    virtual void Keep(const std::string& module, const TModuleAnswers& answers) = 0;
    // Adds the image of its icon to the answers remembered for module, while its file is still
    // the one they were given for; nothing otherwise.
    virtual void KeepIcon(const std::string& module, const TModuleIcon& icon) = 0;
    // Drops what it remembers of modules that are gone, once it remembers more modules than
    // met, the number of modules the scan met (storeprune::Due); answers how many it dropped.
    virtual int Prune(std::size_t met) = 0;

protected:
    TAnswerMemory() = default;
    TAnswerMemory(const TAnswerMemory&) = default;
    TAnswerMemory& operator=(const TAnswerMemory&) = default;
};

// The version value by which a module asks to be loaded on demand ("CorvantaLoad" =
// "OnDemand"), read from its file's version resource without running any of its code.
bool AsksForLoadOnDemand(const std::string& module);
