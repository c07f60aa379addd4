#include "catalogue/modulehold.h"

#include <windows.h>

bool TModuleHold::Identify(const std::string& path, TIdentity& identity) {
    // Only the attributes: this open shares everything, so that it disturbs nobody.
    const TFileHandle file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    return file && IdentifyOpen(file.Get(), identity);
}

bool TModuleHold::IdentifyOpen(HANDLE file, TIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity.Volume = info.dwVolumeSerialNumber;
    identity.Index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.WriteTime = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool TModuleHold::Take(const std::string& path) {
    path_ = path;
    file_.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr));
    // What the file is now: read through the hold itself, where there is one.
    noted_ = file_ ? IdentifyOpen(file_.Get(), identity_) : Identify(path, identity_);
    return noted_;
}

bool TModuleHold::Unchanged() const {
    TIdentity now;
    return noted_ && Identify(path_, now) && now == identity_;
}
