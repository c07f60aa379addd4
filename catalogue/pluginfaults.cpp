#include "catalogue/pluginfaults.h"

#include "base/appkey.h"
#include "base/exception.h"
#include "base/fnv.h"
#include "base/handles.h"
#include "base/pathparts.h"
#include "base/text.h"
#include "catalogue/pluginfolders.h"
#include "catalogue/storeprune.h"
#include "base/programfiles.h"
#include "support/cfile.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <cstdio>

namespace {

constexpr char kSection[] = "PluginFaults";
constexpr char kModuleValue[] = "Module";
constexpr char kWhereValue[] = "Where";
constexpr char kTimeValue[] = "Time";
constexpr char kCodeValue[] = "Code";
constexpr char kCountValue[] = "Count";
constexpr char kSizeValue[] = "Size";
constexpr char kWriteTimeValue[] = "WriteTime";
constexpr char kProbeValue[] = "Probe";
constexpr char kMarkerValue[] = "Loading";
constexpr wchar_t kMarkerValueWide[] = L"Loading";
constexpr char kMarkerProcessValue[] = "LoadingProcess";
constexpr char kDisabledKey[] = "Disabled";
// The user's choice of when a module loads, one list for each way.
constexpr char kOnDemandKey[] = "OnDemand";
constexpr char kAtStartKey[] = "AtStart";

// The subkeys of the store that hold lists of modules, not records.
bool IsListKey(const std::string& name) {
    const std::string folded = FoldAZ(name);
    return folded == FoldAZ(kDisabledKey) || folded == FoldAZ(kOnDemandKey) ||
           folded == FoldAZ(kAtStartKey);
}

// FNV-1a of a path with the letters A-Z folded.
std::uint32_t PathHash(const std::string& path) {
    return fnv::Hash(FoldAZ(path));
}

// The subkey of a module: its PathHash in hexadecimal.
std::string RecordKeyName(const std::string& module) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(PathHash(module)));
    return name;
}

// A value of the store, or what stands for it when it is missing or of another type: the store
// is the user's to damage, and a damaged record is read as far as it goes.
std::string ReadText(const TRegistry& key, const char* name) {
    std::string text;
    return key.TryReadString(name, text) ? text : std::string();
}

DWORD ReadNumber(const TRegistry& key, const char* name) {
    std::int32_t number = 0;
    return key.TryReadInteger(name, number) ? static_cast<DWORD>(number) : 0;
}

// A stored number; 0 when it is missing or no number.
std::uint64_t ReadUnsigned(const TRegistry& key, const char* name) {
    const std::string text = ReadText(key, name);
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

// True while the process with that id runs (and is not this one).
bool OtherProcessRuns(DWORD id) {
    if (id == 0 || id == GetCurrentProcessId()) return false;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

}  // namespace

// The step page: one page of a file below the user's local application data, mapped into the
// process, that holds the step of the innermost marker. Writing it is a store to memory; the
// system writes the page to the file even when the process is ended (the page belongs to the
// file, not to the process). The marker value stays the authority: the page is read only for
// the marker's own process and module, by which a page written by another instance, or left
// from another session, is told apart.
class TStepPage {
public:
    // The page of the store appName (by the hash of its name); opened, created when needed.
    explicit TStepPage(const std::string& appName) {
        const std::string folder = FolderPart(pluginfolders::UserPluginFolder());
        if (folder.empty() || !pluginfolders::ForceFolder(folder)) return;
        const std::string path = folder + "step-" + RecordKeyName(appName) + ".dat";
        file_.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_.Get() == INVALID_HANDLE_VALUE) {
            (void)file_.Release();
            return;
        }
        mapping_.Reset(CreateFileMappingA(file_.Get(), nullptr, PAGE_READWRITE, 0, sizeof(TPage),
                                          nullptr));
        if (mapping_)
            page_ = static_cast<TPage*>(
                MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TPage)));
    }
    ~TStepPage() {
        if (page_ != nullptr) UnmapViewOfFile(page_);
    }
    TStepPage(const TStepPage&) = delete;
    TStepPage& operator=(const TStepPage&) = delete;

    bool Open() const { return page_ != nullptr; }
    // The step of module in this process.
    void Write(const std::string& module, const char* step) {
        page_->Module = PathHash(module);
        WriteStep(step);
        page_->Process = GetCurrentProcessId();
    }
    // The step goes on, the module the same.
    void WriteStep(const char* step) {
        std::size_t length = 0;
        for (; step[length] != '\0' && length + 1 < sizeof page_->Step; ++length)
            page_->Step[length] = step[length];
        page_->Step[length] = '\0';
    }
    void Clear() { page_->Process = 0; }
    // The step that process marked for module; empty when the page holds none.
    std::string Read(DWORD process, const std::string& module) const {
        if (page_->Process != process || page_->Module != PathHash(module)) return {};
        std::string step(page_->Step, sizeof page_->Step);
        step.resize(step.find('\0') == std::string::npos ? 0 : step.find('\0'));
        return step;
    }

