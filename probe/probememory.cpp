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

int TProbeMemory::Prune() {
    TRegistry key;
    if (!key.OpenKey(path_, false)) return 0;
    storeprune::TModuleCheck check;
    const unsigned long first = storeprune::ReadCursor(key);
    bool atEnd = false;
    std::vector<std::string> dropped;
    unsigned long kept = 0;
    for (const TRegistry::TValue& value : key.GetValuesFrom(first, storeprune::Budget, atEnd)) {
        std::uint64_t size = 0;
        std::uint64_t writeTime = 0;
        // Names are written folded; one that is not was not written by this program. Values
        // of other types (the place of this pass among them) are left alone.
        if (value.Type == REG_BINARY &&
            (FoldAZ(value.Name) != value.Name ||
             !ReadRecord(value.Name, value.Data, size, writeTime) || check.Gone(value.Name)))
            dropped.push_back(value.Name);
        else
            ++kept;
    }
    for (const std::string& name : dropped) {
        known_.erase(name);
        key.DeleteValue(name);
    }
    storeprune::WriteCursor(key, first, kept, atEnd);
    return static_cast<int>(dropped.size());
}
