#include "catalogue/pluginfaults.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

const std::string kMakerKey = "Software\\Brosvik Software\\";
constexpr char kSection[] = "PluginFaults";
constexpr char kModuleValue[] = "Module";
constexpr char kWhereValue[] = "Where";
constexpr char kTimeValue[] = "Time";
constexpr char kCodeValue[] = "Code";
constexpr char kMarkerValue[] = "Loading";
constexpr char kMarkerProcessValue[] = "LoadingProcess";

// Paths compare with only the letters A to Z folded.
std::string Folded(const std::string& path) {
    std::string folded = path;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The subkey of a module: FNV-1a of its folded path, in hexadecimal.
std::string RecordKeyName(const std::string& module) {
    std::uint32_t hash = 2166136261u;
    for (const char c : Folded(module)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(hash));
    return name;
}

std::optional<std::string> ReadString(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(std::min<std::size_t>(size, value.size()));
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

std::optional<DWORD> ReadDword(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

void WriteString(HKEY key, const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

void WriteDword(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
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

TPluginFaults::TPluginFaults(const std::string& appName) {
    HKEY key = nullptr;
    const std::string path = kMakerKey + appName + "\\" + kSection;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
        key_.reset(key);
    records_ = Read();
    TakeOverLeftMarker();
}

TPluginFaults::~TPluginFaults() = default;

void TPluginFaults::TakeOverLeftMarker() {
    if (!key_) return;
    const auto marker = ReadString(key_.get(), kMarkerValue);
    if (!marker) return;
    // Another instance that runs now may be loading that module at this very moment.
    if (OtherProcessRuns(ReadDword(key_.get(), kMarkerProcessValue).value_or(0))) return;
    const std::size_t bar = marker->find('|');
    if (bar != std::string::npos && bar + 1 < marker->size())
        Record(marker->substr(bar + 1), marker->substr(0, bar), 0);
    RegDeleteValueA(key_.get(), kMarkerValue);
}

std::vector<TFaultRecord> TPluginFaults::Read() const {
    std::vector<TFaultRecord> records;
    if (!key_) return records;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key_.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key_.get(), name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        const TKey owned(sub);
        TFaultRecord record;
        record.Module = ReadString(sub, kModuleValue).value_or("");
        record.Where = ReadString(sub, kWhereValue).value_or("");
        record.Time = ReadString(sub, kTimeValue).value_or("");
        record.Code = ReadDword(sub, kCodeValue).value_or(0);
        if (!record.Module.empty()) records.push_back(std::move(record));
    }
    return records;
}

void TPluginFaults::Record(const std::string& module, const std::string& where, DWORD code) {
    TFaultRecord record{module, where, Now(), code};
    if (key_) {
        HKEY sub = nullptr;
        if (RegCreateKeyExA(key_.get(), RecordKeyName(module).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr) == ERROR_SUCCESS) {
            const TKey owned(sub);
            WriteString(sub, kModuleValue, record.Module);
            WriteString(sub, kWhereValue, record.Where);
            WriteString(sub, kTimeValue, record.Time);
            WriteDword(sub, kCodeValue, record.Code);
            RegFlushKey(sub);  // a window fault ends the process right after recording
        }
    }
    const std::string folded = Folded(module);
    std::erase_if(records_, [&](const TFaultRecord& r) { return Folded(r.Module) == folded; });
    records_.push_back(std::move(record));
}

std::optional<TFaultRecord> TPluginFaults::Find(const std::string& module) const {
    if (records_.empty()) return std::nullopt;
    const std::string folded = Folded(module);
    for (const TFaultRecord& record : records_)
        if (Folded(record.Module) == folded) return record;
    return std::nullopt;
}

std::vector<TFaultRecord> TPluginFaults::All() const { return records_; }

bool TPluginFaults::Clear(const std::string& module) {
    const std::string folded = Folded(module);
    const auto removed =
        std::erase_if(records_, [&](const TFaultRecord& r) { return Folded(r.Module) == folded; });
    if (key_) RegDeleteKeyA(key_.get(), RecordKeyName(module).c_str());
    return removed > 0;
}

void TPluginFaults::BeginStep(const std::string& module, const char* step) {
    if (!key_) return;
    if (!processWritten_) {
        WriteDword(key_.get(), kMarkerProcessValue, GetCurrentProcessId());
        processWritten_ = true;
    }
    WriteString(key_.get(), kMarkerValue, std::string(step) + "|" + module);
}

void TPluginFaults::EndStep() {
    if (key_) RegDeleteValueA(key_.get(), kMarkerValue);
}

std::string TPluginFaults::GermanDate(const std::string& time) {
    if (time.size() < 10) return time;
    return time.substr(8, 2) + "." + time.substr(5, 2) + "." + time.substr(0, 4);
}
