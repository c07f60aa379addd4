#include "base/inifile.h"

#include "base/exception.h"

#include <windows.h>

#include <utility>

namespace {
// The profile functions' buffer: values are read up to 2047 characters.
constexpr DWORD kValueBufferSize = 2048;
}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    char buffer[kValueBufferSize];
    const DWORD length =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer,
                                 kValueBufferSize, fileName_.c_str());
    return std::string(buffer, length);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    fileName_.c_str()))
        throw EIniFileException("Unable to write to " + fileName_);
}
