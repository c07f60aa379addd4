#include "catalogue/peimage.h"

#include "base/handles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace peimage {

namespace {

// Limits beyond which a file is taken for damaged rather than read on.
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint64_t kMaxImports = 4096;
constexpr std::size_t kMaxNameLength = 4096;

// A file read for its headers. What is asked for is copied out of a few windows of the file,
// read when the bytes are in none of them yet: the first read takes the start of the file, which
// holds the headers and often all a small module's tables; later ones a block each, so that a
// search that jumps through a large table reads only the blocks it lands in. No mapping, which
// under Wine costs twice the time of reading what the check needs.
class TFileReader {
public:
    explicit TFileReader(const std::string& path) {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        file_.Reset(file);
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file_.Get(), &size) && size.QuadPart > 0)
            size_ = static_cast<std::uint64_t>(size.QuadPart);
    }

    bool Opened() const { return static_cast<bool>(file_); }
    // True when size bytes at offset all lie in the file.
    bool Contains(std::uint64_t offset, std::uint64_t size) const {
        return offset <= size_ && size <= size_ - offset;
    }
    // size bytes at offset into to; false when they do not lie in the file or cannot be read.
    bool ReadBytes(std::uint64_t offset, std::size_t size, void* to) const {
        return Fetch(offset, size, to);
    }
    // The value at offset, or nothing when it does not lie in the file or cannot be read.
    template <typename T>
    std::optional<T> Read(std::uint64_t offset) const {
        T value;
        if (!Fetch(offset, sizeof value, &value)) return std::nullopt;
        return value;  // copied: the file need not align anything
    }

private:
    static constexpr std::uint64_t kFirst = 64 * 1024;
    static constexpr std::uint64_t kBlock = 4096;
    // The headers, the pointer table and the names a search compares: each keeps its own.
    static constexpr std::size_t kWindows = 3;

    struct TWindow {
        std::uint64_t start = 0;
        std::vector<unsigned char> bytes;
        std::uint64_t used = 0;  // when it last gave bytes, to find the one to reuse
    };

    bool Fetch(std::uint64_t offset, std::size_t size, void* to) const {
        if (!Contains(offset, size)) return false;
        TWindow* window = Holding(offset, size);
        if (window == nullptr) window = Load(offset, size);
        if (window == nullptr) return false;
        window->used = ++clock_;
        std::memcpy(to, window->bytes.data() + (offset - window->start), size);
        return true;
    }
    TWindow* Holding(std::uint64_t offset, std::size_t size) const {
        for (TWindow& w : windows_) {
            if (!w.bytes.empty() && offset >= w.start && offset + size <= w.start + w.bytes.size())
                return &w;
        }
        return nullptr;
    }
    // Reads the blocks that hold size bytes at offset (which lie in the file) into the window
    // used longest ago.
    TWindow* Load(std::uint64_t offset, std::size_t size) const {
        TWindow& w = *std::min_element(windows_.begin(), windows_.end(),
                                       [](const TWindow& a, const TWindow& b) { return a.used < b.used; });
        const std::uint64_t start = offset - offset % kBlock;
        const std::uint64_t least = clock_ == 0 ? kFirst : kBlock;
        const std::uint64_t length =
            std::min(std::max<std::uint64_t>(offset + size - start, least), size_ - start);
        w.bytes.resize(static_cast<std::size_t>(length));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(start);
        at.OffsetHigh = static_cast<DWORD>(start >> 32);
        DWORD got = 0;
        if (!ReadFile(file_.Get(), w.bytes.data(), static_cast<DWORD>(length), &got, &at) || got != length) {
            w.bytes.clear();
            return nullptr;
        }
        w.start = start;
        return &w;
    }

    TKernelHandle file_;
    std::uint64_t size_ = 0;
    mutable std::array<TWindow, kWindows> windows_;
    mutable std::uint64_t clock_ = 0;
};

// The headers of a PE image, read with every bound checked.
class TImage {
public:
    explicit TImage(const TFileReader& file) : file_(file) { sound_ = ReadHeaders(); }

