// The catalog's description of one column of a relation.
#pragma once

#include "cts/codegen/types/Type.hpp"

#include <string>

namespace norda {

struct Column {
   std::string name;
   // Carries the column's nullability.
   Type type;

   friend bool operator==(const Column&, const Column&) = default;
};

}
