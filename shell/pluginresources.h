// Reading a loaded plug-in's resources (its icon) under the guard: the module's memory is the
// plug-in's, and a broken one can fault the reading as its code can fault a call.
#pragma once

#include <windows.h>

#include <functional>

// Runs read under the guard, as a call into plugin. True when it ran to its end; false when a
// fault broke it off (the fault is the reading's, not recorded against the plug-in). An
// exception read raises is raised again here.
bool ReadPluginResources(HMODULE plugin, const std::function<void()>& read);
