// The check of a module file's headers before it is loaded: a table of damaged and foreign
// files made from a sound fixture, each answered without a crash and without reading beyond
// the file; a table of libraries made here with up to a million exported names, each answered
// as the loader answers it; and the import names that tell which library a module misses.
#include "catalogue/peimage.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/common/exportimage.h"
#include "tests/common/testenv.h"
#include "base/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using peimage::TVerdict;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T Get(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void Put(std::string& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the parts of a sound image lie, read from the fixture the table starts from.
struct TLayout {
    std::size_t nt = 0;           // "PE\0\0"
    std::size_t fileHeader = 0;   // IMAGE_FILE_HEADER
    std::size_t optional = 0;     // the optional header
    std::size_t directories = 0;  // the data directories
    std::size_t sections = 0;     // the section table
    std::size_t exports = 0;      // file offset of the export directory
};

TLayout Layout(const std::string& bytes) {
    TLayout l;
    l.nt = static_cast<std::size_t>(Get<LONG>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew)));
    l.fileHeader = l.nt + sizeof(DWORD);
    l.optional = l.fileHeader + sizeof(IMAGE_FILE_HEADER);
    const auto header = Get<IMAGE_FILE_HEADER>(bytes, l.fileHeader);
#if defined(_WIN64)
    l.directories = l.optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
#else
    l.directories = l.optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
#endif
    l.sections = l.optional + header.SizeOfOptionalHeader;
    const auto exportDir = Get<IMAGE_DATA_DIRECTORY>(bytes, l.directories);
    for (unsigned i = 0; i < header.NumberOfSections; ++i) {
        const auto s = Get<IMAGE_SECTION_HEADER>(bytes, l.sections + i * sizeof(IMAGE_SECTION_HEADER));
        if (exportDir.VirtualAddress >= s.VirtualAddress &&
            exportDir.VirtualAddress < s.VirtualAddress + s.SizeOfRawData)
            l.exports = s.PointerToRawData + (exportDir.VirtualAddress - s.VirtualAddress);
    }
    return l;
}

struct TBadImage {
    const char* name;
    TVerdict verdict;
    // Changes the bytes of the sound fixture "full.cvp".
    std::function<void(std::string&, const TLayout&)> damage;
};

void PrintTo(const TBadImage& c, std::ostream* os) { *os << c.name; }

const DWORD kFar = 0x7FFFFFF0;  // an address far beyond any fixture's end

