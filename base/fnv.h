// FNV-1a, 32 bits: the hash that names the records of the program's stores and checks their
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fnv {

constexpr std::uint32_t Offset = 2166136261u;
constexpr std::uint32_t Prime = 16777619u;

// hash continued over size bytes at data; Offset starts a new one.
constexpr std::uint32_t Hash(const unsigned char* data, std::size_t size,
                             std::uint32_t hash = Offset) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= Prime;
    }
    return hash;
}

// hash continued over the bytes of text.
constexpr std::uint32_t Hash(std::string_view text, std::uint32_t hash = Offset) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= Prime;
    }
    return hash;
}

}  // namespace fnv
