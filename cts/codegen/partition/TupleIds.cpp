// Combining and splitting tuple ids in generated code.
#include "cts/codegen/partition/TupleIds.hpp"

#include "ir/IRCodegen.hpp"

namespace norda::codegen {

values::RawValue encodeTupleId(CodeGen& codegen, uint32_t partitionBits, values::RawValue partitionNumber, values::RawValue row) {
   // Without partition bits the general path would have to shift by the full 64 bits.
   if (partitionBits == 0) return row;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // Widening comes before the shift, as a 32-bit value would lose the number. With 6 bits,
   // partition 3 becomes 3 << 58; the row is not masked, so it must stay below 2^58.
   ir::IRValue high = builder.shl(builder.zext(partitionNumber.value, ir::Type::Int64), builder.constInt64(64 - partitionBits));
   return {&codegen, builder.bitOr(high, row.value, "tid")};
}

std::pair<values::RawValue, values::RawValue> decodeTupleId(CodeGen& codegen, uint32_t partitionBits, values::RawValue tupleId) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   if (partitionBits == 0) return {{&codegen, builder.constInt32(0)}, tupleId};
   ir::IRValue number = builder.trunc(builder.lshr(tupleId.value, builder.constInt64(64 - partitionBits)), ir::Type::Int32);
   // For 6 bits the mask keeps the low 58 bits, exactly those the partition number does not
   // occupy.
   ir::IRValue row = builder.bitAnd(tupleId.value, builder.constInt64(static_cast<int64_t>(~uint64_t{0} >> partitionBits)), "row");
   return {{&codegen, number}, {&codegen, row}};
}

}
