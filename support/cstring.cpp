#include "support/cstring.h"

TStringArray SplitString(const std::string& text, char delimiter) {
    TStringArray parts;
    std::string::size_type start = 0;
    for (auto pos = text.find(delimiter); pos != std::string::npos;
         pos = text.find(delimiter, start)) {
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

std::string PadNumber(int32_t number, int width, char fill) {
    std::string text = std::to_string(number);
    if (width > 0 && text.size() < static_cast<std::string::size_type>(width))
        text.insert(0, static_cast<std::string::size_type>(width) - text.size(), fill);
    return text;
}
