// Column access of one tuple: through its tuple struct when it has one, else through its partition's layout.
#include "cts/codegen/partition/TupleAccess.hpp"

#include "cts/codegen/partition/Partition.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// The body runs after all members are initialised, so the partition receives a complete access
// whose values it can fill. With a tuple pointer nothing is materialised here, and the reads below
// go through the tuple layout.
TupleAccess::TupleAccess(ScanAccess& scanAccess, values::RawValue row, ElementPointer tuple)
   : scanAccess(scanAccess), row(row), tuple(tuple) {
   if (tuple.value.value == ir::IRValue::None) scanAccess.partition.materializeTupleValues(*this);
}

// Leaves tuple empty without asking the partition to materialise anything; preloaded is what tells
// the readers to use values.
TupleAccess::TupleAccess(ScanAccess& scanAccess, values::RawValue row, std::vector<SqlValue> loaded, Loaded)
   : scanAccess(scanAccess), row(row), values(std::move(loaded)), preloaded(true) {}

TupleAccess TupleAccess::withLoadedValues(ScanAccess& scanAccess, values::RawValue row, std::vector<SqlValue> loaded) {
   return TupleAccess(scanAccess, row, std::move(loaded), Loaded{});
}

values::RawValue TupleAccess::loadIsNull(CodeGen& codegen, uint32_t column) {
   // This test has to come first: a preloaded access has no tuple pointer either and would
   // otherwise fall through to the partition.
   if (preloaded) {
      const SqlValue& value = loadedValue(column);
      return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator : values::RawValue{&codegen, codegen.getIRBuilder().constInt1(false)};
   }
   if (tuple.value.value != ir::IRValue::None)
      return scanAccess.partition.getTupleLayout().loadColumnIsNull(codegen, tuple.value, column);
   return scanAccess.partition.loadIsNull(codegen, *this, column);
}

SqlValue TupleAccess::loadValue(CodeGen& codegen, uint32_t column) {
   if (preloaded) return loadedValue(column);
   if (tuple.value.value != ir::IRValue::None) return scanAccess.partition.getTupleLayout().loadColumn(codegen, tuple.value, column);
   return scanAccess.partition.loadValue(codegen, *this, column);
}

const SqlValue& TupleAccess::loadedValue(uint32_t column) const {
   // The vector is indexed by column number, not by position in the request, so it has to reach
   // past the highest column read.
   if (column >= values.size())
      RuntimeException::throwAssertionFailed("a column read that its tuple access was not asked for");
   return values[column];
}

}
