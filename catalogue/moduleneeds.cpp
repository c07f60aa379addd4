#include "catalogue/moduleneeds.h"

#include "catalogue/peimage.h"
#include "support/cfile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace moduleneeds {

namespace {

// A chain deeper than this, or more libraries than this, is not followed further.
constexpr std::size_t MaxDepth = 16;
constexpr std::size_t MaxLibraries = 256;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name the system resolves through its schema of API sets, not as a file.
bool IsApiSet(const std::string& lower) {
    return lower.rfind("api-", 0) == 0 || lower.rfind("ext-", 0) == 0;
}

std::string SystemFolder() {
    char folder[MAX_PATH] = "";
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(folder) : std::string();
}

// One walk over the import tables, from the module down.
class TWalk {
public:
    // ownOnly: the libraries beside the module alone; the others are taken as the system's.
    TWalk(const std::string& path, WORD machine, bool ownOnly, TFolderFiles* files = nullptr)
        : folder_(path.substr(0, path.find_last_of("\\/") + 1)),
          system_(ownOnly ? std::string() : SystemFolder()), machine_(machine), ownOnly_(ownOnly),
          files_(files) {}

    TNeeds Run(const std::string& path) {
        seen_.insert(Lower(FileName(path)));
        Visit(path, {FileName(path)});
        return std::move(needs_);
    }

private:
    // The imports of the module at path; chain: its file name, then who needs it.
    void Visit(const std::string& path, const std::vector<std::string>& chain) {
        if (chain.size() > MaxDepth) return;
        for (const peimage::TImport& import : peimage::Imports(path)) {
            const std::string lower = Lower(import.Library);
            if (seen_.insert(lower).second) {
                if (seen_.size() <= MaxLibraries) Find(import, chain);
                continue;
            }
            // Met before: loaded once, but what this module takes of it must be there too.
            const auto own = own_.find(lower);
            if (own != own_.end()) CheckFunctions(own->second, import, chain);
        }
    }

    void Find(const peimage::TImport& import, const std::vector<std::string>& chain) {
        const std::string beside = folder_ + import.Library;
        if (files_ != nullptr ? files_->Has(folder_, import.Library) : IsFile(beside)) {
            Own(beside, import, chain);
            return;
        }
        if (ownOnly_ || IsApiSet(Lower(import.Library)) ||
            (!system_.empty() && IsFile(system_ + "\\" + import.Library))) {
            needs_.SystemLibraries.push_back(import.Library);
            return;
        }
        needs_.Problems.push_back(TProblem{TKind::Missing, import.Library, chain, 0, {}});
    }

    // A library beside the module: for this processor, sound, with every function taken of it.
    void Own(const std::string& path, const peimage::TImport& import, const std::vector<std::string>& chain) {
        needs_.OwnLibraries.push_back(path);
        if (peimage::Machine(path) == machine_) own_.emplace(Lower(import.Library), path);
        const WORD machine = peimage::Machine(path);
        if (machine == 0) {
            needs_.Problems.push_back(TProblem{TKind::Damaged, import.Library, chain, 0, {}});
            return;
        }
        if (machine != machine_) {
            needs_.Problems.push_back(TProblem{TKind::OtherProcessor, import.Library, chain, machine, {}});
            return;
        }
        CheckFunctions(path, import, chain);
        std::vector<std::string> deeper{import.Library};
        deeper.insert(deeper.end(), chain.begin(), chain.end());
        Visit(path, deeper);
    }

    void CheckFunctions(const std::string& path, const peimage::TImport& import,
                        const std::vector<std::string>& chain) {
        const std::vector<std::string> missing = peimage::MissingExports(path, import);
        if (!missing.empty())
            needs_.Problems.push_back(TProblem{TKind::MissingFunction, import.Library, chain, 0, missing});
    }

    const std::string folder_;  // with its closing separator
    const std::string system_;
    const WORD machine_;
    const bool ownOnly_;
    TFolderFiles* const files_;
    std::set<std::string> seen_;  // lower-case names: the loader loads a name once
    std::map<std::string, std::string> own_;  // lower-case name -> path, of sound own libraries
    TNeeds needs_;
};

}  // namespace

WORD HostMachine() {
#if defined(_WIN64)
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

TNeeds Resolve(const std::string& path, WORD machine) { return TWalk(path, machine, false).Run(path); }

std::vector<TProblem> OwnLibraryProblems(const std::string& path, TFolderFiles* files) {
    return TWalk(path, HostMachine(), true, files).Run(path).Problems;
}

bool TFolderFiles::Has(const std::string& folder, const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\\' && c != '/';
    });
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    if (!plain || base.empty()) return IsFile(base + "\\" + name);
    const std::string key = Lower(base);
    auto listed = folders_.find(key);
    if (listed == folders_.end()) {
        listed = folders_.emplace(key, std::unordered_set<std::string>()).first;
        ListFileNames(base, listed->second, std::numeric_limits<std::size_t>::max());
    }
    return listed->second.count(Lower(name)) != 0;
}

}  // namespace moduleneeds