const TBadImage BadImages[] = {
    {"SoundFixture", TVerdict::Library, [](std::string&, const TLayout&) {}},
    {"EmptyFile", TVerdict::NotALibrary, [](std::string& b, const TLayout&) { b.clear(); }},
    {"Text", TVerdict::NotALibrary, [](std::string& b, const TLayout&) { b = "kein Modul\r\n"; }},
    {"OnlyMZ", TVerdict::NotALibrary, [](std::string& b, const TLayout&) { b.resize(2); }},
    {"DosHeaderOnly", TVerdict::NotALibrary,
     [](std::string& b, const TLayout&) { b.resize(sizeof(IMAGE_DOS_HEADER)); }},
    {"NtOffsetBeyondTheEnd", TVerdict::NotALibrary,
     [](std::string& b, const TLayout&) { Put<LONG>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x7FFFFFF0); }},
    {"NegativeNtOffset", TVerdict::NotALibrary,
     [](std::string& b, const TLayout&) { Put<LONG>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), -64); }},
    {"NoPeSignature", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { Put<DWORD>(b, l.nt, 0x00004550 ^ 0xFF); }},
    {"CutInTheFileHeader", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { b.resize(l.fileHeader + 6); }},
    {"CutInTheOptionalHeader", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { b.resize(l.optional + 40); }},
    {"CutInTheSectionTable", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { b.resize(l.sections + 20); }},
    {"OtherMachine", TVerdict::OtherProcessor,
     [](std::string& b, const TLayout& l) {
         Put<WORD>(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, Machine), 0xAA64);  // ARM64
     }},
    {"NotADll", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         const std::size_t at = l.fileHeader + offsetof(IMAGE_FILE_HEADER, Characteristics);
         Put<WORD>(b, at, static_cast<WORD>(Get<WORD>(b, at) & ~IMAGE_FILE_DLL));
     }},
    {"OptionalHeaderOfTheOtherKind", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         Put<WORD>(b, l.optional, Get<WORD>(b, l.optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                      ? IMAGE_NT_OPTIONAL_HDR32_MAGIC
                                      : IMAGE_NT_OPTIONAL_HDR64_MAGIC);
     }},
    {"UnknownOptionalHeader", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { Put<WORD>(b, l.optional, 0x1234); }},
    {"HugeOptionalHeaderSize", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         Put<WORD>(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 0xFFFF);
     }},
    {"HugeSectionCount", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         Put<WORD>(b, l.fileHeader + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 0xFFFF);
     }},
    {"HugeDirectoryCountIsCappedByTheHeader", TVerdict::Library,
     [](std::string& b, const TLayout& l) {
         Put<DWORD>(b, l.directories - sizeof(DWORD), 0xFFFFFFFF);
     }},
    {"NoDirectories", TVerdict::MissingExport,
     [](std::string& b, const TLayout& l) { Put<DWORD>(b, l.directories - sizeof(DWORD), 0); }},
    {"NoExportTable", TVerdict::MissingExport,
     [](std::string& b, const TLayout& l) { Put<IMAGE_DATA_DIRECTORY>(b, l.directories, {}); }},
    {"ExportTableOutsideTheFile", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { Put<DWORD>(b, l.directories, kFar); }},
    {"ExportTableCutOff", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) { b.resize(l.exports + 10); }},
    {"HugeNameCount", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         Put<DWORD>(b, l.exports + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0x7FFFFFFF);
     }},
    {"NameTableOutsideTheFile", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         Put<DWORD>(b, l.exports + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), kFar);
     }},
    {"NameOutsideTheFile", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         const auto dir = Get<IMAGE_EXPORT_DIRECTORY>(b, l.exports);
         // The name table lies in the same section as the directory.
         const std::size_t names = l.exports + (dir.AddressOfNames - Get<DWORD>(b, l.directories));
         Put<DWORD>(b, names, kFar);
     }},
    {"NoNames", TVerdict::MissingExport,
     [](std::string& b, const TLayout& l) {
         Put<DWORD>(b, l.exports + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0);
     }},
    {"NameWithoutItsEnd", TVerdict::NotALibrary,
     [](std::string& b, const TLayout& l) {
         // Every byte from the export directory to the end of the file is not zero.
         for (std::size_t i = l.exports + sizeof(IMAGE_EXPORT_DIRECTORY); i < b.size(); ++i)
             if (b[i] == '\0') b[i] = 'x';
     }},
};

class BadImage : public ::testing::TestWithParam<TBadImage> {};

TEST_P(BadImage, IsAnsweredWithoutLoadingOrCrashing) {
    std::string bytes = ReadBytes(catalogueenv::Fixture("full.cvp"));
    ASSERT_GT(bytes.size(), 1024u);
    const TLayout layout = Layout(bytes);
    ASSERT_NE(layout.exports, 0u) << "the fixture has no export table";
    GetParam().damage(bytes, layout);
    testenv::TempDir dir("pe");
    const std::string file = dir.file("modul.cvp");
    testenv::WriteFile(file, bytes);
    EXPECT_EQ(peimage::CheckLibrary(file, "GetCvpPluginType"), GetParam().verdict);
    EXPECT_FALSE(catalogueenv::IsLoaded(file));
    // Reading the imports of the same file does not crash either.
    (void)peimage::ImportedLibraries(file);
}

INSTANTIATE_TEST_SUITE_P(Table, BadImage, ::testing::ValuesIn(BadImages),
                         [](const auto& info) { return std::string(info.param.name); });

// A library made here: count names, sorted, with "GetCvpPluginType" (or, without it, a name that
// only begins like it) at position of the sorted names; Reversed lays the table out backwards,
// which the loader's search by halves does not expect.
enum class TOrder { Sorted, Reversed };

struct TMadeImage {
    const char* name;
    std::size_t count;
    std::size_t position;
    bool withType;
    TOrder order;
    TVerdict verdict;
    // Damage done to the image; none: a sound image, which the loader is asked about too.
    std::function<void(testenv::TExportImage&)> damage;
};

void PrintTo(const TMadeImage& c, std::ostream* os) { *os << c.name; }

// The export directory's fields of a made image.
template <typename T>
void PutExport(testenv::TExportImage& image, std::size_t field, T value) {
    Put<T>(image.bytes, image.exportDirectory + field, value);
}

// The name count of a table that reaches one entry past the end of the file.
DWORD CountBeyondTheFile(const testenv::TExportImage& image) {
    return static_cast<DWORD>((image.sectionEnd - image.nameTable) / sizeof(DWORD) + 1);
}

