// Cost of cataloguing plug-ins: ScanFolder followed by Clear on a folder of N copies of the
// sample plug-in "Uhr", against a baseline in the same run that only loads each file by its
// path, looks up the six exports and frees it. Prints the median of several rounds, the ratio
// of the two, the cost per plug-in, and the parts that make up the catalogue's extra time.
// With BENCH_FAULTS=1 the catalogue keeps fault records and sets its load markers, as in the
// program.
//
//   bench_catalogue.exe [N...]     (default: 100 500)
#include "catalogue/pluginman.h"
#include "base/programfiles.h"
#include "support/cfile.h"
#include "base/handles.h"
#include "toolkit/keyedimages.h"
#include "toolkit/moduleicons.h"
#include "base/pathparts.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 7;
constexpr int FixedImages = 13;

const char* const ExportNames[] = {CVP_NAME_GETCVPPLUGINTYPE, CVP_NAME_ISFEATURESUPPORTED,
                                   CVP_NAME_GETPLUGININFO,    CVP_NAME_INITPLUGIN,
                                   CVP_NAME_SHOWCHILDWINDOW,  CVP_NAME_SHOWINFODIALOG};

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / frequency;
}

// Milliseconds of one run of work.
double Time(const std::function<void()>& work) {
    const double start = Now();
    work();
    return (Now() - start) * 1000.0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string ExeFolder() { return SetTrailingBackslash(FolderPart(ExecutablePath()), false); }

std::string MakeFolder(const std::string& sample, int count) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "cvbench-" + std::to_string(GetCurrentProcessId()) +
                               "-" + std::to_string(count);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Uhr%04d.cvp", i);
        if (!CopyFileA(sample.c_str(), (folder + name).c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy %s\n", sample.c_str());
            std::exit(2);
        }
    }
    return folder;
}

void RemoveFolder(const std::string& folder) {
    WIN32_FIND_DATAA fd;
    const TFindHandle search(FindFirstFileA((folder + "\\*.cvp").c_str(), &fd));
    if (search) {
        do DeleteFileA((folder + "\\" + fd.cFileName).c_str());
        while (FindNextFileA(search.Get(), &fd));
    }
    RemoveDirectoryA(folder.c_str());
}

std::vector<std::string> ModulePaths(const std::string& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Uhr%04d.cvp", i);
        paths.push_back(folder + name);
    }
    return paths;
}

void Baseline(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const TModuleHandle module(LoadLibraryA(path.c_str()));
        if (!module) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            std::exit(2);
        }
        for (const char* name : ExportNames) {
            if (GetProcAddress(module.Get(), name) == nullptr) std::exit(3);
        }
    }
}

// The platform's share of the catalogue's work: the same files loaded by path and all kept
// loaded at once, as the catalogue keeps them, then freed.
void HoldAll(const std::vector<std::string>& paths) {
    std::vector<TModuleHandle> modules;
    for (const std::string& path : paths) modules.emplace_back(LoadLibraryA(path.c_str()));
    modules.clear();
}

void Catalogue(const std::string& folder, TImageList& images, const CvpApplication& application,
               const CvpScreen& screen, int expected) {
    TPluginManager manager(folder, &application, &screen);
    TKeyedImages icons(images);
    // BENCH_FAULTS=1: with the program's fault records and load markers, as the frame has them.
    std::unique_ptr<TPluginFaults> faults;
    if (std::getenv("BENCH_FAULTS") != nullptr) {
        faults = std::make_unique<TPluginFaults>("BV Corvanta Bench");
        manager.SetFaults(faults.get());
    }
    manager.ScanFolder();
    // The icons, as the frame's views add them behind the scan.
    for (int i = 0; i < manager.Count(); ++i) {
        const TPluginItem& item = manager.GetItem(i);
        icons.AddModuleIcon(item.Id.Value(), item.Handle.Get());
    }
    if (manager.Count() != expected) {
        std::fprintf(stderr, "catalogued %d of %d\n", manager.Count(), expected);
        std::exit(4);
    }
    manager.Clear();
    icons.KeepOnly({});
}

// The parts of the catalogue's work, each timed on its own over all paths.
struct Parts {
    double listing = 0, loadBind = 0, icons = 0, iconLoad = 0, imageAdd = 0, clear = 0;
};

