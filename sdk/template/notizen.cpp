// Notizen: the template to start a BV Corvanta plug-in from.
//
// A window inside the host's frame with a page of notes, kept in "Notizen.txt" in the user's
// application data folder, and an information dialog with the plug-in's version. Rename it
// (class name, file names, the texts of GetPluginInfo, the names in CMakeLists.txt) and
// replace the notes with what your plug-in does. What it shows:
//   - the six exports, with InitPlugin copying the host objects;
//   - one MDI child window: class registered with the plug-in's own instance on first use and
//     unregistered when the library is unloaded; a second "open" brings it forward (the SDK's
//     helpers in CorvantaMdiChild.h);
//   - the close contract: unsaved notes are asked about once ("Änderungen speichern?"),
//     whether the host asks with WM_QUERYENDSESSION first or closes the window at once;
//   - a key of its own (Ctrl+S saves) taken in the edit control, since the host runs no
//     accelerator table of a plug-in.
// Texts are in the ANSI code page 1252, written with \x escapes so that the source can stay
// UTF-8: "\xC4" is "Ä".
#include "CorvantaMdiChild.h"
#include "CorvantaPlugin.h"
#include "notizen_res.h"

#include <shlobj.h>

#include <new>

namespace {

const char WindowClass[] = "BVCorvantaNotizen"; // unique among all plug-ins
const char WindowTitle[] = "Notizen";
constexpr UINT_PTR EditSubclass = 1;
// Design size of a new window's client area at 96 dots per inch.
constexpr int DesignWidth = 420;
constexpr int DesignHeight = 300;
constexpr int DesignFontSize = 13;

HINSTANCE Instance = nullptr;
HWND Window = nullptr; // the one window, while it exists
CvpApplication Application{};
CvpScreen Screen{};

// The state of the window, from WM_CREATE to WM_NCDESTROY.
struct Notes {
    HWND edit = nullptr;
    HFONT font = nullptr;
    bool modified = false;
};

Notes* NotesOf(HWND window) {
    return reinterpret_cast<Notes*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// "...\Application Data\Notizen.txt"; false when the folder is unknown.
bool NotesFile(char (&path)[MAX_PATH]) {
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return false;
    return lstrlenA(path) + 13 < MAX_PATH && lstrcatA(path, "\\Notizen.txt") != nullptr;
}

void Load(Notes& notes) {
    char path[MAX_PATH];
    if (!NotesFile(path)) return;
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return; // no notes yet
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size < 1024 * 1024) {
        char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
        DWORD read = 0;
        if (text != nullptr && ReadFile(file, text, size, &read, nullptr)) {
            text[read] = '\0';
            SetWindowTextA(notes.edit, text);
        }
        if (text != nullptr) HeapFree(GetProcessHeap(), 0, text);
    }
    CloseHandle(file);
    notes.modified = false;
}

// Writes the notes; false, after telling the user, when that fails.
bool Save(HWND window, Notes& notes) {
    char path[MAX_PATH];
    bool saved = false;
    if (NotesFile(path)) {
        const int length = GetWindowTextLengthA(notes.edit);
        char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
        if (text != nullptr) {
            GetWindowTextA(notes.edit, text, length + 1);
            const HANDLE file =
                CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                saved = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) &&
                        written == static_cast<DWORD>(length);
                saved = CloseHandle(file) && saved;
            }
            HeapFree(GetProcessHeap(), 0, text);
        }
    }
    if (saved) {
        notes.modified = false;
    } else {
        MessageBoxA(window, "Die Notizen konnten nicht gespeichert werden.", WindowTitle,
                    MB_OK | MB_ICONERROR);
    }
    return saved;
}

