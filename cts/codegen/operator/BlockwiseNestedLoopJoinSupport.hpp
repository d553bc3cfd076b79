// What the blockwise nested-loop join's translator and its pair function share: the join kinds as bit sets, the
// mark byte values, the outer modes and result bits of "bnlJoinTuples", the members of the run-time object that
// generated code reads, and a counting loop.
#pragma once

#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/BlockwiseNestedLoopJoin.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace norda::codegen::bnl {

// The kinds as bit sets over their numbers: those whose stored left tuples carry a mark byte, those whose right
// tuples do, those that report left tuples without a partner in a final pass, those that judge every right tuple
// against a sentinel behind the left tuples, and those whose results let a loop stop early over the right tuples
// of a left one (left skipping) or over the left tuples of a right one (right skipping).
constexpr unsigned leftMarkKinds = 0x55A;
constexpr unsigned rightMarkKinds = 0xAAC;
constexpr unsigned leftPreservingKinds = 0x54A;
constexpr unsigned rightPreservingKinds = 0xA8C;
constexpr unsigned leftSkippingKinds = 0x150;
constexpr unsigned rightSkippingKinds = 0x2A0;

inline bool inSet(algebra::JoinType kind, unsigned mask) { return (mask >> static_cast<unsigned>(kind)) & 1; }

// Mark bytes: no partner yet, a comparison that was NULL (a three-valued mark), a partner.
constexpr int8_t unmatchedMark = 0, nullMark = 1, joinedMark = 2;
// Outer modes: a pair; a left tuple alone (its partner's values NULL); a right tuple alone (at the sentinel).
constexpr int8_t pairCheck = 0, leftOuterCheck = 1, rightOuterCheck = 2;
// Result bits: the left mark changed; the right tuple needs no more left tuples; the left tuple needs no more
// right tuples; the consumer above the join ended the pipeline.
constexpr int32_t resultLeftChanged = 1, resultRightDone = 2, resultLeftDone = 4, resultStop = 8;

constexpr uint32_t auxEndOffset = BlockwiseNestedLoopJoin::auxEndOffset;
constexpr uint32_t leftSizeOffset = BlockwiseNestedLoopJoin::leftSizeOffset;
constexpr uint32_t rightSizeOffset = BlockwiseNestedLoopJoin::rightSizeOffset;
constexpr uint32_t spooledOffset = BlockwiseNestedLoopJoin::spooledOffset;

inline const ir::Type byteType(ir::Type::Int8);
inline const ir::Type wordType(ir::Type::Int64);
inline const ir::Type flagType(ir::Type::Int1);

inline values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The address bytes behind the pointer.
inline ir::IRValue bytesBehind(ir::IRCodegen& ir, ir::IRValue pointer, int64_t bytes, std::string_view name = {}) {
   const ir::IRValue offset = ir.constInt64(bytes);
   return ir.gep(byteType, pointer, {&offset, 1}, name);
}

inline ir::IRValue loadField(ir::IRCodegen& ir, ir::IRValue object, uint32_t offset, const ir::Type& type, std::string_view name) {
   return ir.load(type, bytesBehind(ir, object, offset), {}, name);
}

inline void storeField(ir::IRCodegen& ir, ir::IRValue object, uint32_t offset, const ir::Type& type, ir::IRValue value) {
   ir.store(type, bytesBehind(ir, object, offset), value, {});
}

// A pipeline without worker state hands its consumers none.
inline ir::IRValue threadStateOrNull(ir::IRCodegen& ir, ir::IRValue threadState) {
   return threadState == ir::IRValue::None ? ir.constPtr(nullptr) : threadState;
}

// A generated loop over the indexes [0, count) of an Int64 count, kept in a stack slot: the code emitted between
// construction and close runs once per index; exit() is the block behind the loop.
class CountingLoop {
   public:
   CountingLoop(CodeGen& codegen, ir::IRValue count, const std::string& name) {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      slot = codegen.createAlloca(wordType, "current" + name).value;
      ir.store(wordType, slot, ir.constInt64(0), {});
      loop.emplace(codegen, name);
      current = ir.load(wordType, slot, {}, "index");
      values::BasicBlock body(codegen, "body" + name);
      IfBuilder done(raw(codegen, ir.eq(current, count)), loop->getExitBlock(), body);
      codegen.setInsertBlock(body.getId());
      ir.store(wordType, slot, ir.add(current, ir.constInt64(1)), {});
   }
   CountingLoop(const CountingLoop&) = delete;
   CountingLoop& operator=(const CountingLoop&) = delete;

   ir::IRValue index() const { return current; }
   ir::BlockId exit() { return loop->getExitBlock().getId(); }
   // The back edge; code goes on behind the loop.
   void close() { loop.reset(); }

   private:
   ir::IRValue slot;
   ir::IRValue current;
   std::optional<LoopBuilder> loop;
};

}
