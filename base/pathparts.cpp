#include "base/pathparts.h"

#include "base/text.h"

namespace {

std::string::size_type NameStart(const std::string& path) {
    const auto separator = path.find_last_of("\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

} // namespace

std::string FolderPart(const std::string& path) {
    return path.substr(0, NameStart(path));
}

std::string FileNamePart(const std::string& path) {
    return path.substr(NameStart(path));
}

std::string BaseName(const std::string& path) {
    const std::string name = FileNamePart(path);
    return name.substr(0, name.find_last_of('.'));
}

bool SamePath(const std::string& a, const std::string& b) {
    return a.size() == b.size() && FoldAZ(a) == FoldAZ(b);
}
