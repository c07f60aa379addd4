/*
 * Keeps the list of plug-in windows between two runs as numbered registry subkeys of one section.
 * SaveSession clears the old entries, writes a subkey per window and last the values that concern
 * the whole session; TakeSession reads them back and clears them through the same ForgetWindows.
 * The user's choice lies in the same section, but ForgetWindows leaves it alone, so it outlives
 * the sessions. Subkeys are numbered from 1 and the vector from 0, and both directions convert.
 */
#include "support/sessionstore.h"

#include "base/appkey.h"
#include "base/exception.h"
#include "base/registry.h"

#include <optional>

namespace {

constexpr char kSection[] = "Session";
constexpr char kRestoreValue[] = "RestoreWindows";
constexpr char kActiveValue[] = "ActiveWindow";
constexpr char kDpiValue[] = "Dpi";
constexpr char kWindowKey[] = "Window";

std::string WindowKey(std::size_t number) { return kWindowKey + std::to_string(number); }

// The subkeys "Window<n>" of the open key, deleted.
void ForgetWindows(TRegistry& reg) {
    // The names are fetched once, before the first deletion, so deleting does not disturb the
    // walk. The prefix test spares subkeys with other names.
    for (const std::string& name : reg.GetKeyNames())
        if (name.rfind(kWindowKey, 0) == 0) reg.DeleteKey(name);
    reg.DeleteValue(kActiveValue);
    reg.DeleteValue(kDpiValue);
}

// One window's values from its subkey; none when one is missing or mistyped.
std::optional<TRememberedWindow> ReadWindow(const std::string& key) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key)) return std::nullopt;
    TRememberedWindow window;
    TFormLayout& place = window.Place;
    int32_t state = 0;
    // The chain stops at the first read that fails, and the partly filled window is dropped.
    if (!reg.TryReadString("Module", window.Module) || !reg.TryReadInteger("Windowstate", state) ||
        !reg.TryReadInteger("Left", place.Left) || !reg.TryReadInteger("Top", place.Top) ||
        !reg.TryReadInteger("Width", place.Width) || !reg.TryReadInteger("Height", place.Height))
        return std::nullopt;
    // An unknown state number does not cost the window: a stored 7 opens it as normal.
    place.State = WindowStateOf(state).value_or(wsNormal);
    if (window.Module.empty()) return std::nullopt;
    return window;
}

}  // namespace

bool ReadRestoreWindows(const std::string& appName) {
    TRegistry reg;
    int32_t restore = 0;
    return OpenUserKey(reg, appName, kSection, false) && reg.TryReadInteger(kRestoreValue, restore) &&
           restore != 0;
}

void WriteRestoreWindows(const std::string& appName, bool restore) {
    TRegistry reg;
    if (!OpenUserKey(reg, appName, kSection, true))
        throw ERegistryException("Failed to set data for '" + std::string(kRestoreValue) + "'");
    reg.WriteBool(kRestoreValue, restore);
}

void SaveSession(const std::string& appName, const TSession& session) {
    TRegistry reg;
    if (!OpenUserKey(reg, appName, kSection, true)) return;
    ForgetWindows(reg);
    // The leading backslash makes the path count from the root. Without it the second window's key
    // would be looked for below the first one's, which reg has open by then.
    const std::string section = "\\" + ApplicationKeyPath(appName, kSection);
    for (std::size_t i = 0; i < session.Windows.size(); ++i) {
        const TRememberedWindow& window = session.Windows[i];
        if (!reg.OpenKey(section + "\\" + WindowKey(i + 1), true)) continue;
        const TFormLayout& place = window.Place;
        reg.WriteString("Module", window.Module);
        reg.WriteInteger("Windowstate", StoredWindowState(place.State));
        reg.WriteInteger("Left", place.Left);
        reg.WriteInteger("Top", place.Top);
        reg.WriteInteger("Width", place.Width);
        reg.WriteInteger("Height", place.Height);
    }
    // Back from the last window's subkey to the section, where the shared values belong.
    if (!reg.OpenKey(section, false)) return;
    const bool active = session.Active >= 0 &&
                        static_cast<std::size_t>(session.Active) < session.Windows.size();
    // Index 2 is stored as 3; an index outside the list, such as -1, is stored as 0.
    reg.WriteInteger(kActiveValue, active ? session.Active + 1 : 0);
    reg.WriteInteger(kDpiValue, session.Dpi);
}

TSession TakeSession(const std::string& appName) {
    TSession session;
    TRegistry reg;
    if (!OpenUserKey(reg, appName, kSection, false)) return session;
    int32_t active = 0;
    reg.TryReadInteger(kActiveValue, active);
    reg.TryReadInteger(kDpiValue, session.Dpi);
    if (session.Dpi <= 0) session.Dpi = 96;
    const std::string section = "\\" + ApplicationKeyPath(appName, kSection);
    const std::size_t count = reg.GetKeyNames().size();
    for (std::size_t number = 1; number <= count; ++number) {
        const std::optional<TRememberedWindow> window =
            ReadWindow(section + "\\" + WindowKey(number));
        if (!window) continue;
        // Windows left out shift the later ones down, so the index is taken from the list as it
        // grows. If Window1 is unreadable and 2 is active, Active becomes 0.
        if (static_cast<int>(number) == active)
            session.Active = static_cast<int>(session.Windows.size());
        session.Windows.push_back(*window);
    }
    // The first open was for reading; deleting needs the section opened again with write access.
    if (reg.OpenKey(section, false)) ForgetWindows(reg);
    return session;
}