constexpr std::size_t kMillion = 1000000;

const TMadeImage MadeImages[] = {
    {"Ten_First", 10, 0, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Ten_Middle", 10, 5, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Ten_Last", 10, 9, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Ten_Without", 10, 5, false, TOrder::Sorted, TVerdict::MissingExport, nullptr},
    {"TenThousand_First", 10000, 0, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"TenThousand_Middle", 10000, 4321, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"TenThousand_Last", 10000, 9999, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"TenThousand_Without", 10000, 4321, false, TOrder::Sorted, TVerdict::MissingExport, nullptr},
    {"Million_First", kMillion, 0, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Million_Middle", kMillion, 654321, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Million_Last", kMillion, kMillion - 1, true, TOrder::Sorted, TVerdict::Library, nullptr},
    {"Million_Without", kMillion, 654321, false, TOrder::Sorted, TVerdict::MissingExport, nullptr},
    // Backwards, the name is found only where the halves happen to land: at the first probe
    // (entry 4 of 10) yes, at the last entry never, though a reading of every name would.
    {"Unsorted_AtTheFirstProbe", 10, 5, true, TOrder::Reversed, TVerdict::Library, nullptr},
    {"Unsorted_WhereTheHalvesDoNotGo", 10, 0, true, TOrder::Reversed, TVerdict::MissingExport, nullptr},
    {"Unsorted_TenThousand", 10000, 0, true, TOrder::Reversed, TVerdict::MissingExport, nullptr},
    // Counts and addresses that cannot be right for the file.
    {"Ten_NameCountBeyondTheFile", 10, 5, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         PutExport<DWORD>(i, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), CountBeyondTheFile(i));
     }},
    {"Million_NameCountBeyondTheFile", kMillion, 654321, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         PutExport<DWORD>(i, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), CountBeyondTheFile(i));
     }},
    {"Million_LargestNameCount", kMillion, 654321, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         PutExport<DWORD>(i, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0xFFFFFFFF);
     }},
    {"Ten_FunctionCountBeyondTheFile", 10, 5, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         PutExport<DWORD>(i, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), 0x40000000);
     }},
    {"Ten_NameLeadsToNoFunction", 10, 5, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         PutExport<DWORD>(i, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), 0);
     }},
    {"Million_SearchedNameOutsideTheFile", kMillion, 654321, true, TOrder::Sorted, TVerdict::NotALibrary,
     [](testenv::TExportImage& i) {
         // The entry the search looks at first.
         Put<DWORD>(i.bytes, i.nameTable + (kMillion - 1) / 2 * sizeof(DWORD), kFar);
     }},
};

class MadeImage : public ::testing::TestWithParam<TMadeImage> {};

