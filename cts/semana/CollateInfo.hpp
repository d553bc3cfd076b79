// The collation of an analysed expression or of a column, with how it was derived.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

struct CollateInfo {
   enum class Derivation : uint8_t { None = 0, ImplicitConflict = 1, ExplicitConflict = 2, Implicit = 3, Explicit = 4 };

   std::string collation;
   Derivation derivation = Derivation::None;

   bool operator==(const CollateInfo&) const = default;
};

}
