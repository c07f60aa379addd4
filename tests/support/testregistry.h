// Registry helpers for tests: a key of the test's own that is removed afterwards, raw reads and
// writes that do not go through the class under test, and a key that the user may read but
// not change.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testreg {

// Removes root\path with everything below it when the object goes away (and at creation,
// should a crashed earlier run have left it behind).
class ScopedKey {
public:
    ScopedKey(HKEY root, std::string path) : root_(root), path_(std::move(path)) { Remove(); }
    ~ScopedKey() { Remove(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    const std::string& path() const { return path_; }

private:
    void Remove() const {
        RegDeleteTreeA(root_, path_.c_str());
        RegDeleteKeyA(root_, path_.c_str());
    }

    HKEY root_;
    std::string path_;
};

inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Creates root\path (with its parents) and fails the test when that is refused.
inline void CreateKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    RegCloseKey(key);
}

// Writes a value of any type and fails the test when that is refused.
inline void SetRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
                   const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    const LONG status = RegSetValueExA(key, name.c_str(), 0, type,
                                       static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << name;
}

inline void SetDword(HKEY root, const std::string& path, const std::string& name,
                     int32_t value) {
    const DWORD data = static_cast<DWORD>(value);
    SetRaw(root, path, name, REG_DWORD, &data, sizeof data);
}

inline void SetString(HKEY root, const std::string& path, const std::string& name,
                      const std::string& value) {
    SetRaw(root, path, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// A stored value as the system holds it: its type and its bytes.
struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
    // The bytes read as a REG_DWORD; nullopt for any other type or size.
    std::optional<int32_t> Dword() const {
        if (type != REG_DWORD || bytes.size() != 4) return std::nullopt;
        int32_t value = 0;
        memcpy(&value, bytes.data(), 4);
        return value;
    }
};

// The value, or nullopt when the key or the value is missing.
inline std::optional<RawValue> GetRaw(HKEY root, const std::string& path,
                                      const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RawValue value;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.bytes.resize(size);
        status = RegQueryValueExA(key, name.c_str(), nullptr, &value.type,
                                  reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

// Makes root\path readable but not changeable for everyone (the access a standard user has to
// machine-wide keys; deleting stays allowed so that ScopedKey can clean up). Answers whether
// the system now refuses full access to it.
inline bool MakeReadOnly(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool applied = ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;OICI;KRSD;;;WD)", SDDL_REVISION_1, &sd, nullptr);
    if (applied) {
        applied = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
    }
    RegCloseKey(key);
    if (!applied) return false;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    return true;
}

}  // namespace testreg
