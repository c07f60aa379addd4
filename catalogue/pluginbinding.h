// The host's side of the plug-in calling convention: looking up the six exports of a loaded
// module and calling them. Every call of a plug-in export goes through these functions, so
// the convention (CVP_CALL of the plug-in interface) is used in this one place.
#pragma once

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

// "GetCvpPluginType": all 32 bits of EAX.
std::int32_t CallGetPluginType(CvpGetCvpPluginTypeProc proc);

// "IsFeatureSupported" with the feature number in EAX: true when AL is nonzero; the other
// bits of EAX are not looked at.
bool CallIsFeatureSupported(CvpIsFeatureSupportedProc proc, std::int32_t feature);

// "GetPluginInfo" with the info number in EAX and the buffer's address in EDX. The buffer is
// not cleared: what the module does not write keeps its earlier content.
void CallGetPluginInfo(CvpGetPluginInfoProc proc, std::int32_t info, CvpInfoBuffer& buffer);

// The text of an info buffer: exactly its length byte's count of characters.
std::string InfoText(const CvpInfoBuffer& buffer);

// "InitPlugin" with the application object in EAX and the screen object in EDX.
void CallInitPlugin(CvpInitPluginProc proc, const CvpApplication* application,
                    const CvpScreen* screen);

// "ShowChildWindow" and "ShowInfoDialog": no arguments.
void CallShowChildWindow(CvpShowChildWindowProc proc);
void CallShowInfoDialog(CvpShowInfoDialogProc proc);

}  // namespace pluginbinding
