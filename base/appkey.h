// The program's keys in the registry: every setting of an application lies below the maker's
// key, "Software\Brosvik Software\<application>", per user or per machine.
#pragma once

#include "base/registry.h"

#include <string>

// "Software\Brosvik Software\<appName>", followed by "\<section>" when section is not empty;
// relative to a root key (no leading backslash).
std::string ApplicationKeyPath(const std::string& appName, const std::string& section = {});

// Opens "\Software\Brosvik Software\<appName>[\<section>]" below HKEY_CURRENT_USER and leaves
// reg on it. With canCreate the key is created when missing and opened for reading and
// writing; without, an existing key is opened for reading only. Answers whether it is open.
bool OpenUserKey(TRegistry& reg, const std::string& appName, const std::string& section,
                 bool canCreate);
// The same below HKEY_LOCAL_MACHINE.
bool OpenMachineKey(TRegistry& reg, const std::string& appName, const std::string& section,
                    bool canCreate);
