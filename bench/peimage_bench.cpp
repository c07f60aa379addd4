// Cost of the header check of one module file (peimage::CheckLibrary, what the scan asks of
// every file before it loads one) against the size of the file's export table: libraries made
// here with N exported names, none of them "GetCvpPluginType" (the check's longest answer), and
// the same with that name among them. Prints, per N, the median time of one check in ms over
// repeated checks of the same file (at least half a second's worth, one check when a single one
// takes longer), and its ratio to the first N's.
//
//   bench_peimage.exe [N...]     (default: 10 10000 1000000)
#include "catalogue/peimage.h"
#include "tests/common/exportimage.h"
#include "base/handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

std::string WriteImage(const std::string& path, const std::vector<std::string>& names) {
    const std::string bytes = testenv::MakeExportImage(names).bytes;
    const HANDLE opened = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const TKernelHandle file(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

// The median ms of one check of path, which must give expected.
double TimeCheck(const std::string& path, peimage::TVerdict expected) {
    std::vector<double> times;
    const double begin = Now();
    do {
        const double start = Now();
        const peimage::TVerdict verdict = peimage::CheckLibrary(path, "GetCvpPluginType");
        times.push_back((Now() - start) * 1000.0);
        if (verdict != expected) {
            std::fprintf(stderr, "%s: answer %d, expected %d\n", path.c_str(), static_cast<int>(verdict),
                         static_cast<int>(expected));
            std::exit(3);
        }
    } while ((Now() - begin < 0.5 || times.size() < 3) && times.back() < 0.5 * 1000.0 && times.size() < 10000);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10, 10000, 1000000};

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "cvbench-pe-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);

    std::printf("ms per check (median), and the ratio to N = %u\n", static_cast<unsigned>(counts.front()));
    std::printf("%9s %12s %12s %9s %9s %10s\n", "N", "file MB", "without", "ratio", "with", "ratio");
    double firstWithout = 0, firstWith = 0;
    for (const std::size_t count : counts) {
        const std::string without = WriteImage(folder + "\\ohne.cvp", testenv::SortedNames(count, count / 2, false));
        const std::string with = WriteImage(folder + "\\mit.cvp", testenv::SortedNames(count, count / 3, true));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExA(without.c_str(), GetFileExInfoStandard, &data);
        const double megabytes = data.nFileSizeLow / (1024.0 * 1024.0);
        const double w = TimeCheck(without, peimage::TVerdict::MissingExport);
        const double m = TimeCheck(with, peimage::TVerdict::Library);
        if (firstWithout == 0) firstWithout = w, firstWith = m;
        std::printf("%9u %12.1f %12.4f %9.1f %9.4f %10.1f\n", static_cast<unsigned>(count), megabytes, w, w / firstWithout, m,
                    m / firstWith);
        std::fflush(stdout);
        DeleteFileA(without.c_str());
        DeleteFileA(with.c_str());
    }
    RemoveDirectoryA(folder.c_str());
    return 0;
}
