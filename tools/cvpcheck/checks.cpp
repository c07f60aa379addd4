#include "cvpcheck/checks.h"

namespace cvpcheck {

const std::vector<TCheckInfo>& AllChecks() {
    static const std::vector<TCheckInfo> checks = {
        {"file.processor", TStage::File, "a library for the processor of this build of the host"},
        {"file.exports", TStage::File, "the six exports, by their exact names"},
        {"file.imports", TStage::File, "only libraries of Windows (or allowed ones) imported"},
        {"file.version", TStage::File, "a version resource with FileVersion, CompanyName, FileDescription"},
        {"file.icons", TStage::File, "the first icon has 16 and 32 pixel images, or there is none"},
        {"answers.type", TStage::Module, "GetCvpPluginType answers CVP_TYPE_PLUGIN"},
        {"answers.features", TStage::Module, "IsFeatureSupported: one byte answers, exports for each feature"},
        {"answers.names", TStage::Module, "GetPluginInfo: both names, their length and characters"},
        {"answers.time", TStage::Module, "the answers come quickly (the host asks them at every start)"},
        {"init", TStage::Module, "InitPlugin with the host's objects"},
        {"window.open", TStage::Module, "ShowChildWindow opens one MDI child of the plug-in's own class"},
        {"window.mdi", TStage::Module, "the child maximizes, restores, activates and tiles through the MDI client"},
        {"window.close", TStage::Module, "WM_CLOSE closes the child, or its refusal keeps it open"},
        {"window.queryend", TStage::Module, "the close query the host sends when it ends"},
        {"infodialog", TStage::Module, "ShowInfoDialog shows a window that Escape or WM_CLOSE closes"},
        {"fpcontrol", TStage::Module, "every call returns with the floating-point control words it was called with"},
        {"cycles", TStage::Module, "20 opens and closes: GDI and USER objects do not grow"},
        {"unload", TStage::Module, "after unloading no window, window class, timer or thread is left"},
    };
    return checks;
}

const TCheckInfo* FindCheck(const std::string& id) {
    for (const TCheckInfo& check : AllChecks()) {
        if (id == check.Id) return &check;
    }
    return nullptr;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    return text;
}

std::string EncodeResult(const TCheckResult& result) {
    const char state = result.State == TState::Pass ? 'P' : result.State == TState::Fail ? 'F' : 'S';
    std::string lines = "R " + result.Id + " " + state + " " + OneLine(result.Summary) + "\n";
    for (const std::string& detail : result.Details) lines += "D " + OneLine(detail) + "\n";
    return lines;
}

bool DecodeResult(const std::string& line, TCheckResult& result) {
    if (line.size() < 2 || line.compare(0, 2, "R ") != 0) return false;
    const std::size_t idEnd = line.find(' ', 2);
    if (idEnd == std::string::npos || idEnd + 2 > line.size()) return false;
    result = TCheckResult{};
    result.Id = line.substr(2, idEnd - 2);
    const char state = line[idEnd + 1];
    result.State = state == 'P' ? TState::Pass : state == 'F' ? TState::Fail : TState::Skip;
    if (idEnd + 3 <= line.size()) result.Summary = line.substr(idEnd + 3);
    return true;
}

}  // namespace cvpcheck
