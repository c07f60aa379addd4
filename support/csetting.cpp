#include "support/csetting.h"

namespace {

const std::string kMakerKey = "\\Software\\Brosvik Software\\";
const std::string kFormSection = "FormSettings";

// Stored numbers of the window states (not in the order of TWindowState).
constexpr int32_t kStoredMaximized = 0;
constexpr int32_t kStoredMinimized = 1;
constexpr int32_t kStoredNormal = 2;

std::string AppKeyPath(const std::string& appName, const std::string& section) {
    std::string path = kMakerKey + appName;
    if (!section.empty()) path += "\\" + section;
    return path;
}

// Keys that may be created are opened for reading and writing; keys that are only looked at
// are opened for reading, so that keys a user may read but not change (the machine-wide
// settings, for one) can still be read.
bool OpenAppKey(TRegistry& reg, HKEY root, const std::string& appName,
                const std::string& section, bool canCreate) {
    reg.SetRootKey(root);
    const std::string path = AppKeyPath(appName, section);
    return canCreate ? reg.OpenKey(path, true) : reg.OpenKeyReadOnly(path);
}

}  // namespace

bool OpenUserKey(TRegistry& reg, const std::string& appName, const std::string& section,
                 bool canCreate) {
    return OpenAppKey(reg, HKEY_CURRENT_USER, appName, section, canCreate);
}

bool OpenMachineKey(TRegistry& reg, const std::string& appName, const std::string& section,
                    bool canCreate) {
    return OpenAppKey(reg, HKEY_LOCAL_MACHINE, appName, section, canCreate);
}

void WriteFormLayout(TRegistry& reg, const TFormLayout& layout) {
    reg.WriteInteger("Windowstate", layout.State == wsMaximized   ? kStoredMaximized
                                    : layout.State == wsMinimized ? kStoredMinimized
                                                                  : kStoredNormal);
    reg.WriteInteger("Width", layout.Width);
    reg.WriteInteger("Height", layout.Height);
    reg.WriteInteger("Left", layout.Left);
    reg.WriteInteger("Top", layout.Top);
}

void SaveFormSettings(TRegistry& reg, TForm& form, const std::string& appName, bool includeSize) {
    if (!OpenUserKey(reg, appName, kFormSection, true)) return;
    if (!includeSize) {
        reg.WriteInteger("Left", form.Left());
        reg.WriteInteger("Top", form.Top());
        return;
    }
    // The normal bounds are stored: a minimized or maximized form is put back first.
    const TWindowState state = form.WindowState();
    if (state != wsNormal) form.SetWindowState(wsNormal);
    WriteFormLayout(reg, {state, form.Left(), form.Top(), form.Width(), form.Height()});
}

void LoadFormSettings(std::unique_ptr<TRegistry>& reg, TForm& form, const std::string& appName,
                      bool includeSize) {
    reg = std::make_unique<TRegistry>();
    if (!OpenUserKey(*reg, appName, kFormSection, false)) return;
    form.SetLeft(reg->ReadInteger("Left"));
    form.SetTop(reg->ReadInteger("Top"));
    if (!includeSize) return;
    form.SetHeight(reg->ReadInteger("Height"));
    form.SetWidth(reg->ReadInteger("Width"));
    if (!reg->ValueExists("Windowstate")) return;
    switch (reg->ReadInteger("Windowstate")) {
    case kStoredMaximized:
        form.SetWindowState(wsMaximized);
        break;
    case kStoredMinimized:
        form.SetWindowState(wsMinimized);
        break;
    case kStoredNormal:
        form.SetWindowState(wsNormal);
        break;
    default:
        break;
    }
}