TEST_P(MadeImage, IsAnsweredAsTheLoaderAnswersIt) {
    const TMadeImage& c = GetParam();
    std::vector<std::string> names = testenv::SortedNames(c.count, c.position, c.withType);
    if (c.order == TOrder::Reversed) std::reverse(names.begin(), names.end());
    testenv::TExportImage image = testenv::MakeExportImage(names);
    names.clear();
    if (c.damage) c.damage(image);
    testenv::TempDir dir("pemade");
    const std::string file = dir.file("modul.cvp");
    testenv::WriteFile(file, image.bytes);
    EXPECT_EQ(peimage::CheckLibrary(file, "GetCvpPluginType"), c.verdict);
    EXPECT_FALSE(catalogueenv::IsLoaded(file));
    if (c.damage) return;
    // The loader, asked about the same file, finds the name exactly when the check does.
    const TModuleHandle module(LoadLibraryExA(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    ASSERT_TRUE(module) << "the loader refuses the made image: " << GetLastError();
    EXPECT_EQ(GetProcAddress(module.Get(), "GetCvpPluginType") != nullptr, c.verdict == TVerdict::Library);
}

INSTANTIATE_TEST_SUITE_P(Table, MadeImage, ::testing::ValuesIn(MadeImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeImage, EveryCutOfASoundFileIsAnsweredAndCutsInTheHeadersAreNoLibrary) {
    const std::string bytes = ReadBytes(catalogueenv::Fixture("full.cvp"));
    const TLayout layout = Layout(bytes);
    testenv::TempDir dir("pecut");
    const std::string file = dir.file("modul.cvp");
    for (std::size_t size = 0; size < bytes.size(); size += size < 1024 ? 7 : 509) {
        testenv::WriteFile(file, bytes.substr(0, size));
        const TVerdict verdict = peimage::CheckLibrary(file, "GetCvpPluginType");
        if (size < layout.exports) {
            EXPECT_EQ(verdict, TVerdict::NotALibrary) << size;
        }
    }
}

TEST(PeImage, TellsTheExportAndTheProcessorApart) {
    EXPECT_EQ(peimage::CheckLibrary(catalogueenv::Fixture("full.cvp"), "GetCvpPluginType"),
              TVerdict::Library);
    EXPECT_EQ(peimage::CheckLibrary(catalogueenv::Fixture("full.cvp"), "getcvpplugintype"),
              TVerdict::MissingExport);
    EXPECT_EQ(peimage::CheckLibrary(catalogueenv::Fixture("notype.cvp"), "GetCvpPluginType"),
              TVerdict::MissingExport);
    EXPECT_EQ(peimage::CheckLibrary(testenv::ExeFolder() + "\\nichtda.cvp", "GetCvpPluginType"),
              TVerdict::Unreadable);
    // The test program itself is an image of this processor, but no library.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    EXPECT_EQ(peimage::CheckLibrary(self, "GetCvpPluginType"), TVerdict::NotALibrary);
    if (testenv::FileExists(catalogueenv::Fixture("otherbitness.cvp"))) {
        EXPECT_EQ(peimage::CheckLibrary(catalogueenv::Fixture("otherbitness.cvp"), "GetCvpPluginType"),
                  TVerdict::OtherProcessor);
    }
}

TEST(PeImage, ListsTheLibrariesAModuleImports) {
    const auto names = peimage::ImportedLibraries(catalogueenv::Fixture("needsdep.cvp"));
    bool found = false;
    for (const std::string& name : names) found = found || _stricmp(name.c_str(), "cvtdep.dll") == 0;
    EXPECT_TRUE(found) << "cvtdep.dll not among " << names.size() << " imports";
    EXPECT_TRUE(peimage::ImportedLibraries(testenv::ExeFolder() + "\\nichtda.cvp").empty());
}

}  // namespace

namespace {

// The first icon read from the file is the one the platform finds in the module loaded as
// data: the same group directory and the same image bytes. A module without icons, a file that
// is no module and every cut of a sound one give none or a sound one, never a crash.
TEST(PeImage, ReadsTheFirstIconFromTheFileAsThePlatformFindsIt) {
    const std::string module = catalogueenv::Fixture("full.cvp");
    std::vector<std::uint8_t> group;
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(peimage::ReadFirstIcon(
        module,
        [&](const std::vector<std::uint8_t>& g) {
            group = g;
            return LookupIconIdFromDirectoryEx(const_cast<PBYTE>(g.data()), TRUE, 16, 16,
                                               LR_DEFAULTCOLOR);
        },
        image));
    const TModuleHandle mapped(LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(mapped);
    const auto bytes = [&](HRSRC resource) {
        const auto* data = static_cast<const std::uint8_t*>(
            LockResource(LoadResource(mapped.Get(), resource)));
        return std::vector<std::uint8_t>(data, data + SizeofResource(mapped.Get(), resource));
    };
    const HRSRC expectedGroup = FindResourceA(mapped.Get(), MAKEINTRESOURCEA(1), RT_GROUP_ICON);
    ASSERT_NE(expectedGroup, nullptr);
    EXPECT_EQ(group, bytes(expectedGroup));
    const int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, 16, 16, LR_DEFAULTCOLOR);
    EXPECT_EQ(image, bytes(FindResourceA(mapped.Get(), MAKEINTRESOURCEA(id), RT_ICON)));

    const auto none = [](const std::vector<std::uint8_t>&) { return 1; };
    for (const std::string& file : {catalogueenv::Fixture("fullnoicon.cvp"),
                                    testenv::ExeFolder() + "\\nichtda.cvp"})
        EXPECT_FALSE(peimage::ReadFirstIcon(file, none, image)) << file;
    const std::string all = ReadBytes(module);
    testenv::TempDir dir("peicon");
    const std::string cut = dir.file("modul.cvp");
    for (std::size_t size = 0; size < all.size(); size += size < 1024 ? 13 : 997) {
        testenv::WriteFile(cut, all.substr(0, size));
        image.clear();
        if (peimage::ReadFirstIcon(cut, none, image)) {
            EXPECT_FALSE(image.empty()) << size;
        }
    }
}

}  // namespace
