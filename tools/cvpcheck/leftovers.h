// What a plug-in leaves behind: the process's GDI and USER objects, and the windows, classes,
// timers and threads that outlive its library.
#pragma once

#include <string>

namespace cvpcheck {

struct TObjectCounts {
    long Gdi = 0;
    long User = 0;
    std::string Method;  // empty for the system's own counts; else how they were made
};

// The GDI and USER objects of this process. Windows counts them (GetGuiResources); a system
// that answers 0 there (Wine) gets the GDI objects counted by probing the handle table and,
// for USER objects, the process's windows.
TObjectCounts CountObjects();

}  // namespace cvpcheck
