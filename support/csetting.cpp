/*
 * Converts form and frame layouts to and from registry values in one section below the user's
 * application key. The frame functions build on the form functions: those open the section, and
 * the frame functions go on with the same registry object, so the key left open joins the two
 * halves. Window states pass through StoredWindowState on the way out and WindowStateOf on the way
 * in, which keeps the stored numbers independent of the enumeration.
 */
#include "support/csetting.h"

namespace {

constexpr char kFormSection[] = "FormSettings";
constexpr char kPluginListWidthValue[] = "PluginListWidth";
constexpr char kPluginListVisibleValue[] = "PluginListVisible";
constexpr char kDpiValue[] = "Dpi";

// Stored numbers of the window states (not in the order of TWindowState).
constexpr int32_t kStoredMaximized = 0;
constexpr int32_t kStoredMinimized = 1;
constexpr int32_t kStoredNormal = 2;

}  // namespace

int32_t StoredWindowState(TWindowState state) {
    switch (state) {
    case wsMaximized:
        return kStoredMaximized;
    case wsMinimized:
        return kStoredMinimized;
    case wsNormal:
        break;
    }
    // wsNormal comes here by its break, and so does a value outside the three cases, so a valid
    // number is stored whatever state holds.
    return kStoredNormal;
}

std::optional<TWindowState> WindowStateOf(int32_t stored) {
    switch (stored) {
    case kStoredMaximized:
        return wsMaximized;
    case kStoredMinimized:
        return wsMinimized;
    case kStoredNormal:
        return wsNormal;
    default:
        return std::nullopt;
    }
}

void SaveFormSettings(TRegistry& reg, const TFormLayout& layout, const std::string& appName,
                      bool includeSize) {
    if (!OpenUserKey(reg, appName, kFormSection, true)) return;
    if (includeSize) {
        reg.WriteInteger("Windowstate", StoredWindowState(layout.State));
        reg.WriteInteger("Width", layout.Width);
        reg.WriteInteger("Height", layout.Height);
    }
    reg.WriteInteger("Left", layout.Left);
    reg.WriteInteger("Top", layout.Top);
}

void LoadFormSettings(std::unique_ptr<TRegistry>& reg, TStoredLayout& stored,
                      const std::string& appName, bool includeSize) {
    reg = std::make_unique<TRegistry>();
    if (!OpenUserKey(*reg, appName, kFormSection, false)) return;
    stored.Found = true;
    stored.Left = reg->ReadInteger("Left");
    stored.Top = reg->ReadInteger("Top");
    if (!includeSize) return;
    stored.Height = reg->ReadInteger("Height");
    stored.Width = reg->ReadInteger("Width");
    // ReadInteger raises for a missing value; the check lets a layout without a state load. A
    // number such as 3 leaves State empty.
    if (reg->ValueExists("Windowstate"))
        stored.State = WindowStateOf(reg->ReadInteger("Windowstate"));
}

void SaveFrameLayout(const TFrameLayout& layout, const std::string& appName) {
    TRegistry reg;
    SaveFormSettings(reg, layout.Form, appName, true);
    // SaveFormSettings does not report a failed open. A new TRegistry has no key open, so a null
    // key here means the section was not opened.
    if (reg.CurrentKey() == nullptr) return;
    reg.WriteInteger(kPluginListWidthValue, layout.PluginListWidth);
    reg.WriteInteger(kPluginListVisibleValue, layout.PluginListVisible ? 1 : 0);
    reg.WriteInteger(kDpiValue, layout.Dpi);
}

void LoadFrameLayout(TStoredLayout& stored, const std::string& appName) {
    {
        // A separate object, because LoadFormSettings puts a new one into reg. Read this early,
        // Dpi is already in stored if a later read raises.
        TRegistry dpi;
        if (OpenUserKey(dpi, appName, kFormSection, false) && dpi.ValueExists(kDpiValue))
            stored.Dpi = dpi.ReadInteger(kDpiValue);
    }
    std::unique_ptr<TRegistry> reg;
    LoadFormSettings(reg, stored, appName, true);
    if (!stored.Found) return;
    if (reg->ValueExists(kPluginListWidthValue))
        stored.PluginListWidth = reg->ReadInteger(kPluginListWidthValue);
    if (reg->ValueExists(kPluginListVisibleValue))
        stored.PluginListVisible = reg->ReadBool(kPluginListVisibleValue);
}
