// The translation of a unit's IR functions into one VM code object: function set and order, block
// placement with branch fixups, phi copies on the incoming edges, switches, and the instruction
// selection of every IR instruction.
#pragma once

#include "ir/FrameSlotAllocator.hpp"
#include "ir/IRContainer.hpp"
#include "ir/VMCodeObject.hpp"
#include "ir/VMFramePlanner.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

class VMTranslator {
   public:
   // holders: one per function of the container (entry id - 1); a function reference that the
   // resolver does not answer becomes the address of its holder.
   VMTranslator(const ir::IRContainer& container, std::span<LambdaHolder> holders, FunctionResolver resolver);

   // Translates the functions, their direct callees and every function whose address is taken.
   void translate(std::span<const ir::IRFunction> functions);

   VMCodeObject& code() { return program; }
   // Functions whose holder address the code embeds, in the order they were first referenced.
   const std::vector<ir::IRFunction>& addressTakenFunctions() const { return addressTaken; }
   // The VM function index of a translated function.
   std::optional<uint32_t> functionIndex(ir::IRFunction function) const;

   private:
   // What a reference to a block patches in the instruction at `instruction`: operand a to d
   // (0 to 3), every unresolved entry of its jump table (4), or jump-table entry k (5 + k).
   struct BlockFixup {
      uint32_t instruction;
      uint32_t slot;
   };
   // A reference into a block that starts with phis: the edge gets its own copies.
   struct PendingEdge {
      uint32_t instruction;
      uint32_t slot;
      ir::BlockId source;
      ir::BlockId target;
   };
   struct FunctionState {
      uint32_t index = 0;
      bool translated = false;
   };
   // An intermediate address: a base register, a constant offset and at most one variable index
   // left for an indexed load or store.
   struct Address {
      uint32_t base;
      int64_t offset = 0;
      uint32_t temporary = noRegister;
      uint32_t index = noRegister;
      uint8_t indexKind = 0;
      uint64_t scale = 0;
   };

   static constexpr uint32_t unresolved = 0xFFFFFFFF;
   static constexpr uint32_t noRegister = 0xFFFFFFFF;

   void translateFunction(ir::IRFunction function);

   // Control flow.
   void bindBlock(ir::BlockId block);
   uint32_t blockTarget(ir::BlockId block, uint32_t slot);
   void emitPendingEdges();
   void emitPhiCopies(ir::BlockId target, ir::BlockId source);
   // An unconditional jump from the current block, with the target's phi copies before it.
   void emitJump(ir::BlockId target);
   void patch(uint32_t instruction, uint32_t slot, uint32_t target);
   bool startsWithPhi(ir::BlockId block) const;
   void selectSwitch(const ir::RecordView& view);
   void emitTableSwitch(const ir::RecordView& view, uint32_t selector, uint8_t kind, int64_t minimum, uint64_t span,
                        const std::vector<std::pair<int64_t, uint64_t>>& cases);
   void emitSearchTree(const ir::RecordView& view, uint32_t selector, uint8_t kind,
                       const std::vector<std::pair<int64_t, uint64_t>>& cases, size_t begin, size_t end, uint32_t flag);

   // Selection.
   void selectBlock(const std::vector<ir::IRValue>& instructions);
   void selectInstruction(ir::IRValue value);
   uint32_t operandRegister(ir::IRValue value);
   uint32_t registerOf(ir::IRValue value) const { return plan.valueInfo(value).slot; }
   uint32_t emit(VMOpcode opcode, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
   uint32_t temporary(uint8_t kind) { return temporaries.allocate(kind); }
   void release(uint32_t slot, uint8_t kind) { temporaries.release(slot, kind); }
   // A register holding the 64-bit constant: 0 and 1 from the reserved slots, else a temporary
   // that the caller releases (reported through `temporary`).
   uint32_t constant64(uint64_t value, uint32_t& temporary);
   Address computeAddress(const ir::RecordView& view, bool allowDeferredIndex);
   void flushOffset(Address& address);
   void selectMemoryAccess(ir::IRValue value, const ir::RecordView& view);
   void selectCall(ir::IRValue value, const ir::RecordView& view);
   void selectCast(ir::IRValue value, const ir::RecordView& view);
   void selectIntrinsic(const ir::RecordView& view);
   // Calls of run-time functions and through lambdas leave the VM through the native-call
   // registry's signatures.
   void emitNativeCall(ir::IRValue value, const ir::RecordView& view);
   void patchInternalCalls();

   const ir::IRContainer& container;
   std::span<LambdaHolder> holders;
   FunctionResolver resolver;
   VMCodeObject program;
   std::vector<FunctionState> states;
   std::vector<ir::IRFunction> addressTaken;
   std::vector<bool> isAddressTaken;
   std::unordered_map<uint32_t, uint32_t> globalOffsets;
   std::unordered_map<uint32_t, uint32_t> data128Offsets;
   // call_internal instructions whose d still holds the callee's function id.
   std::vector<uint32_t> internalCalls;

   // The function being translated.
   VMFramePlan plan;
   FrameSlotAllocator temporaries{0};
   std::vector<uint32_t> labels;
   std::vector<bool> placed;
   std::vector<std::vector<BlockFixup>> fixups;
   std::vector<PendingEdge> pendingEdges;
   ir::BlockId currentBlock = 0;
   // The overflow-checked operation whose result the following overflow instruction writes.
   ir::IRValue pendingOverflow = ir::IRValue::None;
};

}
