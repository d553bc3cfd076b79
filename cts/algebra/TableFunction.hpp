// The plan operator of a built-in table function, as far as plan inspection needs it: which of
// the table functions it calls.
#pragma once

#include "cts/algebra/Operator.hpp"

#include <cstdint>

namespace norda::algebra {

enum class TableFunctionKind : uint8_t {
   PgOptionsToTable = 0,
   RegexpMatches = 1,
   Sequence = 2,
   Unnest = 3,
   UnnestVector = 4,
   JsonArrayElements = 5,
   JsonEach = 6
};

class TableFunction : public Operator {
   public:
   OperatorKind getKind() const final { return OperatorKind::TableFunction; }
   virtual TableFunctionKind getFunctionKind() const = 0;
};

}
