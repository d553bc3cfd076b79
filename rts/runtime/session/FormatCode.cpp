// Names of the result format codes of the client protocol.
#include "rts/runtime/session/FormatCode.hpp"

#include "infra/util/StringHelpers.hpp"

#include <iterator>
#include <string>

namespace norda {

namespace {

// Translates result format codes to names and back through one table whose row index is the code's
// number, so its rows must keep the order of the Tag values.
struct FormatCodeName {
   const char* parsed;
   const char* displayed;
};

constexpr FormatCodeName formatCodeNames[] = {
   {"text", "Text"},
   {"pgbinary", "PGBinary"},
   {"nordabinary", "NordaBinary"},
};

}

bool FormatCode::parse(std::string_view text, Tag& code) {
   std::string lower = toLower(std::string(text));
   for (uint16_t i = 0; i < std::size(formatCodeNames); ++i) {
      if (lower == formatCodeNames[i].parsed) {
         // "PGBinary" is lowered to "pgbinary", matches row 1 and so yields code 1.
         code = static_cast<Tag>(i);
         return true;
      }
   }
   return false;
}

const char* FormatCode::toString(Tag code) {
   return code < std::size(formatCodeNames) ? formatCodeNames[code].displayed : "Unknown";
}

}