private:
    struct TPage {
        DWORD Process;  // the process whose marker it refines; 0 for none
        std::uint32_t Module;  // PathHash of the module
        char Step[56];  // the step, ended by a zero
    };

    TKernelHandle file_;
    TKernelHandle mapping_;
    TPage* page_ = nullptr;
};

TPluginFaults::TPluginFaults(const std::string& appName)
    : path_("\\" + ApplicationKeyPath(appName, kSection)), appName_(appName) {
    key_.OpenKey(path_, true);
    TakeOverLeftMarker();
}

TPluginFaults::~TPluginFaults() = default;

void TPluginFaults::TakeOverLeftMarker() {
    if (!key_.ValueExists(kMarkerValue)) return;
    const std::string marker = ReadText(key_, kMarkerValue);
    // Another instance that runs now may be loading that module at this very moment.
    if (OtherProcessRuns(ReadNumber(key_, kMarkerProcessValue))) return;
    const std::size_t bar = marker.find('|');
    if (bar != std::string::npos && bar + 1 < marker.size()) {
        const std::string module = marker.substr(bar + 1);
        // The page knows the export that ran while the module was bound.
        page_ = std::make_unique<TStepPage>(appName_);
        const std::string step =
            page_->Open() ? page_->Read(ReadNumber(key_, kMarkerProcessValue), module) : "";
        Record(module, step.empty() ? marker.substr(0, bar) : step, 0);
        takenOver_ = Find(module);
    }
    key_.DeleteValue(kMarkerValue);
}

std::string TPluginFaults::RecordKey(const std::string& module) const {
    return path_ + "\\" + RecordKeyName(module);
}

std::optional<TFaultRecord> TPluginFaults::ReadRecord(const std::string& keyName) const {
    TRegistry sub;
    if (!sub.OpenKeyReadOnly(path_ + "\\" + keyName)) return std::nullopt;
    TFaultRecord record;
    record.Module = ReadText(sub, kModuleValue);
    if (record.Module.empty()) return std::nullopt;
    record.Where = ReadText(sub, kWhereValue);
    record.Time = ReadText(sub, kTimeValue);
    record.Code = ReadNumber(sub, kCodeValue);
    record.Count = std::max<DWORD>(1, ReadNumber(sub, kCountValue));
    record.Size = ReadUnsigned(sub, kSizeValue);
    record.WriteTime = ReadUnsigned(sub, kWriteTimeValue);
    record.Probe = ReadNumber(sub, kProbeValue) != 0;
    return record;
}

std::vector<std::pair<std::string, TFaultRecord>> TPluginFaults::Read() const {
    std::vector<std::pair<std::string, TFaultRecord>> records;
    for (const std::string& name : key_.GetKeyNames()) {
        if (IsListKey(name)) continue;
        if (std::optional<TFaultRecord> record = ReadRecord(name))
            records.emplace_back(name, std::move(*record));
    }
    return records;
}

void TPluginFaults::Record(const std::string& module, const std::string& where, DWORD code,
                           bool probe) {
    TFaultRecord record{module, where, Now(), code};
    record.Probe = probe;
    if (const std::optional<TFaultRecord> earlier = Find(module)) record.Count = earlier->Count + 1;
    if (!ReadFileStamp(module, record.Size, record.WriteTime)) record.Size = record.WriteTime = 0;
    TRegistry sub;
    if (key_.CurrentKey() != nullptr && sub.OpenKey(RecordKey(module), true)) {
        try {
            sub.WriteString(kModuleValue, record.Module);
            sub.WriteString(kWhereValue, record.Where);
            sub.WriteString(kTimeValue, record.Time);
            sub.WriteInteger(kCodeValue, static_cast<std::int32_t>(record.Code));
            sub.WriteInteger(kCountValue, static_cast<std::int32_t>(record.Count));
            sub.WriteString(kSizeValue, std::to_string(record.Size));
            sub.WriteString(kWriteTimeValue, std::to_string(record.WriteTime));
            sub.WriteInteger(kProbeValue, record.Probe ? 1 : 0);
        } catch (const ERegistryException&) {
            // Kept for this session all the same; the record is the user's to lose.
        }
        sub.FlushKey();  // a window fault ends the process right after recording
    }
    records_[FoldAZ(module)] = std::move(record);
}