    // True when the headers, the optional header and the section table lie in the file.
    bool Sound() const { return sound_; }
    WORD Machine() const { return header_.Machine; }
    bool IsLibrary() const { return (header_.Characteristics & IMAGE_FILE_DLL) != 0; }
    // The optional header is of the kind the machine needs (PE32 or PE32+).
    bool OptionalHeaderFits() const {
        return magic_ == (Machine() == IMAGE_FILE_MACHINE_AMD64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                                                 : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    }

    // The data directory entry, or {0, 0} when the image has none of that index.
    IMAGE_DATA_DIRECTORY Directory(unsigned index) const {
        if (index >= directoryCount_) return {};
        return file_.Read<IMAGE_DATA_DIRECTORY>(directories_ + index * sizeof(IMAGE_DATA_DIRECTORY))
            .value_or(IMAGE_DATA_DIRECTORY{});
    }

    // The file offset of size bytes at the relative virtual address rva, when they all lie in
    // the file's data of one section (or in the headers).
    std::optional<std::uint64_t> Offset(std::uint64_t rva, std::uint64_t size) const {
        if (rva + size <= sizeOfHeaders_ && file_.Contains(rva, size)) return rva;
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            const std::uint64_t start = section.VirtualAddress;
            const std::uint64_t raw = section.SizeOfRawData;
            if (rva < start || rva - start >= raw) continue;
            if (rva - start + size > raw) return std::nullopt;  // runs past the section's data
            const std::uint64_t offset = section.PointerToRawData + (rva - start);
            if (!file_.Contains(offset, size)) return std::nullopt;
            return offset;
        }
        return std::nullopt;
    }

    // The zero-terminated name at rva, when it ends within the file and within a sane length.
    std::optional<std::string> Name(std::uint64_t rva) const {
        const auto offset = Offset(rva, 1);
        if (!offset) return std::nullopt;
        std::string name;
        for (std::uint64_t at = *offset;; ++at) {
            const auto c = file_.Read<unsigned char>(at);
            if (!c || name.size() > kMaxNameLength) return std::nullopt;
            if (*c == '\0') return name;
            name.push_back(static_cast<char>(*c));
        }
    }

private:
    bool ReadHeaders() {
        const auto dos = file_.Read<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return false;
        const std::uint64_t nt = static_cast<std::uint64_t>(dos->e_lfanew);
        const auto signature = file_.Read<DWORD>(nt);
        if (!signature || *signature != IMAGE_NT_SIGNATURE) return false;
        const auto header = file_.Read<IMAGE_FILE_HEADER>(nt + sizeof(DWORD));
        if (!header) return false;
        header_ = *header;
        const std::uint64_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        if (!file_.Contains(optional, header_.SizeOfOptionalHeader)) return false;
        const auto magic = file_.Read<WORD>(optional);
        if (!magic || header_.SizeOfOptionalHeader < sizeof(WORD)) return false;
        magic_ = *magic;
        // Where the count of data directories and the directories lie in either kind.
        std::uint64_t countAt = 0;
        std::uint64_t headersSizeAt = 0;
        if (magic_ == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            countAt = offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
            headersSizeAt = offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders);
        } else if (magic_ == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            countAt = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
            headersSizeAt = offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders);
        } else {
            return false;
        }
        if (countAt + sizeof(DWORD) > header_.SizeOfOptionalHeader) return false;
        const auto count = file_.Read<DWORD>(optional + countAt);
        const auto headersSize = file_.Read<DWORD>(optional + headersSizeAt);
        if (!count || !headersSize) return false;
        const std::uint64_t room =
            (header_.SizeOfOptionalHeader - countAt - sizeof(DWORD)) / sizeof(IMAGE_DATA_DIRECTORY);
        directoryCount_ = static_cast<unsigned>(*count < room ? *count : room);
        directories_ = optional + countAt + sizeof(DWORD);
        sizeOfHeaders_ = *headersSize;

        // The section table, read once: every address the check follows is looked up in it.
        const std::uint32_t sectionCount = header_.NumberOfSections;
        const std::uint64_t table = optional + header_.SizeOfOptionalHeader;
        if (sectionCount > kMaxSections ||
            !file_.Contains(table, std::uint64_t{sectionCount} * sizeof(IMAGE_SECTION_HEADER)))
            return false;
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const auto section = file_.Read<IMAGE_SECTION_HEADER>(table + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section) return false;
            sections_.push_back(*section);
        }
        return true;
    }

    const TFileReader& file_;
    bool sound_ = false;
    IMAGE_FILE_HEADER header_{};
    WORD magic_ = 0;
    unsigned directoryCount_ = 0;
    std::uint64_t directories_ = 0;
    std::uint64_t sizeOfHeaders_ = 0;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// What the export table says about name, looked up as the loader looks it up: by halves over
