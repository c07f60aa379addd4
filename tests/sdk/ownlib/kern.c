/* The library of the plug-in's own: what the plug-in calls. */
__declspec(dllexport) int OwnLibraryType(void) { return 1; }
