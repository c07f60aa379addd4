#include "catalogue/peimage.h"

#include <memory>

namespace peimage {

WORD HostMachine() {
#if defined(_WIN64)
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

WORD FileMachine(const std::string& path) {
    const HANDLE raw = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return 0;
    const std::unique_ptr<void, decltype(&CloseHandle)> file(raw, &CloseHandle);
    IMAGE_DOS_HEADER dos{};
    DWORD read = 0;
    if (!ReadFile(file.get(), &dos, sizeof dos, &read, nullptr) || read != sizeof dos ||
        dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0)
        return 0;
    if (SetFilePointer(file.get(), dos.e_lfanew, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return 0;
    struct {
        DWORD Signature;
        IMAGE_FILE_HEADER File;
    } nt{};
    if (!ReadFile(file.get(), &nt, sizeof nt, &read, nullptr) || read != sizeof nt ||
        nt.Signature != IMAGE_NT_SIGNATURE)
        return 0;
    return nt.File.Machine;
}

}  // namespace peimage
