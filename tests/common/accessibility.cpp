#include "tests/common/accessibility.h"

#include <oleacc.h>

#include <cstdio>

namespace accessibility {
namespace {

std::string Narrow(BSTR text) {
    if (text == nullptr) return {};
    const int length = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(SysStringLen(text)),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(SysStringLen(text)), result.data(),
                        length, nullptr, nullptr);
    SysFreeString(text);
    return result;
}

VARIANT Child(long id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

using TNumberGetter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, VARIANT*);

long Number(IAccessible& object, long id, TNumberGetter get) {
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = (object.*get)(Child(id), &result);
    const long value = SUCCEEDED(hr) && result.vt == VT_I4 ? result.lVal : 0;
    VariantClear(&result);
    return value;
}

TElement Read(IAccessible& object, HWND window, long id) {
    TElement element;
    element.Window = window;
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    element.ClassName = className;
    element.Item = static_cast<int>(id);
    BSTR text = nullptr;
    if (object.get_accName(Child(id), &text) == S_OK) element.Name = Narrow(text);
    text = nullptr;
    if (object.get_accValue(Child(id), &text) == S_OK) element.Value = Narrow(text);
    element.Role = Number(object, id, &IAccessible::get_accRole);
    element.State = Number(object, id, &IAccessible::get_accState);
    return element;
}

struct TWalk {
    std::vector<TElement> elements;
};

void Visit(HWND window, TWalk& walk) {
    if (!IsWindowVisible(window)) return;
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return;
    TElement self = Read(*object, window, CHILDID_SELF);
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    // The platform calls every enabled window focusable; the keyboard reaches those with a
    // tab stop.
    self.Focusable = (style & WS_TABSTOP) != 0 && (self.State & STATE_SYSTEM_UNAVAILABLE) == 0;
    walk.elements.push_back(self);
    long count = 0;
    if (SUCCEEDED(object->get_accChildCount(&count))) {
        for (long id = 1; id <= count; ++id) {
            // A simple element is answered S_FALSE; a child that is an object of its own is a
            // window, met as such.
            IDispatch* own = nullptr;
            const HRESULT simple = object->get_accChild(Child(id), &own);
            if (own != nullptr) own->Release();
            if (simple != S_FALSE) continue;
            TElement item = Read(*object, window, id);
            if (item.Role == ROLE_SYSTEM_SEPARATOR || (item.State & STATE_SYSTEM_INVISIBLE) != 0)
                continue;
            item.Focusable = true;
            walk.elements.push_back(item);
        }
    }
    object->Release();
}

BOOL CALLBACK VisitChild(HWND window, LPARAM context) {
    // Only the windows whose parents are shown: a hidden page's controls are not reached.
    for (HWND up = window; up != nullptr; up = GetParent(up))
        if (!IsWindowVisible(up)) return TRUE;
    Visit(window, *reinterpret_cast<TWalk*>(context));
    return TRUE;
}

}  // namespace

std::vector<TElement> Walk(HWND top) {
    TWalk walk;
    Visit(top, walk);
    EnumChildWindows(top, VisitChild, reinterpret_cast<LPARAM>(&walk));
    return walk.elements;
}

std::vector<TElement> Unnamed(const std::vector<TElement>& elements) {
    std::vector<TElement> unnamed;
    for (const TElement& e : elements)
        if (e.Focusable && e.Name.empty()) unnamed.push_back(e);
    return unnamed;
}

std::string Describe(const TElement& element) {
    char role[64] = {};
    GetRoleTextA(static_cast<DWORD>(element.Role), role, sizeof role);
    std::string line = element.ClassName;
    if (element.Item != 0) line += "[" + std::to_string(element.Item) + "]";
    char state[16] = {};
    std::snprintf(state, sizeof state, " [%lx]", element.State);
    line += std::string(" ") + role + state + " '" + element.Name + "'";
    if (!element.Value.empty()) line += " = '" + element.Value + "'";
    return line;
}

std::string NameOf(HWND window) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return {};
    const std::string name = Read(*object, window, CHILDID_SELF).Name;
    object->Release();
    return name;
}

}  // namespace accessibility
