// Text of the program: strings of the ANSI code page, as the plug-in interface and the link
// files speak them, and the wide strings of the shell and the accessibility interface.
#pragma once

#include <string>
#include <string_view>

// text in the ANSI code page as a wide string.
std::wstring AnsiToWide(std::string_view text);
// text in the ANSI code page; characters it lacks become the code page's default character.
std::string WideToAnsi(std::wstring_view text);
// text in the ANSI code page, or empty when some character has no exact equivalent there.
std::string ExactAnsi(std::wstring_view text);

// text with the letters A to Z turned into a to z; nothing else changes (the rule by which
// paths of plug-in modules compare).
std::string FoldAZ(std::string text);
