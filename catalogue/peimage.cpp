#include "catalogue/peimage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace peimage {

namespace {

// Limits beyond which a file is taken for damaged rather than read on.
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint64_t kMaxImports = 4096;
constexpr std::size_t kMaxNameLength = 4096;

// A file read for its headers. What is asked for is copied out of a window of the file, read
// when the bytes are not in it yet: a few reads per module, and no mapping, which under Wine
// cost twice the time of reading what the check needs. Owns the file; not copyable.
class TFileReader {
public:
    explicit TFileReader(const std::string& path) {
        file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        opened_ = true;
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file_, &size) && size.QuadPart > 0)
            size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    ~TFileReader() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    bool Opened() const { return opened_; }
    // True when size bytes at offset all lie in the file.
    bool Contains(std::uint64_t offset, std::uint64_t size) const {
        return offset <= size_ && size <= size_ - offset;
    }
    // The value at offset, or nothing when it does not lie in the file or cannot be read.
    template <typename T>
    std::optional<T> Read(std::uint64_t offset) const {
        T value;
        if (!Fetch(offset, sizeof value, &value)) return std::nullopt;
        return value;  // copied: the file need not align anything
    }

private:
    static constexpr std::uint64_t kBlock = 4096;
    static constexpr std::uint64_t kWindow = 64 * 1024;

    bool Fetch(std::uint64_t offset, std::size_t size, void* to) const {
        if (!Contains(offset, size)) return false;
        if (offset < windowStart_ || offset + size > windowStart_ + window_.size()) {
            if (!Load(offset, size)) return false;
        }
        std::memcpy(to, window_.data() + (offset - windowStart_), size);
        return true;
    }
    // Reads the window that holds size bytes at offset (which lie in the file).
    bool Load(std::uint64_t offset, std::size_t size) const {
        const std::uint64_t start = offset - offset % kBlock;
        const std::uint64_t length =
            std::min(std::max<std::uint64_t>(offset + size - start, kWindow), size_ - start);
        window_.resize(static_cast<std::size_t>(length));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(start);
        at.OffsetHigh = static_cast<DWORD>(start >> 32);
        DWORD got = 0;
        if (!ReadFile(file_, window_.data(), static_cast<DWORD>(length), &got, &at) ||
            got != length) {
            window_.clear();
            windowStart_ = 0;
            return false;
        }
        windowStart_ = start;
        return true;
    }

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
    bool opened_ = false;
    mutable std::vector<unsigned char> window_;
    mutable std::uint64_t windowStart_ = 0;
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
        for (std::uint32_t i = 0; i < sectionCount_; ++i) {
            const auto section = file_.Read<IMAGE_SECTION_HEADER>(sections_ + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section) return std::nullopt;
            const std::uint64_t start = section->VirtualAddress;
            const std::uint64_t raw = section->SizeOfRawData;
            if (rva < start || rva - start >= raw) continue;
            if (rva - start + size > raw) return std::nullopt;  // runs past the section's data
            const std::uint64_t offset = section->PointerToRawData + (rva - start);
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

        sectionCount_ = header_.NumberOfSections;
        sections_ = optional + header_.SizeOfOptionalHeader;
        return sectionCount_ <= kMaxSections &&
               file_.Contains(sections_, std::uint64_t{sectionCount_} * sizeof(IMAGE_SECTION_HEADER));
    }

    const TFileReader& file_;
    bool sound_ = false;
    IMAGE_FILE_HEADER header_{};
    WORD magic_ = 0;
    unsigned directoryCount_ = 0;
    std::uint64_t directories_ = 0;
    std::uint64_t sizeOfHeaders_ = 0;
    std::uint32_t sectionCount_ = 0;
    std::uint64_t sections_ = 0;
};

// What the export table says about name.
TVerdict LookForExport(const TFileReader& file, const TImage& image, const char* name) {
    const IMAGE_DATA_DIRECTORY dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (dir.VirtualAddress == 0) return TVerdict::MissingExport;
    const auto at = image.Offset(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY));
    if (!at) return TVerdict::NotALibrary;
    const auto exports = file.Read<IMAGE_EXPORT_DIRECTORY>(*at);
    if (!exports) return TVerdict::NotALibrary;
    const std::uint64_t count = exports->NumberOfNames;
    if (count == 0) return TVerdict::MissingExport;
    // The whole table of name addresses must lie in the file: a huge count is damage.
    const auto names = image.Offset(exports->AddressOfNames, count * sizeof(DWORD));
    if (!names) return TVerdict::NotALibrary;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto rva = file.Read<DWORD>(*names + i * sizeof(DWORD));
        const auto text = rva ? image.Name(*rva) : std::nullopt;
        if (!text) return TVerdict::NotALibrary;
        if (*text == name) return TVerdict::Library;
    }
    return TVerdict::MissingExport;
}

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

}  // namespace peimage
