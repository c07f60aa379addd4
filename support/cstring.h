// String helpers: splitting at a delimiter and padding numbers to a width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TStringArray = std::vector<std::string>;

// The parts of text between delimiters. Empty leading and inner parts are kept; a trailing
// delimiter adds no empty last part; an empty text gives an empty array.
TStringArray SplitString(const std::string& text, char delimiter);

// number in decimal, with fill characters put in front (also in front of a minus sign) until
// it is width characters long. A longer text is returned whole.
std::string PadNumber(int32_t number, int width, char fill);
