// The probe's side of trying modules in a separate process (probe/pluginprobe.h): a program
// started with the probe switch and a pipe's name serves the program at the pipe's other end.
#pragma once

namespace pluginprobe {

// When this process was started as a probe ("/probe <pipe>" after the program's name on its
// command line), serves the program that started it and ends; it never returns then. For each
// module path read from the pipe it checks the headers, loads the library, binds the exports
// (asking type, features and both names) and answers (probe/probeanswer.h); the library
// stays loaded, as it would in the program. A module that faults is answered with the fault,
// and the probe ends at once with the fault's code; so it does when anything else faults.
// When the pipe closes, the probe ends without running any module's code again. Answers false
// at once for any other command line. To be called first in the program, before anything
// else is set up.
bool ServeIfAsked();

}  // namespace pluginprobe
