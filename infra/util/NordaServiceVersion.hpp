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
   uint32_t major = 0;
   uint32_t minor = 0;

   // Major first, then minor.
   auto operator<=>(const NordaServiceVersion&) const = default;

   // Decimal numbers separated by '.'; empty numbers are skipped and numbers after the second
   // must be 0. Throws norda::RuntimeException: 22023 for other characters or no number, 0AS02
   // for a third number that is not 0 or a number beyond 32 bits.
   static NordaServiceVersion parse(std::string_view text);
   // "major.minor".
   std::string toString() const;
};

// The versions from minVersion to maxVersion; an absent bound does not limit.
struct NordaServiceVersionRange {
   std::optional<NordaServiceVersion> minVersion;
   std::optional<NordaServiceVersion> maxVersion;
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
