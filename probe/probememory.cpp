#include "probe/probememory.h"

#include "base/appkey.h"
#include "base/exception.h"
#include "base/fnv.h"
#include "base/text.h"
#include "catalogue/storeprune.h"
#include "base/programfiles.h"
#include "support/cfile.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr char kSection[] = "PluginProbe";
constexpr std::uint8_t kTag[4] = {'C', 'V', 'P', 'R'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kRecordSize = 28;

// The processor type of this program, as a module's file header names it.
constexpr std::uint16_t ThisMachine() {
#if defined(_M_X64) || defined(__x86_64__)
    return IMAGE_FILE_MACHINE_AMD64;
#elif defined(_M_ARM64) || defined(__aarch64__)
    return IMAGE_FILE_MACHINE_ARM64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

void PutNumber(std::vector<std::uint8_t>& data, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetNumber(const std::vector<std::uint8_t>& data, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + static_cast<std::size_t>(i)];
    return value;
}

// FNV-1a over the value's name and the record's bytes before the sum.
std::uint32_t CheckSum(const std::string& name, const std::vector<std::uint8_t>& data) {
    const std::size_t summed = std::min(data.size(), kRecordSize - 4);
    return fnv::Hash(data.data(), summed, fnv::Hash(name));
}

std::vector<std::uint8_t> Record(const std::string& name, std::uint64_t size,
                                 std::uint64_t writeTime) {
    std::vector<std::uint8_t> data(std::begin(kTag), std::end(kTag));
    PutNumber(data, kVersion, 2);
    PutNumber(data, ThisMachine(), 2);
    PutNumber(data, size, 8);
    PutNumber(data, writeTime, 8);
    PutNumber(data, CheckSum(name, data), 4);
    return data;
}

// The stamp a value holds, when it is a sound record of this program's kind.
bool ReadRecord(const std::string& name, const std::vector<std::uint8_t>& data,
                std::uint64_t& size, std::uint64_t& writeTime) {
    if (data.size() != kRecordSize || !std::equal(std::begin(kTag), std::end(kTag), data.begin()))
        return false;
    if (GetNumber(data, 4, 2) != kVersion || GetNumber(data, 6, 2) != ThisMachine()) return false;
    if (GetNumber(data, 24, 4) != CheckSum(name, data)) return false;
    size = GetNumber(data, 8, 8);
    writeTime = GetNumber(data, 16, 8);
    return true;
}

// Prune of a key of records, one REG_BINARY value per module named by its folded path: drops,
// among the next storeprune::Budget values, those of modules that are gone, those whose name is
// not folded (not written by this program) and those that sound() does not take for a record
// of this program's; values of other types (the place of this pass among them) are left
// alone. dropped is told of each. Nothing while the key holds no more records than met
// (storeprune::Due). Answers how many were dropped.
int PruneValues(const std::string& path, std::size_t met,
                const std::function<bool(const TRegistry::TValue&)>& sound,
                const std::function<void(const std::string&)>& dropped) {
    TRegistry key;
    if (!key.OpenKey(path, false) || !storeprune::Due(key, met)) return 0;
    storeprune::TModuleCheck check;
    const unsigned long first = storeprune::ReadCursor(key);
    bool atEnd = false;
    std::vector<std::string> names;
    unsigned long kept = 0;
    for (const TRegistry::TValue& value : key.GetValuesFrom(first, storeprune::Budget, atEnd)) {
        if (value.Type == REG_BINARY &&
            (FoldAZ(value.Name) != value.Name || !sound(value) || check.Gone(value.Name)))
            names.push_back(value.Name);
        else
            ++kept;
    }
    for (const std::string& name : names) {
        dropped(name);
        key.DeleteValue(name);
    }
    storeprune::WriteCursor(key, first, kept, atEnd);
    return static_cast<int>(names.size());
}

}  // namespace

TProbeMemory::TProbeMemory(const std::string& appName)
    : path_("\\" + ApplicationKeyPath(appName, kSection)) {}

const TProbeMemory::TStamp& TProbeMemory::Lookup(const std::string& folded) const {
    const auto found = known_.find(folded);
    if (found != known_.end()) return found->second;
    TStamp stamp;
    TRegistry key;
    std::vector<std::uint8_t> data;
    if (key.OpenKeyReadOnly(path_) && key.ReadBinary(folded, data))
        stamp.Sound = ReadRecord(folded, data, stamp.Size, stamp.WriteTime);
    return known_.emplace(folded, stamp).first->second;
}

bool TProbeMemory::Passed(const std::string& module) const {
    const TStamp& stamp = Lookup(FoldAZ(module));
    if (!stamp.Sound) return false;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    return ReadFileStamp(module, size, writeTime) && size == stamp.Size &&
           writeTime == stamp.WriteTime;
}

void TProbeMemory::Remember(const std::string& module, std::uint64_t size,
                            std::uint64_t writeTime) {
    const std::string name = FoldAZ(module);
    known_[name] = TStamp{true, size, writeTime};
    TRegistry key;
    if (!key.OpenKey(path_, true)) return;
    try {
        key.WriteBinary(name, Record(name, size, writeTime));
    } catch (const ERegistryException&) {
        // Remembered for this session all the same; the module is only tried again.
    }
}

void TProbeMemory::Forget(const std::string& module) {
    const std::string name = FoldAZ(module);
    known_[name] = TStamp{};
    TRegistry key;
    if (key.OpenKey(path_, false)) key.DeleteValue(name);
}

int TProbeMemory::Prune(std::size_t met) {
    return PruneValues(path_, met, [](const TRegistry::TValue& value) {
        std::uint64_t size = 0;
        std::uint64_t writeTime = 0;
        return ReadRecord(value.Name, value.Data, size, writeTime);
    }, [this](const std::string& name) { known_.erase(name); });
}

namespace {

constexpr char kAnswersSection[] = "Answers";
constexpr std::uint8_t kAnswersTag[4] = {'C', 'V', 'P', 'A'};
// Version 1 had no icon; its records are read still.
constexpr std::uint16_t kAnswersVersion = 2;
// Tag, version, machine, three stamps, type and flags; then the names and the sum.
constexpr std::size_t kAnswersHead = 4 + 2 + 2 + 8 * 3 + 4 + 1;

struct TFileStamp {
    std::uint64_t Size = 0;
    std::uint64_t Creation = 0;
    std::uint64_t Write = 0;
};

std::uint64_t FileTimeNumber(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool ReadStamp(const std::string& module, TFileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(module.c_str(), GetFileExInfoStandard, &data)) return false;
    stamp.Size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.Creation = FileTimeNumber(data.ftCreationTime);
    stamp.Write = FileTimeNumber(data.ftLastWriteTime);
    return true;
}

// FNV-1a over the value's name and the bytes before the sum.
std::uint32_t AnswersSum(const std::string& name, const std::vector<std::uint8_t>& data,
                         std::size_t length) {
    return fnv::Hash(data.data(), std::min(length, data.size()), fnv::Hash(name));
}

void PutText(std::vector<std::uint8_t>& data, const std::string& text) {
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    data.push_back(static_cast<std::uint8_t>(length));
    data.insert(data.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

bool GetText(const std::vector<std::uint8_t>& data, std::size_t& at, std::size_t end,
             std::string& text) {
    if (at >= end) return false;
    const std::size_t length = data[at++];
    if (end - at < length) return false;
    text.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
}

std::vector<std::uint8_t> AnswersRecord(const std::string& name, const TFileStamp& stamp,
                                        const TModuleAnswers& answers) {
    std::vector<std::uint8_t> data(std::begin(kAnswersTag), std::end(kAnswersTag));
    PutNumber(data, kAnswersVersion, 2);
    PutNumber(data, ThisMachine(), 2);
    PutNumber(data, stamp.Size, 8);
    PutNumber(data, stamp.Creation, 8);
    PutNumber(data, stamp.Write, 8);
    PutNumber(data, static_cast<std::uint32_t>(answers.PluginType), 4);
    const TPluginFeatures& f = answers.Features;
    PutNumber(data, (f.ClientWindow ? 1u : 0u) | (f.InfoDialog ? 2u : 0u) |
                        (f.Standalone ? 4u : 0u) | (answers.OnDemand ? 8u : 0u),
              1);
    PutText(data, answers.Info.PluginName);
    PutText(data, answers.Info.ShortPluginName);
    const TModuleIcon& icon = answers.Icon;
    const bool withIcon = icon.Size > 0 && icon.Image.size() <= TModuleIcon::MaxImage;
    PutNumber(data, withIcon ? static_cast<std::uint32_t>(icon.Size) : 0u, 2);
    PutNumber(data, withIcon ? static_cast<std::uint32_t>(icon.Image.size()) : 0u, 2);
    if (withIcon) data.insert(data.end(), icon.Image.begin(), icon.Image.end());
    PutNumber(data, AnswersSum(name, data, data.size()), 4);
    return data;
}

// The icon part of a record from at: its size and the image's length (2 bytes each), the
// image; a size of 0 for none.
bool GetIcon(const std::vector<std::uint8_t>& data, std::size_t& at, std::size_t end,
             TModuleIcon& icon) {
    if (end - at < 4) return false;
    const std::size_t size = static_cast<std::size_t>(GetNumber(data, at, 2));
    const std::size_t length = static_cast<std::size_t>(GetNumber(data, at + 2, 2));
    at += 4;
    if (end - at < length || length > TModuleIcon::MaxImage || (size == 0) != (length == 0))
        return false;
    icon.Size = static_cast<int>(size);
    icon.Image.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
}

// The stamp and answers a value holds, when it is a sound record of this program's kind.
bool ReadAnswers(const std::string& name, const std::vector<std::uint8_t>& data,
                 TFileStamp& stamp, TModuleAnswers& answers) {
    if (data.size() < kAnswersHead + 2 + 4 ||
        !std::equal(std::begin(kAnswersTag), std::end(kAnswersTag), data.begin()))
        return false;
    const std::uint64_t version = GetNumber(data, 4, 2);
    if ((version != 1 && version != kAnswersVersion) || GetNumber(data, 6, 2) != ThisMachine())
        return false;
    const std::size_t end = data.size() - 4;
    if (GetNumber(data, end, 4) != AnswersSum(name, data, end)) return false;
    stamp = {GetNumber(data, 8, 8), GetNumber(data, 16, 8), GetNumber(data, 24, 8)};
    answers.PluginType = static_cast<std::int32_t>(GetNumber(data, 32, 4));
    const std::uint64_t flags = GetNumber(data, 36, 1);
    answers.Features.ClientWindow = (flags & 1) != 0 ? 1 : 0;
    answers.Features.InfoDialog = (flags & 2) != 0 ? 1 : 0;
    answers.Features.Standalone = (flags & 4) != 0 ? 1 : 0;
    answers.OnDemand = (flags & 8) != 0;
    std::size_t at = kAnswersHead;
    answers.Icon = {};
    return GetText(data, at, end, answers.Info.PluginName) &&
           GetText(data, at, end, answers.Info.ShortPluginName) &&
           (version == 1 || GetIcon(data, at, end, answers.Icon)) && at == end;
}

}  // namespace

TProbeAnswerMemory::TProbeAnswerMemory(const std::string& appName)
    : path_("\\" + ApplicationKeyPath(appName, std::string(kSection) + "\\" + kAnswersSection)) {}

bool TProbeAnswerMemory::Recall(const std::string& module, TModuleAnswers& answers) const {
    if (!opened_) {
        opened_ = true;
        key_ = std::make_unique<TRegistry>();
        if (!key_->OpenKeyReadOnly(path_)) key_.reset();
    }
    std::vector<std::uint8_t> data;
    const std::string name = FoldAZ(module);
    if (!key_ || !key_->ReadBinary(name, data)) return false;
    TFileStamp stored;
    TFileStamp now;
    TModuleAnswers read;
    if (!ReadAnswers(name, data, stored, read) || !ReadStamp(module, now)) return false;
    if (now.Size != stored.Size || now.Creation != stored.Creation || now.Write != stored.Write)
        return false;
    answers = std::move(read);
    return true;
}

void TProbeAnswerMemory::Keep(const std::string& module, const TModuleAnswers& answers) {
    TFileStamp stamp;
    if (!ReadStamp(module, stamp)) return;
    const std::string name = FoldAZ(module);
    TRegistry key;
    if (!key.OpenKey(path_, true)) return;
    // A key made just now is opened for reading at the next Recall.
    if (!key_) opened_ = false;
    try {
        key.WriteBinary(name, AnswersRecord(name, stamp, answers));
    } catch (const ERegistryException&) {
        // The module is only loaded once more, and its answers kept then.
    }
}

void TProbeAnswerMemory::KeepIcon(const std::string& module, const TModuleIcon& icon) {
    if (icon.Size <= 0 || icon.Image.size() > TModuleIcon::MaxImage) return;
    const std::string name = FoldAZ(module);
    TRegistry key;
    std::vector<std::uint8_t> data;
    if (!key.OpenKey(path_, false) || !key.ReadBinary(name, data)) return;
    TFileStamp stored;
    TFileStamp now;
    TModuleAnswers answers;
    if (!ReadAnswers(name, data, stored, answers) || !ReadStamp(module, now)) return;
    // For the file the answers were given for, under the stamp they were given for.
    if (now.Size != stored.Size || now.Creation != stored.Creation || now.Write != stored.Write)
        return;
    answers.Icon = icon;
    try {
        key.WriteBinary(name, AnswersRecord(name, stored, answers));
    } catch (const ERegistryException&) {
        // The icon is read from the file again at the next start.
    }
}

int TProbeAnswerMemory::Prune(std::size_t met) {
    return PruneValues(path_, met, [](const TRegistry::TValue& value) {
        TFileStamp stamp;
        TModuleAnswers answers;
        return ReadAnswers(value.Name, value.Data, stamp, answers);
    }, [](const std::string&) {});
}