// Asks about unsaved notes; true when the window may close.
bool MayClose(HWND window, Notes& notes) {
    if (!notes.modified) return true;
    switch (MessageBoxA(window, "\xC4nderungen speichern?", WindowTitle,
                        MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return Save(window, notes);
    case IDNO:
        notes.modified = false;
        return true; // discarded: not asked again
    default:
        return false; // "Abbrechen"
    }
}

// The edit control has the focus, so it gets the keys: Ctrl+S saves.
LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    if (message == WM_KEYDOWN && wParam == 'S' && GetKeyState(VK_CONTROL) < 0) {
        const HWND window = GetParent(edit);
        if (Notes* notes = NotesOf(window)) Save(window, *notes);
        return 0;
    }
    if (message == WM_CHAR && wParam == 0x13) return 0; // Ctrl+S as a character: no beep
    return DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Notes* notes = NotesOf(window);
    switch (message) {
    case WM_CREATE: {
        notes = new (std::nothrow) Notes;
        if (notes == nullptr) return -1;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(notes));
        notes->edit = CreateWindowExA(0, "EDIT", "",
                                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                                          ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
                                      0, 0, 0, 0, window, nullptr, Instance, nullptr);
        if (notes->edit == nullptr) return -1;
        notes->font =
            CreateFontA(-CvpScale(&Screen, DesignFontSize), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, "Tahoma");
        SendMessageA(notes->edit, WM_SETFONT, reinterpret_cast<WPARAM>(notes->font), FALSE);
        SetWindowSubclass(notes->edit, EditProc, EditSubclass, 0);
        Load(*notes);
        break;
    }
    case WM_COMMAND:
        if (notes != nullptr && reinterpret_cast<HWND>(lParam) == notes->edit &&
            HIWORD(wParam) == EN_CHANGE) {
            notes->modified = true;
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (notes != nullptr) SetFocus(notes->edit);
        break; // DefMDIChildProc needs WM_SETFOCUS too
    case WM_SIZE:
        if (notes != nullptr) MoveWindow(notes->edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        break;               // and WM_SIZE
    case WM_QUERYENDSESSION: // the host is about to close: asked first
        return notes == nullptr || MayClose(window, *notes) ? TRUE : FALSE;
    case WM_CLOSE: // the frame's close command, Ctrl+F4, or the host closing this window
        if (notes != nullptr && !MayClose(window, *notes)) return 0;
        break; // DefMDIChildProc destroys the window
    case WM_NCDESTROY:
        if (notes != nullptr) {
            RemoveWindowSubclass(notes->edit, EditProc, EditSubclass);
            if (notes->font != nullptr) DeleteObject(notes->font);
            delete notes;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        }
        if (window == Window) Window = nullptr;
        break;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

// The window's background shows where the edit control does not cover it.
CvpChildClass WindowClassOf{WindowClass, WindowProc, 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                            nullptr, 0};

INT_PTR CALLBACK InfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        char version[48], text[64];
        if (CvpGetOwnFileVersion(version, sizeof version) > 0) {
            wsprintfA(text, "Version %s", version);
        } else {
            lstrcpyA(text, "Version unbekannt");
        }
        SetDlgItemTextA(dialog, IDC_VERSION, text);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        Instance = instance;
        WindowClassOf.Instance = instance;  // the plug-in's own instance, not the host's
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // FreeLibrary, not the end of the process: the host has closed our window.
        CvpUnregisterChildClass(&WindowClassOf, reserved);
    }
    return TRUE;
}

extern "C" {

CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void) {
    return CVP_TYPE_PLUGIN;
}

CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature) {
    return feature == CVP_FEATURE_CLIENTWINDOW || feature == CVP_FEATURE_INFODIALOG;
}

CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    CvpSetInfoText(buffer,
                   info == CVP_INFO_PLUGINNAME ? "Notizen (Vorlage f\xFCr Plugins)" : "Notizen");
}

CVP_EXPORT void CVP_CALL InitPlugin(const CvpApplication* application, const CvpScreen* screen) {
    CvpCopyApplication(&Application, application);
    CvpCopyScreen(&Screen, screen);
}

CVP_EXPORT void CVP_CALL ShowChildWindow(void) {
    if (Application.MdiClient == nullptr || !CvpRegisterChildClass(&WindowClassOf)) return;
    if (CvpBringChildForward(Application.MdiClient, Window)) return;  // a second "open"
    Window = CvpCreateChild(&WindowClassOf, Application.MdiClient, WindowTitle,
                            WS_OVERLAPPEDWINDOW, CvpScale(&Screen, DesignWidth),
                            CvpScale(&Screen, DesignHeight));
}

CVP_EXPORT void CVP_CALL ShowInfoDialog(void) {
    // Before the frame is first shown there is no InitPlugin yet: the active window stands in.
    const HWND owner =
        Application.FrameWindow != nullptr ? Application.FrameWindow : GetActiveWindow();
    DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_INFO), owner, InfoProc, 0);
}

} // extern "C"
