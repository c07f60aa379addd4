// Reading a module file's headers as a PE image, without loading it.
#pragma once

#include <windows.h>

#include <string>

namespace peimage {

// The processor of the libraries this process can load (IMAGE_FILE_MACHINE_I386 or _AMD64).
WORD HostMachine();

// The machine field of the file's PE header; 0 when the file cannot be read or is no PE image.
WORD FileMachine(const std::string& path);

}  // namespace peimage
