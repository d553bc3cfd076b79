// The names of each parse-tree node kind, of its variants and of its fields, for readers that show trees.
#pragma once

#include <cstdint>
#include <span>

namespace norda::sqlparser {

struct ASTKindDescriptor {
   const char* name;
   // Indexed by variant number; empty for a kind without variants.
   std::span<const char* const> variants;
   // In child order.
   std::span<const char* const> fields;
};

// The descriptor of a kind below astql::kindCount.
const ASTKindDescriptor& describeKind(uint32_t kind);

}
