// Plug-ins built from the SDK package alone, as an author builds them (the template, the three
// samples and a plug-in whose entry points go through the stdcall adapter): the real host
// catalogues them and opens their windows, the template asks about unsaved notes when the host
// closes, and the version texts written in UTF-8 come back from the version resource.
#include "tests/shell/frameenv.h"
#include "tests/shell/testprogram.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string SdkPlugin(const std::string& name) {
    return frameenv::WindowsPath(CVT_SDK_PLUGIN_DIR) + "\\" + name + ".cvp";
}

std::string Program() { return frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe"; }

// Polls until the condition holds; false after twenty seconds (the machine may be busy).
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

bool HasTitle(HWND frame, const std::string& title) {
    const auto titles = MdiChildTitles(frame);
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// The message box the program shows, and its text.
struct TBox {
    HWND window = nullptr;
    std::string text;
};

TBox WaitForBox(HWND frame) {
    DWORD process = 0;
    GetWindowThreadProcessId(frame, &process);
    TBox box;
    WaitFor([&] { return (box.window = FindTopWindow(process, "#32770")) != nullptr; });
    if (box.window == nullptr) return box;
    for (HWND c = GetWindow(box.window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {}, text[128] = {};
        GetClassNameA(c, cls, sizeof cls);
        GetWindowTextA(c, text, sizeof text);
        if (std::string(cls) == "Static" && text[0] != '\0') box.text = text;
    }
    return box;
}

std::wstring VersionText(const std::string& file, const wchar_t* name) {
    DWORD handle = 0;
    std::vector<char> data(GetFileVersionInfoSizeA(file.c_str(), &handle));
    if (data.empty() ||
        !GetFileVersionInfoA(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
        return L"(no version resource)";
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040704E4\\") + name;
    if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return L"(missing)";
    return value;
}

TEST(SdkPlugins, KeepTheirUtf8VersionTextsInTheGermanResource) {
    const std::string notes = SdkPlugin("Notizen");
    EXPECT_EQ(VersionText(notes, L"CompanyName"), L"M\u00FCller GmbH");
    EXPECT_EQ(VersionText(notes, L"LegalCopyright"), L"\u00A9 M\u00FCller GmbH");
    EXPECT_EQ(VersionText(notes, L"FileDescription"), L"Notizen \u2013 BV Corvanta Plugin");
    EXPECT_EQ(VersionText(notes, L"FileVersion"), L"1.0.0.1");
    EXPECT_EQ(VersionText(notes, L"OriginalFilename"), L"Notizen.cvp");
    // The samples keep their own versions; the package builds them unchanged.
    EXPECT_EQ(VersionText(SdkPlugin("Uhr"), L"FileVersion"), L"2.0.1.12");
}

TEST(SdkPlugins, AreCataloguedAndOpenInTheRealHost) {
    TProgram program(Program(), {SdkPlugin("Notizen"), SdkPlugin("Zeichentabelle"),
                                 SdkPlugin("Systeminfo"), SdkPlugin("Uhr"), SdkPlugin("Stdcall")});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_NE(tree, nullptr);

    // Every plug-in catalogued with the short name it gave (the stdcall one through the
    // adapter, so its info numbers arrived in the right registers).
    std::vector<std::string> texts = program.TreeTexts(tree);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "BV Corvanta");
    std::sort(texts.begin() + 1, texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"BV Corvanta", "Notizen", "Stdcall", "Systeminfo",
                                               "Uhr", "Zeichentabelle"}));

    // Each plug-in with a window opens it inside the frame: InitPlugin gave it the host objects.
    const std::pair<const char*, const char*> windows[] = {{"Notizen", "Notizen"},
                                                           {"Uhr", "Uhr"},
                                                           {"Zeichentabelle", "Zeichentabelle"},
                                                           {"Stdcall", "Stdcall-Fenster"}};
    for (const auto& [node, title] : windows) {
        SCOPED_TRACE(node);
        ASSERT_TRUE(program.DoubleClickNode(tree, node));
        EXPECT_TRUE(WaitFor([&] { return HasTitle(frame, title); }));
    }
    EXPECT_EQ(MdiChildTitles(frame).size(), 4u);

    // Nothing changed: the host closes without a question.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(SdkPlugins, TemplateAsksAboutUnsavedNotesWhenTheHostCloses) {
    TProgram program(Program(), {SdkPlugin("Notizen")});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_TRUE(program.DoubleClickNode(tree, "Notizen"));
    ASSERT_TRUE(WaitFor([&] { return HasTitle(frame, "Notizen"); }));
    const HWND client = FindChild(frame, "MDICLIENT");
    const HWND edit = FindChild(client, "Edit");
    ASSERT_NE(edit, nullptr);
    SendMessageA(edit, WM_CHAR, 'x', 1);  // typed: the notes are modified

    // "Abbrechen": the host stays open with the window.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    TBox box = WaitForBox(frame);
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text, "\xC4nderungen speichern?");
    PostMessageA(box.window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.window); }));
    // Back in its message loop once it answers: the close it was asked for is over.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &answer), 0);
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_TRUE(HasTitle(frame, "Notizen"));

    // "Nein": asked once, the notes are discarded and the host ends.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    box = WaitForBox(frame);
    ASSERT_NE(box.window, nullptr);
    PostMessageA(box.window, WM_COMMAND, IDNO, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
