// The result format codes of the client protocol: their names as settings and SET take them and
// as the server displays them.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

struct FormatCode {
   enum Tag : uint16_t {
      Text = 0,
      PGBinary = 1,
      // The engine's own binary format.
      NordaBinary = 2,
   };

   // "text", "pgbinary" or "nordabinary" without regard to ASCII case; false for anything else,
   // leaving code untouched.
   static bool parse(std::string_view text, Tag& code);
   // "Text", "PGBinary" or "NordaBinary"; "Unknown" for a value that is none of them.
   static const char* toString(Tag code);
};

}
