#include "catalogue/pluginbinding.h"

namespace pluginbinding {

// Out of line on purpose: each function holds the one call site of its kind of export.

std::int32_t CallGetPluginType(CvpGetCvpPluginTypeProc proc) { return proc(); }

bool CallIsFeatureSupported(CvpIsFeatureSupportedProc proc, std::int32_t feature) {
    const CvpBool answer = proc(feature);
    return answer != 0;
}

void CallGetPluginInfo(CvpGetPluginInfoProc proc, std::int32_t info, CvpInfoBuffer& buffer) {
    proc(info, &buffer);
}

std::string InfoText(const CvpInfoBuffer& buffer) {
    return std::string(buffer.Text, buffer.Length);
}

void CallInitPlugin(CvpInitPluginProc proc, const CvpApplication* application,
                    const CvpScreen* screen) {
    proc(application, screen);
}

void CallShowChildWindow(CvpShowChildWindowProc proc) { proc(); }

void CallShowInfoDialog(CvpShowInfoDialogProc proc) { proc(); }

}  // namespace pluginbinding
