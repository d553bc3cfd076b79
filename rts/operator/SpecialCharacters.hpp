// The set of special characters a text scanner stops at, packed into eight bytes for a 16-byte compare.
#pragma once

#include <array>
#include <string_view>

namespace norda {

// The non-zero bytes of characters, in order, followed by zero bytes; a zero byte stands for an
// absent character (such as a missing quote) and is left out. Bytes beyond the eighth non-zero one
// do not fit and are dropped.
std::array<char, 8> packSpecialCharacters(std::string_view characters) noexcept;

}
