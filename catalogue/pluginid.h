// Who a plug-in is while the program runs. Each item of the catalogue (or of the add/remove
// dialog's pending additions) gets its id when it is made and keeps it when it moves; no id
// is handed out twice. The views carry ids, never positions: a tree node, a menu entry or the
// pop-up's plug-in still means the same plug-in after others were removed, and means none
// once its own plug-in is gone.
#pragma once

#include <atomic>
#include <cstdint>

class TPluginId {
public:
    // No plug-in.
    constexpr TPluginId() = default;
    // An id that nothing had before.
    static TPluginId Next() {
        static std::atomic<std::uint32_t> last{0};
        return TPluginId(last.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    // The id a view stored as Value(); 0 gives no plug-in.
    static constexpr TPluginId FromValue(std::uint32_t value) { return TPluginId(value); }

    // The id as a number for a view's tag or item data; 0 for no plug-in.
    constexpr std::uint32_t Value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    friend constexpr bool operator==(TPluginId a, TPluginId b) = default;

private:
    constexpr explicit TPluginId(std::uint32_t value) : value_(value) {}

    std::uint32_t value_ = 0;
};
