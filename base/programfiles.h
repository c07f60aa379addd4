// The program's own file and the stamp of a file: what the program knows of files without
// opening them.
#pragma once

#include <cstdint>
#include <string>

// The full path of the running executable, as the system reports it for the process, in the
// ANSI code page. When that code page cannot spell it (a folder named in another script), the
// short form of the path, which it can, where the volume keeps short names; else empty.
std::string ExecutablePath();

// The size and last write time (the file time as one number) of the file at path, by which a
// file rewritten since is told from the one that was; false when they cannot be read.
bool ReadFileStamp(const std::string& path, std::uint64_t& size, std::uint64_t& writeTime);
