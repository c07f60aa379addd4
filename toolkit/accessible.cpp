#include "toolkit/accessible.h"

#include "base/text.h"
#include "toolkit/control.h"
#include "base/lateimports.h"

#include <oleacc.h>

#include <atomic>
#include <string>

namespace {

// Texts of this layer are in the ANSI code page; the interface speaks BSTRs.
BSTR ToBstr(const std::string& text) {
    const std::wstring wide = AnsiToWide(text);
    // The length is passed along, so a zero character inside the text does not cut it short. The
    // caller owns the BSTR.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// A text answer: S_FALSE for an empty one, as the platform's objects give.
HRESULT Answer(const std::string& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_FALSE;
    *out = ToBstr(text);
    // SysAllocStringLen gives nullptr when memory runs out, so the pointer itself tells success
    // from failure.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Child ids, roles and state bits all travel as a VT_I4 number. VariantInit, not VariantClear,
// because out may hold garbage on entry that must not be freed.
HRESULT AnswerId(LONG id, VARIANT* out) {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = id;
    return S_OK;
}

// An empty VARIANT with S_FALSE tells the caller that no element fits, which is not an error.
HRESULT AnswerNone(VARIANT* out) {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    return S_FALSE;
}

// The platform's object of a window's client area, or nullptr.
IAccessible* PlatformObject(HWND wnd) {
    IAccessible* object = nullptr;
    if (FAILED(lateimports::CreateStdAccessibleObject(wnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

// The platform's object with what the control adds to it. ownItems: the control's items are
// listed, not the platform object's children.
class TAccessibleObject final : public IAccessible {
  public:
    // Takes over the caller's reference to platform without an AddRef; the destructor gives it
    // back.
    TAccessibleObject(HWND wnd, IAccessible* platform, bool ownItems)
        : wnd_(wnd), platform_(platform), ownItems_(ownItems) {}
    TAccessibleObject(const TAccessibleObject&) = delete;
    TAccessibleObject& operator=(const TAccessibleObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // The three interfaces form one inheritance chain, so a single pointer serves them all.
        if (iid != __uuidof(IUnknown) && iid != __uuidof(IDispatch) && iid != __uuidof(IAccessible))
            return E_NOINTERFACE;
        *out = static_cast<IAccessible*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because references_ is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: assistive technology calls the interface directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return platform_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (count == nullptr) return E_POINTER;
        if (!ownItems_) return platform_->get_accChildCount(count);
        // A control that has gone away counts as having no items, so a client still holding this
        // object gets 0.
        return Guard([&] {
            TControl* control = Control();
            *count = control != nullptr ? control->AccessibleItemCount() : 0;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        if (!ownItems_) return platform_->get_accChild(child, object);
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The items are simple elements, addressed by their id through this object.
        return Item(child) >= 0 ? S_FALSE : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return Guard([&] {
            if (IsSelf(child)) {
                TControl* control = Control();
                // Without a name of its own the control keeps the one the platform's object
                // reports.
                if (control == nullptr || control->AccessibleName().empty())
                    return platform_->get_accName(child, name);
                return Answer(control->AccessibleName(), name);
            }
            return WithItem(child, [&](const TAccessibleItem& item) {
                return Answer(item.Name, name);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (IsSelf(child)) return platform_->get_accValue(child, value);
        return Guard([&] {
            return WithItem(child, [&](const TAccessibleItem& item) {
                return Answer(item.Value, value);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        if (IsSelf(child)) return platform_->get_accDescription(child, text);
        return ItemText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return Guard([&] {
            if (IsSelf(child)) {
                TControl* control = Control();
                // Role 0 means the control sets none, and the platform's role stands.
                const long own = control != nullptr ? control->AccessibleRole() : 0;
                return own != 0 ? AnswerId(own, role) : platform_->get_accRole(child, role);
            }
            return WithItem(child, [&](const TAccessibleItem& item) {
                return AnswerId(item.Role, role);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (IsSelf(child)) return platform_->get_accState(child, state);
        return Guard([&] {
            return WithItem(child, [&](const TAccessibleItem& item) {
                return AnswerId(item.State, state);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        if (IsSelf(child)) return platform_->get_accHelp(child, text);
        return ItemText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (IsSelf(child)) return platform_->get_accHelpTopic(file, child, topic);
        return Item(child) >= 0 ? S_FALSE : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        if (IsSelf(child)) return platform_->get_accKeyboardShortcut(child, text);
        return ItemText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!ownItems_) return platform_->get_accFocus(focus);
        return Guard([&] {
            // An item may keep its focused state while the window lacks the keyboard focus, so the
            // window is asked first. With the focus here and item index 2 focused the answer is id
            // 3; with no focused item it is the control itself.
            if (GetFocus() != wnd_) return platform_->get_accFocus(focus);
            const int found = FindItem(STATE_SYSTEM_FOCUSED);
            return found >= 0 ? AnswerId(found + 1, focus) : AnswerId(CHILDID_SELF, focus);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!ownItems_) return platform_->get_accSelection(selection);
        return Guard([&] {
            const int found = FindItem(STATE_SYSTEM_SELECTED);
            return found >= 0 ? AnswerId(found + 1, selection) : AnswerNone(selection);
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return Guard([&] {
            if (!IsSelf(child)) return ItemText(child, action);
            TControl* control = Control();
            // The literal is split because c is a hex digit: unsplit, the escape would run on into
            // the following letter. The condition matches the one in accDoDefaultAction, so the
            // action named here is the one carried out there.
            if (control != nullptr && control->AccessibleRole() == ROLE_SYSTEM_PUSHBUTTON)
                return Answer("Dr\xFC" "cken", action);
            return platform_->get_accDefaultAction(child, action);
        });
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        if (IsSelf(child)) return platform_->accSelect(flags, child);
        return Guard([&] {
            const int index = Item(child);
            TControl* control = Control();
            if (index < 0 || control == nullptr) return E_INVALIDARG;
            // Flags that only add, remove or extend a selection change nothing here and give
            // S_FALSE.
            if ((flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS)) == 0) return S_FALSE;
            // The focus moves to the window, as items have none of their own; the item is then
            // selected even if only SELFLAG_TAKEFOCUS was given.
            if ((flags & SELFLAG_TAKEFOCUS) != 0) SetFocus(wnd_);
            return control->SelectAccessibleItem(index) ? S_OK : S_FALSE;
        });
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (IsSelf(child)) return platform_->accLocation(left, top, width, height, child);
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
            return E_POINTER;
        return Guard([&] {
            // The interface wants a width and height, not a right and bottom edge: an item from 10
            // to 110 is 100 wide.
            return WithItem(child, [&](const TAccessibleItem& item) {
                *left = item.Screen.left;
                *top = item.Screen.top;
                *width = item.Screen.right - item.Screen.left;
                *height = item.Screen.bottom - item.Screen.top;
                return S_OK;
            });
        });
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!ownItems_) return platform_->accNavigate(direction, start, end);
        return Guard([&] {
            TControl* control = Control();
            const int count = control != nullptr ? control->AccessibleItemCount() : 0;
            // Stays -1 for a direction that items do not know, which ends as no element below.
            int target = -1;
            if (IsSelf(start)) {
                if (direction == NAVDIR_FIRSTCHILD && count > 0) target = 0;
                else if (direction == NAVDIR_LASTCHILD && count > 0) target = count - 1;
                else return platform_->accNavigate(direction, start, end);
            } else {
                const int index = Item(start);
                if (index < 0) return E_INVALIDARG;
                if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) target = index + 1;
                else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) target = index - 1;
            }
            // Stepping off either end finds nothing rather than wrapping. With 3 items, next from
            // id 3 is index 2 + 1 = 3, not below count; previous from id 1 is index -1.
            if (target < 0 || target >= count) return AnswerNone(end);
            return AnswerId(target + 1, end);
        });
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        if (!ownItems_) return platform_->accHitTest(x, y, child);
        return Guard([&] {
            TControl* control = Control();
            const int count = control != nullptr ? control->AccessibleItemCount() : 0;
            const POINT point{x, y};
            for (int i = 0; i < count; ++i) {
                const TAccessibleItem item = control->AccessibleItem(i);
                // Invisible items are passed over because PlaceAccessibleItem sets no screen
                // rectangle for them. PtInRect leaves out the right and bottom edges, so of two
                // adjoining items only one claims the shared border.
                if ((item.State & STATE_SYSTEM_INVISIBLE) == 0 && PtInRect(&item.Screen, point))
                    return AnswerId(i + 1, child);
            }
            return platform_->accHitTest(x, y, child);
        });
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return Guard([&] {
            // A valid item has no default action, which is told apart from an id that names no
            // item.
            if (!IsSelf(child)) return Item(child) >= 0 ? DISP_E_MEMBERNOTFOUND : E_INVALIDARG;
            TControl* control = Control();
            if (control != nullptr && control->AccessibleRole() == ROLE_SYSTEM_PUSHBUTTON)
                return control->DoAccessibleDefaultAction() ? S_OK : DISP_E_MEMBERNOTFOUND;
            return platform_->accDoDefaultAction(child);
        });
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  private:
    // Private, so that the object can end only through Release, never on the stack or by an
    // outside delete.
    ~TAccessibleObject() { platform_->Release(); }

    // The control, while its window still exists.
    TControl* Control() const {
        // Clients may hold this object longer than the window lives. The comparison also refuses a
        // control whose current handle is a different one.
        TControl* control = TControl::FromHandle(wnd_);
        return control != nullptr && control->Handle() == wnd_ ? control : nullptr;
    }
    static bool IsSelf(const VARIANT& child) {
        return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
    }
    // The index of the item that child names, or -1.
    int Item(const VARIANT& child) const {
        // Id 0 is the control itself, so items start at 1. With 3 items id 3 gives index 2 and id
        // 4 gives -1; the count is asked anew, since items may have been removed after the client
        // learned the id.
        if (!ownItems_ || child.vt != VT_I4 || child.lVal < 1) return -1;
        TControl* control = Control();
        if (control == nullptr || child.lVal > control->AccessibleItemCount()) return -1;
        return static_cast<int>(child.lVal - 1);
    }
    // The first item whose state has all of bits, or -1.
    int FindItem(long bits) const {
        TControl* control = Control();
        // The count is 0 without a control, so the loop never touches a null pointer.
        const int count = control != nullptr ? control->AccessibleItemCount() : 0;
        for (int i = 0; i < count; ++i)
            if ((control->AccessibleItem(i).State & bits) == bits) return i;
        return -1;
    }
    template <class Use> HRESULT WithItem(const VARIANT& child, Use use) const {
        const int index = Item(child);
        if (index < 0) return E_INVALIDARG;
        // Control() needs no check here: Item gives an index only if it has just found the
        // control. The item is lent to use for the length of the call, so use must copy what it
        // keeps.
        return use(Control()->AccessibleItem(index));
    }
    // An item's text that items do not have (description, help, shortcut, default action).
    HRESULT ItemText(const VARIANT& child, BSTR* text) const {
        if (text == nullptr) return E_POINTER;
        *text = nullptr;
        // For a valid item the text stays null with S_FALSE; an id that names no item is an error.
        return Item(child) >= 0 ? S_FALSE : E_INVALIDARG;
    }
    // Nothing the control throws may leave for the caller's process.
    template <class Body> static HRESULT Guard(Body body) {
        // This also catches a failed allocation while a text is converted. The caller sees only
        // E_FAIL.
        try {
            return body();
        } catch (...) {
            return E_FAIL;
        }
    }

    HWND wnd_;
    IAccessible* platform_;
    // Settled once by AnswerGetObject and not changed during the object's life.
    bool ownItems_;
    // Starts at 1 for the creator, which drops that reference after handing the object out.
    std::atomic<ULONG> references_{1};
};

}  // namespace

// Takes rect in client coordinates of wnd. An item that is not placed or not in view gets the two
// state bits and its Screen is left as it was.
void PlaceAccessibleItem(TAccessibleItem& item, HWND wnd, bool placed, RECT rect) {
    RECT client{};
    RECT shown{};
    // IntersectRect fails for an empty overlap, so an item scrolled wholly out of the client area
    // counts as invisible. shown serves only this test: an item from 90 to 120 in a client area
    // 100 wide keeps its full width.
    if (!placed || !IsWindowVisible(wnd) || !GetClientRect(wnd, &client) ||
        !IntersectRect(&shown, &rect, &client)) {
        item.State |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
        return;
    }
    // A RECT is laid out as two POINTs, so both corners are converted to screen coordinates in one
    // call.
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    item.Screen = rect;
}

bool AnswerGetObject(TControl& control, HWND wnd, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return false;
    const bool ownName = !control.AccessibleName().empty() || control.AccessibleRole() != 0;
    const int items = control.AccessibleItemCount();
    if (!ownName && items == 0) return false;
    IAccessible* platform = PlatformObject(wnd);
    if (platform == nullptr) return false;
    // The control's items only where the platform's object lists none of them: it may count
    // the control's child windows, but has no simple element (answered S_FALSE) among its
    // children.
    bool ownItems = items > 0;
    long listed = 0;
    if (ownItems && SUCCEEDED(platform->get_accChildCount(&listed))) {
        for (long id = 1; id <= listed && ownItems; ++id) {
            VARIANT child;
            VariantInit(&child);
            child.vt = VT_I4;
            child.lVal = id;
            IDispatch* object = nullptr;
            if (platform->get_accChild(child, &object) == S_FALSE) ownItems = false;
            if (object != nullptr) object->Release();
        }
    }
    if (!ownName && !ownItems) {
        platform->Release();
        return false;
    }
    auto* object = new TAccessibleObject(wnd, platform, ownItems);
    result = lateimports::LresultFromObject(__uuidof(IAccessible), wParam, object);
    object->Release();
    return true;
}
