// Why the program does not load a module, in the words the diagnosis and the add/remove dialog
// show: read from the import tables of the module and of its own libraries without running any
// of their code (catalogue/moduleneeds.h), or from the system's error when loading it failed.
#pragma once

#include "catalogue/moduleneeds.h"
#include "catalogue/pluginlibrary.h"

#include <string>

// The reason for one problem with a library the module needs: "benötigte Bibliothek fehlt:
// csvkern.dll, benötigt von Tabelle.cvp", a library for another processor, a function missing
// in a library.
std::string NeedReason(const moduleneeds::TProblem& problem);

// The precise reason why loading module ended in result: the first problem with the libraries
// it needs, else what the system's error code says (blocked by the application control or a
// signature policy, DllMain refused to start, ...). Empty when neither says more than the
// outcome.
std::string RefusalReason(const std::string& module, const TLoadResult& result);