// the table of name addresses, which the linker sorts. The tables must lie in the file whole (a
// count larger than the file can hold is damage), but only the entries the search lands on are
// read, so a table of a million names costs about twenty of them. The halves are taken as the
// loader takes them, so that a table that is not sorted gets the loader's answer too.
TVerdict LookForExport(const TFileReader& file, const TImage& image, const char* name) {
    const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return TVerdict::MissingExport;
    const auto at = image.Offset(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY));
    if (!at) return TVerdict::NotALibrary;
    const auto exports = file.Read<IMAGE_EXPORT_DIRECTORY>(*at);
    if (!exports) return TVerdict::NotALibrary;
    const std::uint64_t count = exports->NumberOfNames;
    if (count == 0) return TVerdict::MissingExport;
    const std::uint64_t functionCount = exports->NumberOfFunctions;
    const auto names = image.Offset(exports->AddressOfNames, count * sizeof(DWORD));
    const auto ordinals = image.Offset(exports->AddressOfNameOrdinals, count * sizeof(WORD));
    const auto functions = image.Offset(exports->AddressOfFunctions, functionCount * sizeof(DWORD));
    if (!names || !ordinals || !functions) return TVerdict::NotALibrary;
    std::int64_t low = 0;
    std::int64_t high = static_cast<std::int64_t>(count) - 1;
    while (low <= high) {
        const std::int64_t middle = (low + high) / 2;
        const auto rva = file.Read<DWORD>(*names + static_cast<std::uint64_t>(middle) * sizeof(DWORD));
        const auto text = rva ? image.Name(*rva) : std::nullopt;
        if (!text) return TVerdict::NotALibrary;
        const int order = std::strcmp(text->c_str(), name);  // bytes unsigned, as the loader's
        if (order == 0) {
            // The name must lead to a function of the table.
            const auto ordinal = file.Read<WORD>(*ordinals + static_cast<std::uint64_t>(middle) * sizeof(WORD));
            return ordinal && *ordinal < functionCount ? TVerdict::Library : TVerdict::NotALibrary;
        }
        if (order > 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return TVerdict::MissingExport;
}

// The resource directory of an image: its tables are followed entry by entry, each offset
// checked against the directory's own extent (the offsets in it count from its start; only the
// data entries give addresses of the image).
class TResources {
public:
    TResources(const TFileReader& file, const TImage& image) : file_(file), image_(image) {
        const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
        if (dir.VirtualAddress == 0 || dir.Size == 0) return;
        if (const auto at = image.Offset(dir.VirtualAddress, dir.Size)) {
            base_ = *at;
            size_ = dir.Size;
        }
    }

    // The offset (within the directory) of the table that the entry with that id of the
    // table at table leads to; the first entry of any kind when id is 0.
    std::optional<std::uint32_t> Subtable(std::uint32_t table, std::uint32_t id) const {
        const auto entry = Entry(table, id);
        if (!entry || (entry->OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) == 0)
            return std::nullopt;
        return entry->OffsetToData & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY;
    }

    // The bytes of a resource of that type and id (0: the first of the type), in its first
    // language.
    bool Read(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>& bytes) const {
        const auto names = Subtable(0, type);
        const auto languages = names ? Subtable(*names, id) : std::nullopt;
        const auto entry = languages ? Entry(*languages, 0) : std::nullopt;
        if (!entry || (entry->OffsetToData & IMAGE_RESOURCE_DATA_IS_DIRECTORY) != 0) return false;
        const auto data = At<IMAGE_RESOURCE_DATA_ENTRY>(entry->OffsetToData);
        if (!data || data->Size == 0 || data->Size > kMaxResource) return false;
        const auto offset = image_.Offset(data->OffsetToData, data->Size);
        if (!offset) return false;
        bytes.resize(data->Size);
        return file_.ReadBytes(*offset, bytes.size(), bytes.data());
    }

private:
    static constexpr std::uint32_t kMaxResource = 1024 * 1024;
    static constexpr std::uint32_t kMaxEntries = 4096;

    template <typename T>
    std::optional<T> At(std::uint64_t offset) const {
        if (size_ < sizeof(T) || offset > size_ - sizeof(T)) return std::nullopt;
        return file_.Read<T>(base_ + offset);
    }

    // The entry with that id among the id entries of the table (which follow its named ones);
    // the table's first entry when id is 0.
    std::optional<IMAGE_RESOURCE_DIRECTORY_ENTRY> Entry(std::uint32_t table,
                                                        std::uint32_t id) const {
        const auto directory = At<IMAGE_RESOURCE_DIRECTORY>(table);
        if (!directory) return std::nullopt;
        const std::uint32_t named = directory->NumberOfNamedEntries;
        const std::uint32_t count = named + directory->NumberOfIdEntries;
        if (count > kMaxEntries) return std::nullopt;
        const std::uint64_t first = std::uint64_t{table} + sizeof(IMAGE_RESOURCE_DIRECTORY);
        for (std::uint32_t i = id == 0 ? 0 : named; i < count; ++i) {
            const auto entry =
                At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(first + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
            if (!entry) return std::nullopt;
            if (id == 0 || entry->Name == id) return entry;
        }
        return std::nullopt;
    }

    const TFileReader& file_;
    const TImage& image_;
    std::uint64_t base_ = 0;
    std::uint32_t size_ = 0;
};

// The processor of the libraries this process can load.
constexpr WORD HostMachine() {
#if defined(_WIN64)
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

}  // namespace

TVerdict CheckLibrary(const std::string& path, const char* exportName) {
    const TFileReader file(path);
    if (!file.Opened()) return TVerdict::Unreadable;
    const TImage image(file);
    if (!image.Sound()) return TVerdict::NotALibrary;
    if (image.Machine() != HostMachine()) return TVerdict::OtherProcessor;
    if (!image.IsLibrary() || !image.OptionalHeaderFits()) return TVerdict::NotALibrary;
    return LookForExport(file, image, exportName);
}

std::vector<std::string> ImportedLibraries(const std::string& path) {
    std::vector<std::string> names;
    const TFileReader file(path);
    const TImage image(file);
    if (!image.Sound()) return names;
    const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir.VirtualAddress == 0) return names;
    for (std::uint64_t i = 0; i < kMaxImports; ++i) {
        const auto at = image.Offset(dir.VirtualAddress + i * sizeof(IMAGE_IMPORT_DESCRIPTOR),
                                     sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!at) break;
        const auto entry = file.Read<IMAGE_IMPORT_DESCRIPTOR>(*at);
        if (!entry) break;
        if (entry->Name == 0 && entry->FirstThunk == 0) break;  // the closing empty entry
        if (const auto name = image.Name(entry->Name)) names.push_back(*name);
    }
    return names;
}

WORD Machine(const std::string& path) {
    const TFileReader file(path);
    if (!file.Opened()) return 0;
    const TImage image(file);
    return image.Sound() ? image.Machine() : 0;
}

std::vector<std::string> ExportedNames(const std::string& path, std::size_t max) {
    std::vector<std::string> names;
    const TFileReader file(path);
    if (!file.Opened()) return names;
    const TImage image(file);
    if (!image.Sound()) return names;
    const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return names;
    const auto at = image.Offset(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY));
    const auto exports = at ? file.Read<IMAGE_EXPORT_DIRECTORY>(*at) : std::nullopt;
    if (!exports) return names;
    const std::uint64_t count = exports->NumberOfNames < max ? exports->NumberOfNames : max;
    const auto table = image.Offset(exports->AddressOfNames, count * sizeof(DWORD));
    if (!table) return names;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto rva = file.Read<DWORD>(*table + i * sizeof(DWORD));
        const auto name = rva ? image.Name(*rva) : std::nullopt;
        if (!name) break;
        names.push_back(*name);
    }
    return names;
}

bool ReadFirstIcon(const std::string& path,
                   const std::function<int(const std::vector<std::uint8_t>&)>& choose,
                   std::vector<std::uint8_t>& image) {
    const TFileReader file(path);
    if (!file.Opened()) return false;
    const TImage headers(file);
    if (!headers.Sound()) return false;
    const TResources resources(file, headers);
    std::vector<std::uint8_t> group;
    if (!resources.Read(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(RT_GROUP_ICON)), 0,
                        group))
        return false;
    const int id = choose(group);
    return id > 0 &&
           resources.Read(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(RT_ICON)),
                          static_cast<std::uint32_t>(id), image);
}

}  // namespace peimage