Parts TimeParts(const std::string& folder, const std::vector<std::string>& paths, TImageList& images,
                const CvpApplication& application, const CvpScreen& screen) {
    Parts parts;
    TPluginManager manager(folder, &application, &screen);
    TKeyedImages keyed(images);
    std::vector<TPluginItem> items(paths.size());
    parts.listing = Time([&] {
        WIN32_FIND_DATAA fd;
        const TFindHandle search(FindFirstFileA((folder + "\\*.cvp").c_str(), &fd));
        do (void)fd; while (FindNextFileA(search.Get(), &fd));
    });
    parts.loadBind = Time([&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            items[i].FileName = paths[i];
            manager.LoadModule(items[i]);
        }
    });
    parts.icons = Time([&] {
        for (const TPluginItem& item : items) keyed.AddModuleIcon(item.Id.Value(), item.Handle.Get());
    });
    // The two halves of adding an icon on their own: the icon out of the loaded library, and the
    // image list taking it.
    std::vector<TIconHandle> icons;
    parts.iconLoad = Time([&] {
        for (const TPluginItem& item : items) icons.push_back(LoadFirstSmallIcon(item.Handle.Get()));
    });
    TImageList list;
    parts.imageAdd = Time([&] {
        for (const TIconHandle& icon : icons) list.AddIcon(icon.Get());
    });
    icons.clear();
    for (TPluginItem& item : items) manager.AddItem(std::move(item));
    parts.clear = Time([&] {
        manager.Clear();
        keyed.KeepOnly({});
    });
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100, 500};

    const std::string sample = ExeFolder() + "\\..\\bin\\plugins\\Uhr.cvp";
    TImageList images;
    HICON generic = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
    for (int i = 0; i < FixedImages; ++i) images.AddIcon(generic);
    const CvpApplication application{sizeof(CvpApplication), nullptr, nullptr,
                                     GetModuleHandleA(nullptr), "BV Corvanta"};
    const CvpScreen screen{sizeof(CvpScreen), 96, 1280, 1024, {0, 0, 1280, 1024}, {0, 0, 1280, 994}};

    std::printf("Times in ms, the best of %d rounds (median in brackets); parts: best of 3.\n", Rounds);
    std::printf("%5s %16s %16s %13s %16s %9s %9s | %7s %9s %7s %9s %9s %7s\n", "N", "baseline",
                "catalogue", "ratio", "hold all", "own", "own us/pl", "list", "load+bind", "icons",
                "icon load", "image add", "clear");
    for (const int count : counts) {
        const std::string folder = MakeFolder(sample, count);
        const std::vector<std::string> paths = ModulePaths(folder, count);
        // One round of each first, so that the files are in the cache for all.
        Baseline(paths);
        HoldAll(paths);
        Catalogue(folder, images, application, screen, count);
        std::vector<double> baseline, held, catalogue;
        for (int round = 0; round < Rounds; ++round) {
            baseline.push_back(Time([&] { Baseline(paths); }));
            held.push_back(Time([&] { HoldAll(paths); }));
            catalogue.push_back(Time([&] { Catalogue(folder, images, application, screen, count); }));
            if (std::getenv("BENCH_VERBOSE") != nullptr)
                std::printf("  round %d: baseline %.1f, hold all %.1f, catalogue %.1f\n", round,
                            baseline.back(), held.back(), catalogue.back());
        }
        std::vector<Parts> parts;
        for (int round = 0; round < 3; ++round)
            parts.push_back(TimeParts(folder, paths, images, application, screen));
        const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        const auto bestPart = [&](double Parts::* field) {
            std::vector<double> values;
            for (const Parts& p : parts) values.push_back(p.*field);
            return best(values);
        };
        const double b = best(baseline), h = best(held), c = best(catalogue);
        char bText[32], hText[32], cText[32], rText[32];
        std::snprintf(bText, sizeof bText, "%.1f (%.1f)", b, Median(baseline));
        std::snprintf(hText, sizeof hText, "%.1f (%.1f)", h, Median(held));
        std::snprintf(cText, sizeof cText, "%.1f (%.1f)", c, Median(catalogue));
        std::snprintf(rText, sizeof rText, "%.2f (%.2f)", c / b, Median(catalogue) / Median(baseline));
        std::printf("%5d %16s %16s %13s %16s %9.1f %9.1f | %7.1f %9.1f %7.1f %9.1f %9.1f %7.1f\n", count,
                    bText, cText, rText, hText, c - h, (c - h) * 1000.0 / count,
                    bestPart(&Parts::listing), bestPart(&Parts::loadBind), bestPart(&Parts::icons),
                    bestPart(&Parts::iconLoad), bestPart(&Parts::imageAdd), bestPart(&Parts::clear));
        std::fflush(stdout);
        RemoveFolder(folder);
    }
    return 0;
}
