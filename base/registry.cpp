#include "base/registry.h"

#include "base/exception.h"

#include <algorithm>
#include <vector>

namespace {

[[noreturn]] void RaiseGetData(const std::string& name) {
    throw ERegistryException("Failed to get data for '" + name + "'");
}
[[noreturn]] void RaiseDataType(const std::string& name) {
    throw ERegistryException("Invalid data type for '" + name + "'");
}
[[noreturn]] void RaiseSetData(const std::string& name) {
    throw ERegistryException("Failed to set data for '" + name + "'");
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
    if (root == rootKey_) return;
    CloseKey();
    rootKey_ = root;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    return Open(key, canCreate, KEY_ALL_ACCESS);
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, KEY_READ); }

bool TRegistry::Open(const std::string& key, bool canCreate, REGSAM access) {
    const bool fromRoot = !key.empty() && key.front() == '\\';
    const std::string relative = fromRoot ? key.substr(1) : key;
    const HKEY base = (fromRoot || !currentKey_) ? rootKey_ : currentKey_.Get();

    HKEY opened = nullptr;
    LONG status;
    if (canCreate && !relative.empty()) {
        status = RegCreateKeyExA(base, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 access, nullptr, &opened, nullptr);
    } else {
        status = RegOpenKeyExA(base, relative.c_str(), 0, access, &opened);
    }
    if (status != ERROR_SUCCESS) return false;

    std::string path;
    if (!fromRoot && currentKey_) path = currentPath_;
    if (!path.empty() && !relative.empty()) path += '\\';
    path += relative;

    CloseKey();
    currentKey_.Reset(opened);
    currentPath_ = std::move(path);
    return true;
}

void TRegistry::CloseKey() {
    currentKey_.Reset();
    currentPath_.clear();
}

