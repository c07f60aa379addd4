#include "catalogue/moduleanswers.h"

#include "support/cfile.h"

namespace {

constexpr char kLoadValue[] = "CorvantaLoad";
constexpr char kOnDemand[] = "OnDemand";

}  // namespace

TModuleAnswers TModuleAnswers::Of(const TPluginItem& item) {
    TModuleAnswers answers;
    answers.PluginType = item.PluginType;
    answers.Features = item.Features;
    answers.Info = item.Info;
    return answers;
}

void TModuleAnswers::GiveTo(TPluginItem& item) const {
    item.PluginType = PluginType;
    item.Features = Features;
    item.Info = Info;
    item.Icon = Icon;
}

bool operator==(const TModuleAnswers& a, const TModuleAnswers& b) {
    return a.PluginType == b.PluginType && a.Features.ClientWindow == b.Features.ClientWindow &&
           a.Features.InfoDialog == b.Features.InfoDialog &&
           a.Features.Standalone == b.Features.Standalone &&
           a.Info.PluginName == b.Info.PluginName &&
           a.Info.ShortPluginName == b.Info.ShortPluginName && a.OnDemand == b.OnDemand;
}

bool AsksForLoadOnDemand(const std::string& module) {
    return GetVersionInfoString(module, kLoadValue) == kOnDemand;
}