std::optional<TFaultRecord> TPluginFaults::Find(const std::string& module) const {
    const std::string folded = FoldAZ(module);
    const auto found = records_.find(folded);
    if (found != records_.end()) return found->second;
    std::optional<TFaultRecord> record;
    if (key_.CurrentKey() != nullptr) {
        // One listing of the keys for all the modules a scan asks for, instead of a question
        // for each key that is not there.
        if (!recordNames_) {
            recordNames_.emplace();
            for (std::string name : key_.GetKeyNames()) {
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                recordNames_->insert(std::move(name));
            }
        }
        const std::string keyName = RecordKeyName(module);
        if (recordNames_->count(keyName) != 0) record = ReadRecord(keyName);
    }
    // A key of that name with another module's record is no record of this one.
    if (record && FoldAZ(record->Module) != folded) record.reset();
    records_.emplace(folded, record);
    return record;
}

std::optional<TFaultRecord> TPluginFaults::Blocking(const std::string& module) const {
    std::optional<TFaultRecord> record = Find(module);
    if (!record || (record->Size == 0 && record->WriteTime == 0)) return record;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    // A file that cannot be read now is not loaded anyway; the record says why.
    if (!ReadFileStamp(module, size, writeTime)) return record;
    if (size == record->Size && writeTime == record->WriteTime) return record;
    return std::nullopt;
}

std::vector<TFaultRecord> TPluginFaults::All() const {
    std::vector<TFaultRecord> records;
    std::vector<std::string> seen;
    for (auto& [name, record] : Read()) {
        std::string folded = FoldAZ(record.Module);
        // What this session recorded or cleared counts, also where the store refused it.
        const auto known = records_.find(folded);
        if (known != records_.end() && known->second) {
            records.push_back(*known->second);
        } else if (known == records_.end()) {
            records.push_back(std::move(record));
        }
        seen.push_back(std::move(folded));
    }
    for (const auto& [folded, record] : records_)
        if (record && std::find(seen.begin(), seen.end(), folded) == seen.end())
            records.push_back(*record);
    return records;
}

bool TPluginFaults::Clear(const std::string& module) {
    const bool had = Find(module).has_value();
    records_[FoldAZ(module)] = std::nullopt;
    key_.DeleteKey(RecordKeyName(module));
    return had;
}

int TPluginFaults::Prune() {
    storeprune::TModuleCheck check;
    int dropped = 0;
    // Of each record only its module is read.
    const unsigned long first = storeprune::ReadCursor(key_);
    bool atEnd = false;
    unsigned long kept = 0;
    for (const std::string& name : key_.GetKeyNamesFrom(first, storeprune::Budget, atEnd)) {
        std::string module;
        if (!IsListKey(name)) {
            TRegistry sub;
            if (sub.OpenKeyReadOnly(path_ + "\\" + name)) module = ReadText(sub, kModuleValue);
        }
        // A key without a module is no record, and is left alone.
        if (module.empty() || !check.Gone(module) || !key_.DeleteKey(name)) {
            ++kept;
            continue;
        }
        ++dropped;
        records_.erase(FoldAZ(module));
    }
    storeprune::WriteCursor(key_, first, kept, atEnd);

    dropped += PruneList(kDisabledKey, check, [this](const std::string& folded) {
        disabled_.erase(folded);
    });
    for (const char* list : {kOnDemandKey, kAtStartKey})
        dropped += PruneList(list, check, [this](const std::string& folded) {
            loadChoices_.erase(folded);
        });
    return dropped;
}

int TPluginFaults::PruneList(const char* list, storeprune::TModuleCheck& check,
                             const std::function<void(const std::string&)>& forget) {
    TRegistry sub;
    if (!sub.OpenKey(path_ + "\\" + list, false)) return 0;
    const unsigned long from = storeprune::ReadCursor(sub);
    unsigned long kept = 0;
    int dropped = 0;
    bool atEnd = false;
    for (const TRegistry::TValue& value : sub.GetValuesFrom(from, storeprune::Budget, atEnd)) {
        const std::string module =
            value.Type == REG_SZ
                ? std::string(value.Data.begin(), std::find(value.Data.begin(), value.Data.end(), 0))
                : std::string();
        if (value.Type != REG_SZ || (!module.empty() && !check.Gone(module)) ||
            !sub.DeleteValue(value.Name)) {
            ++kept;
            continue;
        }
        ++dropped;
        if (!module.empty()) forget(FoldAZ(module));
    }
    storeprune::WriteCursor(sub, from, kept, atEnd);
    return dropped;
}

