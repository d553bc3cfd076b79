// Where a result column comes from: the table column it reads unchanged, or none.
#pragma once

#include <cstdint>

namespace norda {

// 16 bytes: a relation identifier (-1: no source table), the table's object id, the column index
// and whether the relation identifier names the table.
struct ColumnReference {
   int32_t relationId = -1;
   uint32_t tableOid = 0;
   uint32_t columnIndex = 0;
   uint8_t useRelationId = 0;

   static constexpr ColumnReference none() { return {}; }
   bool hasSource() const { return relationId != -1; }
   bool operator==(const ColumnReference&) const = default;
};

static_assert(sizeof(ColumnReference) == 16);

}
