// File and path helpers: whether a file exists, trailing backslashes, the maker's shared
// folder, version-resource strings, the shell's long form of a path, and the recursive file
// search.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// True when path names an existing file; false for a folder and for nothing at all.
bool FileExists(const std::string& path);

// A drive path ("C:\...") or a network path ("\\server\..."), "/" counting as "\": a name that
// depends neither on the current folder nor on the search path.
bool IsFullPath(const std::string& path);

// add = true: path with one trailing "\" (unchanged when it already ends in one);
// add = false: path with one trailing "\" removed, if it ends in one.
// An empty path stays empty either way. Only the last byte is looked at.
std::string SetTrailingBackslash(const std::string& path, bool add);

// The common-files folder as the machine-wide registry names it: the maker's own
// "BVCommonFiles" setting when present, else the system's "CommonFilesDir"; empty when neither
// can be read. A value of a type other than a string raises ERegistryException.
std::string GetCommonFilesDir();

// GetCommonFilesDir() + "\BVS Shared", without a trailing backslash ("BVS Shared" alone when
// no common-files folder is known).
std::string GetSharedFolder();

// The string valueName of the first translation of fileName's version resource; empty when
// the file, the resource, its translation table or the value is missing.
std::string GetVersionInfoString(const std::string& fileName, const std::string& valueName);

// The shell's parsing name of an existing file or folder: its full path with the long names
// of every part. Raises EOleSysError (result code and system text) when the shell cannot parse
// the path; empty when the shell gives no name. COM must be initialised on the calling thread.
std::string GetLongFileName(const std::string& path);

// Appends to list the files below folder that match mask ("*" and "?", case ignored; the mask
// may begin with a sub-path relative to folder). Ordinary, read-only, hidden, system and
// archive files match; directories do not. relative = true appends the names relative to
// folder, else full paths. recursive = true also searches every subfolder whose name does not
// begin with "."; the matches of subfolders come before those of the folder itself. The list
// is never cleared; a missing folder adds nothing.
void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool relative, bool recursive);
// Puts into names the names of the files in folder (not of its subfolders), long and short,
// with the letters A to Z folded (FoldAZ), at most max of them. False when the folder could
// not be listed (missing, unreadable, or empty of all entries); names is then left empty.
bool ListFileNames(const std::string& folder, std::unordered_set<std::string>& names,
                   std::size_t max);
