// The parts of a path: its folder, its file name and the file name without its extension. A
// path is split at its last "\" or ":", so that "C:name" has the folder "C:"; nothing else is
// looked at (no "/", no check of the file system).
#pragma once

#include <string>

// Everything up to and including the last "\" or ":" of path; empty when it has neither.
std::string FolderPart(const std::string& path);
// What follows the last "\" or ":" of path.
std::string FileNamePart(const std::string& path);
// The file name of path without its last extension (from its last "." on); a name without a
// dot stays whole.
std::string BaseName(const std::string& path);
// True when the paths are equal after the letters A to Z have been turned into a to z;
// nothing else is normalised (other letters, short names, relative parts).
bool SamePath(const std::string& a, const std::string& b);
