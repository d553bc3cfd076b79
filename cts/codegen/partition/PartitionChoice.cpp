// Choosing a tuple's partition by its key and looping over the partitions in generated code.
#include "cts/codegen/partition/PartitionChoice.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

values::RawValue emitPartitionOfKey(CodeGen& codegen, const SqlValue& key, uint32_t partitionCount) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // A database without partitions holds no rows that a partition number could be asked for.
   if (!partitionCount) return {&codegen, builder.constInt32(0)};
   // A value hashes with its type's NULL flag: the key is hashed as nullable whether or not this value can be
   // NULL, so that a stored value, a restriction's constant and a referencing value agree.
   SqlValue value = key;
   value.type = value.type.withNullable(true);
   const Collator* const collators[] = {nullptr};
   values::RawValue hash = Hash::hashValues(codegen, std::span(&value, 1), collators, Hash::HashMethod::Default);
   ir::IRValue truncated = builder.trunc(hash.value, ir::Type::Int32);
   return {&codegen, builder.urem(truncated, builder.constInt32(static_cast<int32_t>(partitionCount)), "partitionNo")};
}

void emitPartitionLoop(CodeGen& codegen, uint32_t partitionCount,
                       const std::function<void(values::RawValue partitionNo, ir::BlockId loopDone)>& body) {
   if (!partitionCount) return;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "partitions", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "loopDone", function).getId();
   codegen.br(loop);
   codegen.setInsertBlockNoLink(loop);
   values::RawValue number = codegen.createPhi(ir::Type(ir::Type::Int32), 2, "partitionNo");
   codegen.setPhiIncoming(number, 0, {&codegen, builder.constInt32(0)}, entry);
   body(number, done);
   if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the body of a partition loop ended its block");
   ir::IRValue next = builder.add(number.value, builder.constInt32(1), "nextPartitionNo");
   codegen.setPhiIncoming(number, 1, {&codegen, next}, codegen.getCurrentBlock());
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.ult(next, builder.constInt32(static_cast<int32_t>(partitionCount)))}), loop,
                  done);
   codegen.setInsertBlockNoLink(done);
}

}
