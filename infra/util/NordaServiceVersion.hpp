// The service version clients and nodes agree on for the engine's protocol extensions: major and minor number.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norda {

namespace json {
class IO;
template <typename T>
struct ValueIO;
}

struct NordaServiceVersion {
   uint32_t majorVersion = 0;
   uint32_t minorVersion = 0;

   // Major first, then minor.
   auto operator<=>(const NordaServiceVersion&) const = default;

   // The versions this server speaks: one closed range, fixed at build time.
   static const NordaServiceVersion minSupported;
   static const NordaServiceVersion maxSupported;

   // Decimal numbers of 32 bits separated by single '.'s; a missing minor number is 0 and numbers
   // after the second must be 0. Throws norda::RuntimeException 0AS02 for anything else.
   static NordaServiceVersion parse(std::string_view text);
   // The version when it lies from minSupported to maxSupported; else 0AS02.
   static NordaServiceVersion requireSupported(NordaServiceVersion version);
   // "major.minor".
   std::string toString() const;
};

// The versions from minVersion to maxVersion; an absent bound does not limit.
struct NordaServiceVersionRange {
   std::optional<NordaServiceVersion> minVersion;
   std::optional<NordaServiceVersion> maxVersion;

   // Both bounds inclusive.
   bool contains(NordaServiceVersion version) const {
      return (!minVersion || *minVersion <= version) && (!maxVersion || version <= *maxVersion);
   }
};

namespace json {
// {"majorVersion": ..., "minorVersion": ...}, both required.
template <>
struct ValueIO<NordaServiceVersion> {
   static void input(IO& io, NordaServiceVersion& value);
   static void output(IO& io, const NordaServiceVersion& value);
};
}

}
