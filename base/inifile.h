// The INI-file class: string values of a profile (INI) file, read and written
// through the system's profile functions.
#pragma once

#include <string>

class TIniFile {
public:
    // fileName should be a full path: the system looks for a bare name in the Windows folder.
    explicit TIniFile(std::string fileName);

    // The value of key in section (both compared without regard to letter case), with the
    // blanks around it dropped and at most 2047 characters long; defaultValue when the file,
    // the section or the key is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Writes key = value in section, creating the file, section and key as needed. Raises
    // EIniFileException "Unable to write to <path>" when the system refuses.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};