TRegistry::TReadOutcome TRegistry::QueryInteger(const std::string& name,
                                                int32_t& value) const {
    if (!currentKey_) return TReadOutcome::Missing;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return TReadOutcome::Missing;
    if (type != REG_DWORD) return TReadOutcome::OtherType;
    DWORD data = 0;
    size = sizeof data;
    if (RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return TReadOutcome::Missing;
    value = static_cast<int32_t>(data);
    return TReadOutcome::Read;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
    int32_t value = 0;
    switch (QueryInteger(name, value)) {
    case TReadOutcome::Read: return value;
    case TReadOutcome::OtherType: RaiseDataType(name);
    case TReadOutcome::Missing:
    case TReadOutcome::Unreadable: break;
    }
    RaiseGetData(name);
}

bool TRegistry::TryReadInteger(const std::string& name, int32_t& value) const {
    return QueryInteger(name, value) == TReadOutcome::Read;
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    const DWORD data = static_cast<DWORD>(value);
    if (!currentKey_ ||
        RegSetValueExA(currentKey_.Get(), name.c_str(), 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&data), sizeof data) != ERROR_SUCCESS)
        RaiseSetData(name);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> TRegistry::GetBinaryValues() const {
    return EnumValues(REG_BINARY);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> TRegistry::EnumValues(DWORD wanted) const {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> values;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (!currentKey_ ||
        RegQueryInfoKeyA(currentKey_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    std::vector<char> name(longestName + 1);
    std::vector<std::uint8_t> data(longestData);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS status = RegEnumValueA(currentKey_.Get(), i, name.data(), &nameLength, nullptr,
                                             &type, data.data(), &dataSize);
        // A value written since the sizes were asked for is longer: it is left out.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        if (type != wanted) continue;
        values.emplace_back(std::string(name.data(), nameLength),
                            std::vector<std::uint8_t>(data.begin(), data.begin() + dataSize));
    }
    return values;
}

std::vector<std::pair<std::string, std::string>> TRegistry::GetStringValues() const {
    std::vector<std::pair<std::string, std::string>> values;
    for (auto& [name, data] : EnumValues(REG_SZ))
        values.emplace_back(std::move(name),
                            std::string(data.begin(), std::find(data.begin(), data.end(), 0)));
    return values;
}

DWORD TRegistry::ValueCount() const {
    DWORD values = 0;
    if (!currentKey_ ||
        RegQueryInfoKeyA(currentKey_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return values;
}

std::vector<TRegistry::TValue> TRegistry::GetValuesFrom(DWORD first, DWORD count,
                                                       bool& atEnd) const {
    std::vector<TValue> values;
    atEnd = true;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (!currentKey_ ||
        RegQueryInfoKeyA(currentKey_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    std::vector<char> name(longestName + 1);
    std::vector<std::uint8_t> data(longestData + 1);
    for (DWORD i = first; i - first < count; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        TValue value;
        const LSTATUS status = RegEnumValueA(currentKey_.Get(), i, name.data(), &nameLength,
                                             nullptr, &value.Type, data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) return values;
        // A value written since the sizes were asked for: its name stands for it, no data.
        if (status == ERROR_MORE_DATA) {
            nameLength = static_cast<DWORD>(name.size());
            if (RegEnumValueA(currentKey_.Get(), i, name.data(), &nameLength, nullptr, &value.Type,
                              nullptr, nullptr) != ERROR_SUCCESS)
                return values;
            dataSize = 0;
        } else if (status != ERROR_SUCCESS) {
            return values;
        }
        value.Name.assign(name.data(), nameLength);
        value.Data.assign(data.begin(), data.begin() + dataSize);
        values.push_back(std::move(value));
    }
    atEnd = false;
    return values;
}

std::vector<std::string> TRegistry::GetKeyNamesFrom(DWORD first, DWORD count, bool& atEnd) const {
    std::vector<std::string> names;
    atEnd = true;
    if (!currentKey_) return names;
    char name[256];
    for (DWORD i = first; i - first < count; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(currentKey_.Get(), i, name, &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            return names;
        names.emplace_back(name, length);
    }
    atEnd = false;
    return names;
}

bool TRegistry::ReadBinary(const std::string& name, std::vector<std::uint8_t>& data) const {
    data.clear();
    if (!currentKey_) return false;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status;
    do {
        // Asked with room for the common values at once (the records of the program's stores,
        // an icon's image among them); again with the size named.
        data.resize(std::max<DWORD>(size, 4096));
        size = static_cast<DWORD>(data.size());
        status = RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, &type, data.data(), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS || type != REG_BINARY) {
        data.clear();
        return false;
    }
    data.resize(size);
    return true;
}

void TRegistry::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& data) {
    if (!currentKey_ ||
        RegSetValueExA(currentKey_.Get(), name.c_str(), 0, REG_BINARY, data.data(),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        RaiseSetData(name);
}

bool TRegistry::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

TRegistry::TReadOutcome TRegistry::QueryString(const std::string& name,
                                               std::string& value) const {
    if (!currentKey_) return TReadOutcome::Missing;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return TReadOutcome::Missing;
    if (status != ERROR_SUCCESS) return TReadOutcome::Unreadable;
    if (!IsStringType(type)) return TReadOutcome::OtherType;
    // The value may grow between the two queries: ask again with the size the system names.
    std::vector<char> buffer;
    do {
        buffer.resize(size + 1);
        size = static_cast<DWORD>(buffer.size());
        status = RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status == ERROR_FILE_NOT_FOUND) return TReadOutcome::Missing;
    if (status != ERROR_SUCCESS) return TReadOutcome::Unreadable;
    if (!IsStringType(type)) return TReadOutcome::OtherType;
    // Stored strings need not end in a zero: take the bytes up to the first one, if any.
    const std::string text(buffer.data(), size);
    value = text.substr(0, text.find('\0'));
    return TReadOutcome::Read;
}

std::string TRegistry::ReadString(const std::string& name) const {
    std::string value;
    switch (QueryString(name, value)) {
    case TReadOutcome::Read: return value;
    case TReadOutcome::Missing: return {};
    case TReadOutcome::OtherType: RaiseDataType(name);
    case TReadOutcome::Unreadable: break;
    }
    RaiseGetData(name);
}

bool TRegistry::TryReadString(const std::string& name, std::string& value) const {
    return QueryString(name, value) == TReadOutcome::Read;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    if (!currentKey_ ||
        RegSetValueExA(currentKey_.Get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
        RaiseSetData(name);
}

bool TRegistry::ValueExists(const std::string& name) const {
    if (!currentKey_) return false;
    return RegQueryValueExA(currentKey_.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

std::vector<std::string> TRegistry::EnumNames(bool keys) const {
    std::vector<std::string> names;
    if (!currentKey_) return names;
    // Key names are at most 255 characters, value names 16383.
    std::vector<char> name(keys ? 256 : 16384);
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS status =
            keys ? RegEnumKeyExA(currentKey_.Get(), i, name.data(), &length, nullptr, nullptr,
                                 nullptr, nullptr)
                 : RegEnumValueA(currentKey_.Get(), i, name.data(), &length, nullptr, nullptr,
                                 nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name.data(), length);
    }
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const { return EnumNames(true); }

std::vector<std::string> TRegistry::GetValueNames() const { return EnumNames(false); }

bool TRegistry::DeleteKey(const std::string& key) {
    return currentKey_ && RegDeleteKeyA(currentKey_.Get(), key.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
    return currentKey_ && RegDeleteValueA(currentKey_.Get(), name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::FlushKey() {
    if (currentKey_) RegFlushKey(currentKey_.Get());
}
