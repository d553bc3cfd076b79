// Repair of ill-formed UTF-8, shared by the length count and the writer so both agree.
#include "infra/osdep/Utf8Repair.hpp"

#include "infra/util/Utf8.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

constexpr char replacement[3] = {'\xEF', '\xBF', '\xBD'};

// Walks the input and hands every piece of the result to the sink: copy(pointer, length) for
// kept bytes, replace() for one replacement character.
template <typename Copy, typename Replace>
void repair(const char* data, uint64_t length, Copy&& copy, Replace&& replace) {
   static constexpr uint32_t smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
   auto p = reinterpret_cast<const unsigned char*>(data);
   auto end = p + length;
   while (p < end) {
      unsigned char lead = *p;
      if (lead < 0x80) {
         // Copy the run of plain ASCII at once.
         auto run = p;
         while (run < end && *run && *run < 0x80) ++run;
         if (run != p) {
            copy(p, static_cast<uint64_t>(run - p));
            p = run;
         } else {
            replace();
            ++p;
         }
         continue;
      }
      unsigned announced = std::countl_one(lead);
      if (announced < 2 || announced > 6) {
         // A continuation byte where a lead byte belongs, or 0xFE / 0xFF.
         replace();
         ++p;
         continue;
      }
      unsigned present = 1;
      while (present < announced && p + present < end && (p[present] & 0xC0) == 0x80) ++present;
      if (present < announced) {
         // Cut short by the end of the input or by a byte that does not continue the sequence;
         // the repair goes on at that byte.
         replace();
         p += present;
         continue;
      }
      uint32_t codePoint = utf8::decodeSequence(p, lead, announced);
      if (codePoint > 0x10FFFF || codePoint < smallest[announced] || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
         replace();
      else
         copy(p, announced);
      p += announced;
   }
}

}

uint64_t repairedUtf8Length(const char* data, uint64_t length) {
   uint64_t result = 0;
   repair(data, length, [&](const unsigned char*, uint64_t n) { result += n; }, [&] { result += sizeof(replacement); });
   return result;
}

void repairUtf8Into(const char* data, uint64_t length, char* output) {
   repair(
      data, length,
      [&](const unsigned char* bytes, uint64_t n) {
         std::memcpy(output, bytes, n);
         output += n;
      },
      [&] {
         std::memcpy(output, replacement, sizeof(replacement));
         output += sizeof(replacement);
      });
}

std::string makeValidUtf8(const char* data, uint64_t length) {
   bool high;
   if (utf8::isValid(data, length, high)) return std::string(data, length);
   std::string result(repairedUtf8Length(data, length), '\0');
   repairUtf8Into(data, length, result.data());
   return result;
}

}
