// The packing of a text scanner's special characters into eight bytes.
#include "rts/operator/SpecialCharacters.hpp"

namespace norda {

std::array<char, 8> packSpecialCharacters(std::string_view characters) noexcept {
   std::array<char, 8> packed{};
   size_t next = 0;
   for (char c : characters) {
      if (c == 0) continue;
      if (next == packed.size()) break;
      packed[next++] = c;
   }
   return packed;
}

}
