// The registry class: one open key below a root key, with typed values.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TRegistry {
public:
    // Root HKEY_CURRENT_USER, no key open.
    TRegistry();
    // Closes the open key.
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return rootKey_; }
    // Switching to another root closes the open key; the same root changes nothing.
    void SetRootKey(HKEY root);

    // The open key (nullptr when none) and its path below the root, without a leading "\".
    HKEY CurrentKey() const { return currentKey_.Get(); }
    const std::string& CurrentPath() const { return currentPath_; }

    // Opens key for reading and writing (full access). A path that begins with "\" is taken
    // from the root, any other from the open key (or the root when none is open). With
    // canCreate and a non-empty path a missing key is created with its missing parents. On
    // success the previously open key is closed; on failure it stays open.
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key for reading only; never creates. Otherwise as OpenKey.
    bool OpenKeyReadOnly(const std::string& key);
    // Closes the open key without flushing it.
    void CloseKey();

    // A REG_DWORD value as a signed 32-bit integer. Raises ERegistryException
    // "Failed to get data for '<name>'" when it is missing (or no key is open) and
    // "Invalid data type for '<name>'" when it has another type.
    int32_t ReadInteger(const std::string& name) const;
    // The reads that answer instead of raising: true with the value when it is there and of
    // the type asked for (REG_DWORD; REG_SZ or REG_EXPAND_SZ, not expanded); false, value left
    // as it was, when it is missing, of another type or unreadable, or no key is open.
    bool TryReadInteger(const std::string& name, int32_t& value) const;
    bool TryReadString(const std::string& name, std::string& value) const;
    // Writes a REG_DWORD. Raises ERegistryException "Failed to set data for '<name>'" when
    // refused (or no key is open).
    void WriteInteger(const std::string& name, int32_t value);
    // A REG_DWORD read as true when nonzero; errors as ReadInteger.
    bool ReadBool(const std::string& name) const;
    // Writes REG_DWORD 1 or 0; errors as WriteInteger.
    void WriteBool(const std::string& name, bool value);
    // A REG_SZ or REG_EXPAND_SZ value (not expanded); "" when it is missing. Raises
    // "Invalid data type for '<name>'" for another type.
    std::string ReadString(const std::string& name) const;
    // Writes a REG_SZ; errors as WriteInteger.
    void WriteString(const std::string& name, const std::string& value);
    // The open key's REG_BINARY values with their bytes, in the registry's order, read in one
    // pass; values of other types are left out. None when no key is open. Never fails.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> GetBinaryValues() const;
    // The open key's REG_SZ values with their texts (up to the first zero), in one pass;
    // values of other types are left out. None when no key is open. Never fails.
    std::vector<std::pair<std::string, std::string>> GetStringValues() const;
    // A value as enumerated: its name, type and bytes.
    struct TValue {
        std::string Name;
        DWORD Type = 0;
        std::vector<std::uint8_t> Data;
    };
    // At most count of the open key's values (subkeys' names), from the one at index first on,
    // in the registry's order; atEnd: the last one came with them. None when no key is open.
    std::vector<TValue> GetValuesFrom(DWORD first, DWORD count, bool& atEnd) const;
    // How many values the open key holds; 0 when none is open.
    DWORD ValueCount() const;
    std::vector<std::string> GetKeyNamesFrom(DWORD first, DWORD count, bool& atEnd) const;
    // One REG_BINARY value's bytes; false when it is missing, of another type or no key is
    // open. Never fails.
    bool ReadBinary(const std::string& name, std::vector<std::uint8_t>& data) const;
    // Writes a REG_BINARY; errors as WriteInteger.
    void WriteBinary(const std::string& name, const std::vector<std::uint8_t>& data);
    // Whether the open key holds the value; false when no key is open. Never fails.
    bool ValueExists(const std::string& name) const;

    // The names of the open key's subkeys, in the registry's order; none when no key is open.
    std::vector<std::string> GetKeyNames() const;
    // The names of the open key's values, in the registry's order; none when no key is open.
    std::vector<std::string> GetValueNames() const;
    // Deletes the subkey of the open key (one without subkeys of its own); false when refused.
    bool DeleteKey(const std::string& key);
    // Deletes a value of the open key; false when it is missing or refused.
    bool DeleteValue(const std::string& name);
    // Writes the open key's changes to the disk before it answers.
    void FlushKey();

private:
    enum class TReadOutcome { Read, Missing, OtherType, Unreadable };
    TReadOutcome QueryInteger(const std::string& name, int32_t& value) const;
    TReadOutcome QueryString(const std::string& name, std::string& value) const;
    bool Open(const std::string& key, bool canCreate, REGSAM access);
    // The names of the open key's subkeys (keys) or values, in the registry's order.
    std::vector<std::string> EnumNames(bool keys) const;
    // The open key's values of that type with their bytes, in one pass.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> EnumValues(DWORD type) const;

    HKEY rootKey_ = HKEY_CURRENT_USER;
    TRegistryKey currentKey_;
    std::string currentPath_;
};
