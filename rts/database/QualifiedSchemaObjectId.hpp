// A catalog object named by its catalog and its 32-bit id within one entry kind.
#pragma once

#include <compare>
#include <cstdint>

namespace norda {

class DatabaseCatalog;

// Kind is the catalog entry kind (2: table). Ordered by catalog address, then id.
template <uint8_t Kind>
struct QualifiedSchemaObjectId {
   const DatabaseCatalog* catalog = nullptr;
   uint32_t id = 0;

   auto operator<=>(const QualifiedSchemaObjectId&) const = default;
};

}
