#include "catalogue/pluginbinding.h"

namespace pluginbinding {

namespace {

std::uintptr_t Argument(std::int32_t value) {
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
}

std::uintptr_t Argument(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

template <typename Proc>
const void* Entry(Proc proc) {
    return reinterpret_cast<const void*>(proc);
}

}  // namespace

// Each function holds the one call site of its kind of export.

bool CallGetPluginType(CvpGetCvpPluginTypeProc proc, std::int32_t& type, TFault& fault) {
    std::uintptr_t answer = 0;
    if (!pluginguard::Call(CVP_NAME_GETCVPPLUGINTYPE, Entry(proc), answer, fault)) return false;
    type = static_cast<std::int32_t>(static_cast<std::uint32_t>(answer));
    return true;
}

bool CallIsFeatureSupported(CvpIsFeatureSupportedProc proc, std::int32_t feature,
                            bool& supported, TFault& fault) {
    std::uintptr_t answer = 0;
    if (!pluginguard::Call(CVP_NAME_ISFEATURESUPPORTED, Entry(proc), Argument(feature), 0, 0,
                           answer, fault))
        return false;
    supported = (answer & 0xFF) != 0;
    return true;
}

bool CallGetPluginInfo(CvpGetPluginInfoProc proc, std::int32_t info, CvpInfoBuffer& buffer,
                       TFault& fault) {
    std::uintptr_t ignored = 0;
    return pluginguard::Call(CVP_NAME_GETPLUGININFO, Entry(proc), Argument(info),
                             Argument(&buffer), 0, ignored, fault);
}

std::string InfoText(const CvpInfoBuffer& buffer) {
    return std::string(buffer.Text, buffer.Length);
}

bool CallInitPlugin(CvpInitPluginProc proc, const CvpApplication* application,
                    const CvpScreen* screen, TFault& fault) {
    std::uintptr_t ignored = 0;
    return pluginguard::Call(CVP_NAME_INITPLUGIN, Entry(proc), Argument(application),
                             Argument(screen), 0, ignored, fault);
}

bool CallShowChildWindow(CvpShowChildWindowProc proc, TFault& fault) {
    std::uintptr_t ignored = 0;
    return pluginguard::Call(CVP_NAME_SHOWCHILDWINDOW, Entry(proc), ignored, fault);
}

bool CallShowInfoDialog(CvpShowInfoDialogProc proc, TFault& fault) {
    std::uintptr_t ignored = 0;
    return pluginguard::Call(CVP_NAME_SHOWINFODIALOG, Entry(proc), ignored, fault);
}

}  // namespace pluginbinding
