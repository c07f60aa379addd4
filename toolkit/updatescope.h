// A scope of changes to something that shows them (a tree, a menu): BeginUpdate when the scope
// starts, the matching EndUpdate when it ends, whichever way it is left. EndUpdate must raise
// nothing, since it runs in a destructor, perhaps while an error travels up.
#pragma once

template <typename T>
class TUpdateScope {
public:
    explicit TUpdateScope(T& target) : target_(target) { target_.BeginUpdate(); }
    ~TUpdateScope() {
        static_assert(noexcept(target_.EndUpdate()), "EndUpdate must raise nothing");
        target_.EndUpdate();
    }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    T& target_;
};
