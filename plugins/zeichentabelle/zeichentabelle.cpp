// Zeichentabelle: a BV Corvanta plug-in with a window of its own and no information dialog.
//
// Its MDI child window shows the printable characters of the Windows ANSI code page (1252)
// in a grid. A click or the arrow keys select a character; the line below the grid gives its
// codes, and Ctrl+C or a double-click copies it to the clipboard. A second "open" brings the
// existing window forward instead of opening another one.
//
// What every plug-in with a window does, and this one shows:
//   - InitPlugin copies the host objects; the window is an MDI child of the host's client;
//   - the window class is registered with the plug-in's own instance on first use and
//     unregistered when the library is unloaded (CorvantaMdiChild.h, the SDK's helpers for
//     that and for opening the window);
//   - every GDI object created is deleted, every object selected into a DC is selected out.
#include "CorvantaMdiChild.h"
#include "CorvantaPlugin.h"

#include <windowsx.h>

#include <cstdio>
#include <new>

namespace {

const char WindowClass[] = "BVCorvantaZeichentabelle";
const char WindowTitle[] = "Zeichentabelle";

constexpr int FirstChar = 0x20;
constexpr int Columns = 16;
constexpr int Rows = (256 - FirstChar) / Columns;
// Design sizes at 96 dots per inch.
constexpr int CellSize = 26;
constexpr int StatusHeight = 24;
constexpr int CharFontSize = 16;
constexpr int StatusFontSize = 12;

HWND Window = nullptr;  // the one window, while it exists
CvpApplication Application{};
CvpScreen Screen{};

// Per-window state, kept in GWLP_USERDATA from WM_NCCREATE to WM_NCDESTROY.
struct CharTable {
    HFONT charFont = nullptr;
    HFONT statusFont = nullptr;
    int selected = 'A';
};

int Scale(int pixels) { return CvpScale(&Screen, pixels); }

HFONT CreateUiFont(int designHeight, int weight) {
    return CreateFontA(-Scale(designHeight), 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

RECT CellRect(int code) {
    const int index = code - FirstChar;
    const int size = Scale(CellSize);
    const int left = (index % Columns) * size;
    const int top = (index / Columns) * size;
    return RECT{left, top, left + size, top + size};
}

// The character code at a client position, or -1 outside the grid.
int CodeAt(int x, int y) {
    const int size = Scale(CellSize);
    const int column = x / size;
    const int row = y / size;
    if (x < 0 || y < 0 || column >= Columns || row >= Rows) return -1;
    return FirstChar + row * Columns + column;
}

void Select(HWND window, CharTable& table, int code) {
    if (code < FirstChar || code > 0xFF || code == table.selected) return;
    RECT old = CellRect(table.selected);
    RECT now = CellRect(code);
    table.selected = code;
    InvalidateRect(window, &old, FALSE);
    InvalidateRect(window, &now, FALSE);
    RECT client;
    GetClientRect(window, &client);
    client.top = Rows * Scale(CellSize);
    InvalidateRect(window, &client, FALSE);
}

void CopyToClipboard(HWND window, int code) {
    if (!OpenClipboard(window)) return;
    EmptyClipboard();
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 2)) {
        char* text = static_cast<char*>(GlobalLock(memory));
        text[0] = static_cast<char>(code);
        text[1] = '\0';
        GlobalUnlock(memory);
        // The clipboard owns the memory once SetClipboardData succeeds.
        if (SetClipboardData(CF_TEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

void Paint(HWND window, const CharTable& table) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));

    const HPEN gridPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DLIGHT));
    const HGDIOBJ oldPen = SelectObject(dc, gridPen);
    const HGDIOBJ oldFont = SelectObject(dc, table.charFont);
    SetBkMode(dc, TRANSPARENT);
    for (int code = FirstChar; code <= 0xFF; ++code) {
        RECT cell = CellRect(code);
        const bool selected = code == table.selected;
        if (selected) FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
        MoveToEx(dc, cell.right - 1, cell.top, nullptr);
        LineTo(dc, cell.right - 1, cell.bottom - 1);
        LineTo(dc, cell.left - 1, cell.bottom - 1);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const char text[1] = {static_cast<char>(code)};
        DrawTextA(dc, text, 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

    RECT status = client;
    status.top = Rows * Scale(CellSize);
    FillRect(dc, &status, GetSysColorBrush(COLOR_BTNFACE));
    status.left += Scale(6);
    char line[96];
    std::snprintf(line, sizeof line, "Zeichen: %c    Dezimal: %d    Hexadezimal: %02X    (Strg+C kopiert)",
                  static_cast<char>(table.selected), table.selected, table.selected);
    SelectObject(dc, table.statusFont);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextA(dc, line, -1, &status, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(gridPen);
    EndPaint(window, &ps);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* table = reinterpret_cast<CharTable*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        table = new (std::nothrow) CharTable;
        if (table == nullptr) return FALSE;
        table->charFont = CreateUiFont(CharFontSize, FW_NORMAL);
        table->statusFont = CreateUiFont(StatusFontSize, FW_NORMAL);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(table));
        break;
    case WM_NCDESTROY:
        if (table != nullptr) {
            DeleteObject(table->charFont);
            DeleteObject(table->statusFont);
            delete table;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        }
        if (window == Window) Window = nullptr;
        break;
    case WM_PAINT:
        if (table != nullptr) {
            Paint(window, *table);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT fills everything
    case WM_LBUTTONDOWN:
        SetFocus(window);
        if (table != nullptr) Select(window, *table, CodeAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    case WM_LBUTTONDBLCLK:
        if (table != nullptr) CopyToClipboard(window, table->selected);
        return 0;
    case WM_KEYDOWN:
        if (table == nullptr) break;
        switch (wParam) {
        case VK_LEFT: Select(window, *table, table->selected - 1); return 0;
        case VK_RIGHT: Select(window, *table, table->selected + 1); return 0;
        case VK_UP: Select(window, *table, table->selected - Columns); return 0;
        case VK_DOWN: Select(window, *table, table->selected + Columns); return 0;
        case 'C':
            if (GetKeyState(VK_CONTROL) < 0) CopyToClipboard(window, table->selected);
            return 0;
        }
        break;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

// Double-clicks copy; WM_PAINT covers the whole client area.
CvpChildClass WindowClassOf{WindowClass, WindowProc, CS_DBLCLKS, nullptr, nullptr, 0};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        WindowClassOf.Instance = instance;
    } else if (reason == DLL_PROCESS_DETACH) {
        // FreeLibrary, not the end of the process: the host has closed our windows.
        CvpUnregisterChildClass(&WindowClassOf, reserved);
    }
    return TRUE;
}

extern "C" {

CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void) { return CVP_TYPE_PLUGIN; }

CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature) {
    return feature == CVP_FEATURE_CLIENTWINDOW;
}

CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    CvpSetInfoText(buffer, info == CVP_INFO_PLUGINNAME ? "Zeichentabelle (Windows-1252)"
                                                       : "Zeichentabelle");
}

CVP_EXPORT void CVP_CALL InitPlugin(const CvpApplication* application, const CvpScreen* screen) {
    CvpCopyApplication(&Application, application);
    CvpCopyScreen(&Screen, screen);
}

CVP_EXPORT void CVP_CALL ShowChildWindow(void) {
    if (Application.MdiClient == nullptr || !CvpRegisterChildClass(&WindowClassOf)) return;
    if (CvpBringChildForward(Application.MdiClient, Window)) return;
    const DWORD style = WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    Window = CvpCreateChild(&WindowClassOf, Application.MdiClient, WindowTitle, style,
                            Columns * Scale(CellSize), Rows * Scale(CellSize) + Scale(StatusHeight));
}

}  // extern "C"
