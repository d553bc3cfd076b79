// Column access of one tuple: through its tuple struct when it has one, else through its partition's layout.
#include "cts/codegen/partition/TupleAccess.hpp"

#include "cts/codegen/partition/Partition.hpp"

namespace norda::codegen {

TupleAccess::TupleAccess(ScanAccess& scanAccess, values::RawValue row, ElementPointer tuple)
   : scanAccess(scanAccess), row(row), tuple(tuple) {
   if (tuple.value.value == ir::IRValue::None) scanAccess.partition.materializeTupleValues(*this);
}

values::RawValue TupleAccess::loadIsNull(CodeGen& codegen, uint32_t column) {
   if (tuple.value.value != ir::IRValue::None)
      return scanAccess.partition.getTupleLayout().loadColumnIsNull(codegen, tuple.value, column);
   return scanAccess.partition.loadIsNull(codegen, *this, column);
}

SqlValue TupleAccess::loadValue(CodeGen& codegen, uint32_t column) {
   if (tuple.value.value != ir::IRValue::None) return scanAccess.partition.getTupleLayout().loadColumn(codegen, tuple.value, column);
   return scanAccess.partition.loadValue(codegen, *this, column);
}

}
