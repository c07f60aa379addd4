// Why the program does not load a module, in the words the diagnosis and the add/remove dialog
// show: read from the import tables of the module and of its own libraries without running any
// of their code (catalogue/moduleneeds.h), or from the system's error when loading it failed.
#pragma once

#include "catalogue/moduleneeds.h"
#include "catalogue/pluginlibrary.h"

#include <string>
#include <utility>
#include <vector>

// The reason for one problem with a library the module needs: "benötigte Bibliothek fehlt:
// csvkern.dll, benötigt von Tabelle.cvp", a library for another processor, a function missing
// in a library.
std::string NeedReason(const moduleneeds::TProblem& problem);

// The precise reason why loading module ended in result: the first problem with the libraries
// it needs, else what the system's error code says (blocked by the application control or a
// signature policy, DllMain refused to start, ...). Empty when neither says more than the
// outcome.
std::string RefusalReason(const std::string& module, const TLoadResult& result);

// Whether the outcome is one of the module's own that "Hinzufügen..." explains: no library,
// for another processor, a library it needs, the system refused it, no plug-in.
bool Refusable(TLoadOutcome outcome);

// The text of the add dialog's box for the modules it could not add (module, reason): "Ein
// Plugin kann nicht hinzugefügt werden:" and a line "„name“ (folder): reason" for each. Empty
// for none.
std::string AddRefusalText(const std::vector<std::pair<std::string, std::string>>& refusals);
