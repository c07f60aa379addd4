// The one box that tells the user of plug-ins the program does not load since they failed on
// their own: one that ended the program inside one of its calls (found at the next start, from
// the marker its end left) and the modules that failed in their probe at a start, a re-read or
// an addition. Each is named once; later starts skip them silently, and the diagnosis says why.
// And the box of a plug-in catalogued without loading that could not be loaded at its first
// use.
#pragma once

#include "catalogue/pluginfaults.h"
#include "catalogue/pluginitem.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The box's text: the module that ended the program (TPluginFaults::TakenOverMarker), if any,
// then the probe failures (TPluginManager::TakeProbeFailures), then where to look. Empty when
// there is neither.
std::string PluginNoticeText(const std::optional<TFaultRecord>& ended,
                             const std::vector<TFaultRecord>& probeFailures);

// Shows the box owned by owner (the frame, or the dialog that added a module), under the
// application's title; nothing when the text is empty. Returns when the user closed it.
void ShowPluginNotice(HWND owner, const std::optional<TFaultRecord>& ended,
                      const std::vector<TFaultRecord>& probeFailures);

// The text of the box after a plug-in could not be loaded at its first use: "Das Plugin
// „<name>“ (<file>) kann nicht geladen werden: <reason>.", the module's path, then where to
// look. shortName: the plug-in's short name, its file's name when empty.
std::string LoadRefusalText(const std::string& shortName, const TSkippedModule& skipped,
                            const TPluginFaults* faults);
void ShowLoadRefusal(HWND owner, const std::string& shortName, const TSkippedModule& skipped,
                     const TPluginFaults* faults);
