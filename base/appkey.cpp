#include "base/appkey.h"

namespace {

constexpr char kMakerKey[] = "Software\\Brosvik Software\\";

// Keys that may be created are opened for reading and writing; keys that are only looked at
// are opened for reading, so that keys a user may read but not change (the machine-wide
// settings, for one) can still be read.
bool OpenAppKey(TRegistry& reg, HKEY root, const std::string& appName,
                const std::string& section, bool canCreate) {
    reg.SetRootKey(root);
    const std::string path = "\\" + ApplicationKeyPath(appName, section);
    return canCreate ? reg.OpenKey(path, true) : reg.OpenKeyReadOnly(path);
}

}  // namespace

std::string ApplicationKeyPath(const std::string& appName, const std::string& section) {
    std::string path = kMakerKey + appName;
    if (!section.empty()) path += "\\" + section;
    return path;
}

bool OpenUserKey(TRegistry& reg, const std::string& appName, const std::string& section,
                 bool canCreate) {
    return OpenAppKey(reg, HKEY_CURRENT_USER, appName, section, canCreate);
}

bool OpenMachineKey(TRegistry& reg, const std::string& appName, const std::string& section,
                    bool canCreate) {
    return OpenAppKey(reg, HKEY_LOCAL_MACHINE, appName, section, canCreate);
}
