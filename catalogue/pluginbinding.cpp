#include "catalogue/pluginbinding.h"

namespace pluginbinding {

// Out of line on purpose: each function holds the one call site of its kind of export. The
// guarded bodies keep nothing with a destructor on their frames, since a fault skips them.

bool CallGetPluginType(CvpGetCvpPluginTypeProc proc, std::int32_t& type, TFault& fault) {
    std::int32_t answer = 0;
    if (!pluginguard::Run([&] { answer = proc(); }, fault)) return false;
    type = answer;
    return true;
}

bool CallIsFeatureSupported(CvpIsFeatureSupportedProc proc, std::int32_t feature,
                            bool& supported, TFault& fault) {
    CvpBool answer = 0;
    if (!pluginguard::Run([&] { answer = proc(feature); }, fault)) return false;
    supported = answer != 0;
    return true;
}

bool CallGetPluginInfo(CvpGetPluginInfoProc proc, std::int32_t info, CvpInfoBuffer& buffer,
                       TFault& fault) {
    return pluginguard::Run([&] { proc(info, &buffer); }, fault);
}

std::string InfoText(const CvpInfoBuffer& buffer) {
    return std::string(buffer.Text, buffer.Length);
}

bool CallInitPlugin(CvpInitPluginProc proc, const CvpApplication* application,
                    const CvpScreen* screen, TFault& fault) {
    return pluginguard::Run([&] { proc(application, screen); }, fault);
}

bool CallShowChildWindow(CvpShowChildWindowProc proc, TFault& fault) {
    return pluginguard::Run([&] { proc(); }, fault);
}

bool CallShowInfoDialog(CvpShowInfoDialogProc proc, TFault& fault) {
    return pluginguard::Run([&] { proc(); }, fault);
}

}  // namespace pluginbinding
