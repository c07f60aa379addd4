// Linked into each test program whose catalogue may try modules in a probe: such a program,
// started with the probe switch, serves as the probe (probe/probeserver.h), as the program
// itself does.
#include "probe/probeserver.h"

extern bool (*ServeProbeIfAsked)();

namespace {
const bool registered = (ServeProbeIfAsked = &pluginprobe::ServeIfAsked, true);
}  // namespace
