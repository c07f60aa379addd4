// The host's side of the plug-in calling convention: looking up the six exports of a loaded
// module and calling them. Every call of a plug-in export goes through these functions, and
// each runs under the fault guard (guard/pluginguard.h), whose trampoline holds the
// convention (CVP_CALL of the plug-in interface): a call answers false when a fault of the
// plug-in ended it, with fault saying what happened; its results are then not set.
#pragma once

#include "guard/pluginguard.h"

#define CVP_NO_EXPORT_PROTOTYPES
#include "sdk/CorvantaPlugin.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace pluginbinding {

// The entry point name in module, as its pointer type; null when the module lacks it.
template <typename Proc>
Proc LookUp(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using pluginguard::TFault;

// "GetCvpPluginType": all 32 bits of EAX into type.
bool CallGetPluginType(CvpGetCvpPluginTypeProc proc, std::int32_t& type, TFault& fault);

// "IsFeatureSupported" with the feature number in EAX: supported is true when AL is nonzero;
// the other bits of EAX are not looked at.
bool CallIsFeatureSupported(CvpIsFeatureSupportedProc proc, std::int32_t feature,
                            bool& supported, TFault& fault);

// "GetPluginInfo" with the info number in EAX and the buffer's address in EDX. The buffer is
// not cleared: what the module does not write keeps its earlier content.
bool CallGetPluginInfo(CvpGetPluginInfoProc proc, std::int32_t info, CvpInfoBuffer& buffer,
                       TFault& fault);

// The text of an info buffer: exactly its length byte's count of characters.
std::string InfoText(const CvpInfoBuffer& buffer);

// "InitPlugin" with the application object in EAX and the screen object in EDX.
bool CallInitPlugin(CvpInitPluginProc proc, const CvpApplication* application,
                    const CvpScreen* screen, TFault& fault);

// "ShowChildWindow" and "ShowInfoDialog": no arguments.
bool CallShowChildWindow(CvpShowChildWindowProc proc, TFault& fault);
bool CallShowInfoDialog(CvpShowInfoDialogProc proc, TFault& fault);

}  // namespace pluginbinding
