// The two case forms of one character of a name, as the trie enters them.
#include "rts/runtime/locale/NameTrie.hpp"

#include "infra/util/Utf8.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include <bit>

namespace norda::nametrie {

namespace {

// The classic UTF-8 forms of 1 to 6 bytes, for values up to 0x7FFFFFFF.
unsigned encode(uint32_t code, unsigned char* out) {
   if (code < 0x80) {
      out[0] = static_cast<unsigned char>(code);
      return 1;
   }
   unsigned length = code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x200000 ? 4 : code < 0x4000000 ? 5 : 6;
   for (unsigned i = length - 1; i > 0; --i) {
      out[i] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      code >>= 6;
   }
   out[0] = static_cast<unsigned char>((0xFF00 >> length) | code);
   return length;
}

}

CaseForms caseFormsAt(const unsigned char* position, const unsigned char* end) {
   CaseForms forms{};
   uint32_t code;
   unsigned char lead = *position;
   unsigned ones = static_cast<unsigned>(std::countl_one(lead));
   if (lead < 0x80) {
      code = lead;
      forms.length = 1;
   } else if (ones >= 2 && ones <= 6 && position + ones <= end) {
      code = utf8::decodeSequence(position, lead, ones);
      forms.length = ones;
   } else {
      // A stray byte, or a sequence the name cuts off, stands for a space.
      code = ' ';
      forms.length = 1;
   }
   forms.upperLength = encode(mapUpper(code), forms.upper);
   forms.lowerLength = encode(mapLower(code), forms.lower);
   return forms;
}

}
