#include "tests/common/exportimage.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace testenv {

namespace {

#if defined(_WIN64)
using TOptionalHeader = IMAGE_OPTIONAL_HEADER64;
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
constexpr ULONGLONG kBase = 0x6E0000000ULL;
constexpr WORD kKind = IMAGE_FILE_LARGE_ADDRESS_AWARE;
#else
using TOptionalHeader = IMAGE_OPTIONAL_HEADER32;
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
constexpr DWORD kBase = 0x6E000000;
constexpr WORD kKind = IMAGE_FILE_32BIT_MACHINE;
#endif

constexpr DWORD kFileAlignment = 0x200;
constexpr DWORD kSectionAlignment = 0x1000;
constexpr DWORD kHeadersSize = 0x400;
constexpr DWORD kSectionRva = 0x1000;
constexpr std::size_t kNtHeaders = 0x80;

std::size_t Align(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

template <typename T>
void Put(std::string& bytes, std::size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

TExportImage MakeExportImage(const std::vector<std::string>& names) {
    // The section: the function (a "ret"), the export directory, the table of the one function,
    // the ordinals, the name addresses, the module's name, the names.
    const std::size_t count = names.size();
    const std::size_t directory = 0x10;
    const std::size_t functions = directory + sizeof(IMAGE_EXPORT_DIRECTORY);
    const std::size_t ordinals = functions + sizeof(DWORD);
    const std::size_t nameTable = Align(ordinals + count * sizeof(WORD), 4);
    const std::size_t moduleName = nameTable + count * sizeof(DWORD);
    const char module[] = "erzeugt.dll";
    std::size_t end = moduleName + sizeof module;
    for (const std::string& name : names) end += name.size() + 1;
    const std::size_t raw = Align(end, kFileAlignment);

    TExportImage image;
    std::string& b = image.bytes;
    b.assign(kHeadersSize + raw, '\0');

    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = kNtHeaders;
    Put(b, 0, dos);
    Put<DWORD>(b, kNtHeaders, IMAGE_NT_SIGNATURE);
    IMAGE_FILE_HEADER file{};
    file.Machine = kMachine;
    file.NumberOfSections = 1;
    file.SizeOfOptionalHeader = sizeof(TOptionalHeader);
    file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL | kKind;
    Put(b, kNtHeaders + sizeof(DWORD), file);
    TOptionalHeader optional{};
    optional.Magic = kMagic;
    optional.BaseOfCode = kSectionRva;
    optional.ImageBase = kBase;
    optional.SectionAlignment = kSectionAlignment;
    optional.FileAlignment = kFileAlignment;
    optional.MajorOperatingSystemVersion = 5;
    optional.MajorSubsystemVersion = 5;
    optional.SizeOfImage = static_cast<DWORD>(kSectionRva + Align(end, kSectionAlignment));
    optional.SizeOfHeaders = kHeadersSize;
    optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    optional.SizeOfStackReserve = 0x100000;
    optional.SizeOfStackCommit = 0x1000;
    optional.SizeOfHeapReserve = 0x100000;
    optional.SizeOfHeapCommit = 0x1000;
    optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {
        static_cast<DWORD>(kSectionRva + directory), static_cast<DWORD>(end - directory)};
    const std::size_t optionalAt = kNtHeaders + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    Put(b, optionalAt, optional);
    IMAGE_SECTION_HEADER section{};
    std::memcpy(section.Name, ".edata", 6);
    section.Misc.VirtualSize = static_cast<DWORD>(end);
    section.VirtualAddress = kSectionRva;
    section.SizeOfRawData = static_cast<DWORD>(raw);
    section.PointerToRawData = kHeadersSize;
    section.Characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    Put(b, optionalAt + sizeof(TOptionalHeader), section);

    const auto rva = [](std::size_t at) { return static_cast<DWORD>(kSectionRva + at); };
    const std::size_t s = kHeadersSize;  // where the section's data begins in the file
    b[s] = '\xC3';
    IMAGE_EXPORT_DIRECTORY exports{};
    exports.Name = rva(moduleName);
    exports.Base = 1;
    exports.NumberOfFunctions = 1;
    exports.NumberOfNames = static_cast<DWORD>(count);
    exports.AddressOfFunctions = rva(functions);
    exports.AddressOfNames = rva(nameTable);
    exports.AddressOfNameOrdinals = rva(ordinals);
    Put(b, s + directory, exports);
    Put<DWORD>(b, s + functions, kSectionRva);  // the "ret", outside the directory: no forwarder
    std::memcpy(b.data() + s + moduleName, module, sizeof module);
    std::size_t at = moduleName + sizeof module;
    for (std::size_t i = 0; i < count; ++i) {
        Put<DWORD>(b, s + nameTable + i * sizeof(DWORD), rva(at));
        std::memcpy(b.data() + s + at, names[i].c_str(), names[i].size() + 1);
        at += names[i].size() + 1;
    }
    image.exportDirectory = s + directory;
    image.nameTable = s + nameTable;
    image.sectionEnd = b.size();
    return image;
}

std::vector<std::string> SortedNames(std::size_t count, std::size_t position, bool withType) {
    std::vector<std::string> names;
    names.reserve(count);
    char text[32];
    for (std::size_t i = 0; i < count; ++i) {
        if (i == position) {
            names.push_back(withType ? "GetCvpPluginType" : "GetCvpPluginTypeEx");
            continue;
        }
        std::snprintf(text, sizeof text, "%s%08u", i < position ? "Fa" : "Ha", static_cast<unsigned>(i));
        names.push_back(text);
    }
    return names;
}

}  // namespace testenv
