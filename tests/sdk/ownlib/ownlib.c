/* A plug-in whose answer comes from a library of its own, ownlib-kern.dll beside it. */
#include "CorvantaPlugin.h"

__declspec(dllimport) int OwnLibraryType(void);

CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void) { return CVP_TYPE_PLUGIN + OwnLibraryType() - 1; }

CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature) {
    (void)feature;
    return 0;
}

CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    CvpSetInfoText(buffer, info == CVP_INFO_SHORTPLUGINNAME ? "Eigene Bibliothek" : "Ein Plugin mit eigener Bibliothek");
}