bool TPluginFaults::Listed(const char* list, const std::string& module) const {
    // Each list's key is opened once, for all the modules a scan asks for; a missing one is
    // remembered as missing until a module is listed there.
    auto open = lists_.find(list);
    if (open == lists_.end()) {
        auto key = std::make_unique<TRegistry>();
        if (!key->OpenKeyReadOnly(path_ + "\\" + list)) key.reset();
        open = lists_.emplace(list, std::move(key)).first;
    }
    if (!open->second) return false;
    const std::string stored = ReadText(*open->second, RecordKeyName(module).c_str());
    return !stored.empty() && FoldAZ(stored) == FoldAZ(module);
}

void TPluginFaults::SetListed(const char* list, const std::string& module, bool listed) {
    lists_.erase(list);
    TRegistry sub;
    if (key_.CurrentKey() == nullptr || !sub.OpenKey(path_ + "\\" + list, true)) return;
    try {
        if (listed)
            sub.WriteString(RecordKeyName(module), module);
        else
            sub.DeleteValue(RecordKeyName(module));
    } catch (const ERegistryException&) {
        // Kept for this session all the same.
    }
}

bool TPluginFaults::Disabled(const std::string& module) const {
    const std::string folded = FoldAZ(module);
    const auto found = disabled_.find(folded);
    if (found != disabled_.end()) return found->second;
    const bool disabled = Listed(kDisabledKey, module);
    disabled_.emplace(folded, disabled);
    return disabled;
}

void TPluginFaults::SetDisabled(const std::string& module, bool disabled) {
    disabled_[FoldAZ(module)] = disabled;
    SetListed(kDisabledKey, module, disabled);
}

TLoadChoice TPluginFaults::LoadChoice(const std::string& module) const {
    const std::string folded = FoldAZ(module);
    const auto found = loadChoices_.find(folded);
    if (found != loadChoices_.end()) return found->second;
    const TLoadChoice choice = Listed(kOnDemandKey, module)  ? TLoadChoice::OnDemand
                               : Listed(kAtStartKey, module) ? TLoadChoice::AtStart
                                                             : TLoadChoice::Module;
    loadChoices_.emplace(folded, choice);
    return choice;
}

void TPluginFaults::SetLoadChoice(const std::string& module, TLoadChoice choice) {
    loadChoices_[FoldAZ(module)] = choice;
    SetListed(kOnDemandKey, module, choice == TLoadChoice::OnDemand);
    SetListed(kAtStartKey, module, choice == TLoadChoice::AtStart);
}

void TPluginFaults::BeginStep(const std::string& module, const char* step) {
    if (!page_) page_ = std::make_unique<TStepPage>(appName_);
    steps_.emplace_back(module, step);
    WriteMarker();
}

void TPluginFaults::SetStep(const char* step) {
    if (steps_.empty() || steps_.back().second == step) return;
    steps_.back().second = step;
    if (page_->Open())
        page_->WriteStep(step);
    else
        WriteMarker();
}

void TPluginFaults::EndStep() {
    if (!steps_.empty()) steps_.pop_back();
    if (steps_.empty())
        DropMarker();
    else
        WriteMarker();
}

void TPluginFaults::WriteMarker() {
    if (key_.CurrentKey() == nullptr) return;
    try {
        if (!processWritten_) {
            key_.WriteInteger(kMarkerProcessValue, static_cast<std::int32_t>(GetCurrentProcessId()));
            processWritten_ = true;
        }
        if (page_->Open()) page_->Write(steps_.back().first, steps_.back().second);
        key_.WriteString(kMarkerValue, std::string(steps_.back().second) + "|" + steps_.back().first);
    } catch (const ERegistryException&) {
        // Without the marker a module that ends the process is only not remembered.
    }
}

void TPluginFaults::DropMarker() {
    // The wide call with the open key: nothing converted, nothing allocated.
    if (const HKEY key = key_.CurrentKey()) RegDeleteValueW(key, kMarkerValueWide);
    if (page_ && page_->Open()) page_->Clear();
}

std::string TPluginFaults::GermanDate(const std::string& time) {
    if (time.size() < 10) return time;
    return time.substr(8, 2) + "." + time.substr(5, 2) + "." + time.substr(0, 4);
}
