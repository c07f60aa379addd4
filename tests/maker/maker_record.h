// What a stand-in maker library received in its last call.
#pragma once

#include <cstdint>
#include <string>

struct MakerCallRecord {
    int Calls = 0;
    const void* Application = nullptr;
    // infobox: title, second, third, fourth text; relchk: title, second text, product, third
    std::string Texts[4];
    int32_t Number = -1;
};

using RecordedCallProc = const MakerCallRecord* (*)();
