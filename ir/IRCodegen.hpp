// The IR builder: appends records to a unit's stream, shares constants and types, keeps the function
// and block tables, and folds constants and identities as it emits instructions.
#pragma once

#include "ir/IRContainer.hpp"

#include <span>
#include <string_view>
#include <tsl/robin_map.h>
#include <unordered_map>
#include <utility>

namespace norda::codegen::ir {

class IRCodegen : public IRContainer {
   public:
   explicit IRCodegen(bool keepNames);

   // The block that emitters append to; the code generator sets it.
   BlockId currentBlock = 0;
   const bool keepNames;

   // The 1-based index of an equal type in the table, appending the type when there is none.
   uint32_t registerType(const Type& type);

   IRFunction defineFunction(std::string_view name, uint8_t resultKind, std::span<const ParameterInfo> parameters);
   // The first declaration of a native address wins; later ones return its id unchanged.
   IRFunction declareExternalFunction(std::string_view name, uint8_t resultPointerIndex, uint8_t resultKind,
                                      uint8_t resultSigned, std::span<const ParameterInfo> parameters,
                                      const void* nativeAddress, uint32_t flags);
   // The argument of the function that owns the current block.
   IRValue getArgument(uint32_t position) const;
   IRValue functionRef(IRFunction function);
   // The current function depends on the given one without calling it directly.
   void addDependency(IRFunction function);
   // The function that owns the current block.
   IRFunction currentFunction() const;

   BlockId createBlock(std::string_view name, IRFunction function);
   // Relinks block after `after` in its function's layout; the first block never moves.
   void moveBlockAfter(BlockId block, BlockId after);
   bool isBlockTerminated() const;
   // Runs emit with the block current, so that what it appends lands before the block's
   // terminator; the current block is restored afterwards, also when emit throws.
   template <class Emit>
   void emitBeforeTerminator(BlockId block, Emit&& emit) {
      TerminatorDetach detach(*this, block);
      emit();
   }

   // A place in a block: after the instructions it holds when the place is taken, before those appended later.
   struct BlockPosition {
      BlockId block = 0;
      uint32_t index = 0;
   };
   // The place at the end of the current block.
   BlockPosition currentPosition() const;
   // Runs emit with the position's block current, so that what it appends lands at the position, ahead of what
   // the block received after the position was taken; emit must not create blocks. The current block is
   // restored afterwards, also when emit throws.
   template <class Emit>
   void emitAtPosition(BlockPosition position, Emit&& emit) {
      PositionInsert insert(*this, position);
      emit();
   }

   // Constants: an equal constant is shared; the name is kept only by the first.
   IRValue constInt1(bool value, std::string_view name = {});
   IRValue constInt8(int8_t value, std::string_view name = {});
   IRValue constInt16(int16_t value, std::string_view name = {});
   IRValue constInt32(int32_t value, std::string_view name = {});
   IRValue constInt64(int64_t value, std::string_view name = {});
   IRValue constFloat64(double value, std::string_view name = {});
   IRValue constData128(data128_t value, std::string_view name = {});
   IRValue constPtr(const void* value, std::string_view name = {});
   // A 128-bit constant of the word and the address the pointer value holds.
   IRValue hdrPtrConstant(uint64_t word, IRValue pointer, std::string_view name = {});
   // A block of constant data owned by the unit, listed in globalData; equal bytes and alignment
   // are shared.
   IRValue addGlobalData(uint8_t elementKind, const void* bytes, uint64_t length, uint8_t alignment,
                      std::string_view name = {});

   // Integer arithmetic and bit operations; the result has the left operand's kind.
   IRValue add(IRValue a, IRValue b, std::string_view name = {});
   IRValue sub(IRValue a, IRValue b, std::string_view name = {});
   IRValue mul(IRValue a, IRValue b, std::string_view name = {});
   IRValue udiv(IRValue a, IRValue b, std::string_view name = {});
   IRValue sdiv(IRValue a, IRValue b, std::string_view name = {});
   IRValue urem(IRValue a, IRValue b, std::string_view name = {});
   IRValue srem(IRValue a, IRValue b, std::string_view name = {});
   IRValue crc32(IRValue crc, IRValue data, std::string_view name = {});
   IRValue neg(IRValue a, std::string_view name = {});
   IRValue bitNot(IRValue a, std::string_view name = {});
   IRValue bitAnd(IRValue a, IRValue b, std::string_view name = {});
   IRValue bitOr(IRValue a, IRValue b, std::string_view name = {});
   IRValue bitXor(IRValue a, IRValue b, std::string_view name = {});
   IRValue shl(IRValue a, IRValue count, std::string_view name = {});
   IRValue ashr(IRValue a, IRValue count, std::string_view name = {});
   IRValue lshr(IRValue a, IRValue count, std::string_view name = {});
   IRValue bswap(IRValue a, std::string_view name = {});
   IRValue ctlz(IRValue a, std::string_view name = {});
   IRValue longMulDiv(IRValue a, IRValue b, IRValue c, std::string_view name = {});

   // Overflow-checked arithmetic: the value and its overflow flag.
   std::pair<IRValue, IRValue> saddOverflow(IRValue a, IRValue b, std::string_view name = {});
   std::pair<IRValue, IRValue> smulOverflow(IRValue a, IRValue b, std::string_view name = {});
   std::pair<IRValue, IRValue> umulOverflow(IRValue a, IRValue b, std::string_view name = {});
   // Arithmetic that terminates the block: on to `continueBlock`, or to `overflowBlock` on overflow.
   IRValue saddBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name = {});
   IRValue ssubBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name = {});
   IRValue smulBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name = {});
   IRValue longMulDivBr(IRValue a, IRValue b, IRValue c, BlockId continueBlock, BlockId overflowBlock,
                        std::string_view name = {});

   // Comparisons and tests, of kind Int1.
   IRValue eq(IRValue a, IRValue b, std::string_view name = {});
   IRValue neq(IRValue a, IRValue b, std::string_view name = {});
   IRValue slt(IRValue a, IRValue b, std::string_view name = {});
   IRValue sle(IRValue a, IRValue b, std::string_view name = {});
   IRValue sgt(IRValue a, IRValue b, std::string_view name = {});
   IRValue sge(IRValue a, IRValue b, std::string_view name = {});
   IRValue ult(IRValue a, IRValue b, std::string_view name = {});
   IRValue ule(IRValue a, IRValue b, std::string_view name = {});
   IRValue ugt(IRValue a, IRValue b, std::string_view name = {});
   IRValue uge(IRValue a, IRValue b, std::string_view name = {});
   IRValue isZero(IRValue a, std::string_view name = {});
   IRValue isNotZero(IRValue a, std::string_view name = {});

   // Floating point.
   IRValue fadd(IRValue a, IRValue b, std::string_view name = {});
   IRValue fsub(IRValue a, IRValue b, std::string_view name = {});
   IRValue fmul(IRValue a, IRValue b, std::string_view name = {});
   IRValue fdiv(IRValue a, IRValue b, std::string_view name = {});
   IRValue frem(IRValue a, IRValue b, std::string_view name = {});
   IRValue fneg(IRValue a, std::string_view name = {});
   IRValue fexp(IRValue a, std::string_view name = {});
   IRValue ffloor(IRValue a, std::string_view name = {});
   IRValue fceil(IRValue a, std::string_view name = {});
   IRValue ftrunc(IRValue a, std::string_view name = {});
   IRValue fnearbyint(IRValue a, std::string_view name = {});
   IRValue fcos(IRValue a, std::string_view name = {});
   IRValue fsin(IRValue a, std::string_view name = {});
   IRValue fcmpOeq(IRValue a, IRValue b, std::string_view name = {});
   IRValue fcmpUneq(IRValue a, IRValue b, std::string_view name = {});
   IRValue fcmpOlt(IRValue a, IRValue b, std::string_view name = {});
   IRValue fcmpUlt(IRValue a, IRValue b, std::string_view name = {});
   IRValue fcmpOle(IRValue a, IRValue b, std::string_view name = {});
   IRValue isNan(IRValue a, std::string_view name = {});

   // Casts to a type kind.
   IRValue trunc(IRValue a, uint8_t targetKind, std::string_view name = {});
   IRValue zext(IRValue a, uint8_t targetKind, std::string_view name = {});
   IRValue sext(IRValue a, uint8_t targetKind, std::string_view name = {});
   IRValue fpBitcast(IRValue a, uint8_t targetKind, std::string_view name = {});
   IRValue fp2sint(IRValue a, uint8_t targetKind, std::string_view name = {});
   IRValue sint2fp(IRValue a, std::string_view name = {});
   IRValue ptr2int(IRValue a, std::string_view name = {});
   IRValue int2ptr(IRValue a, std::string_view name = {});

   // Data128 values.
   IRValue constructD128(IRValue low, IRValue high, std::string_view name = {});
   IRValue extractD128(IRValue a, uint8_t half, std::string_view name = {});

   // Memory; the type is the one the base pointer points to. The stack slot is not called alloca,
   // which the C library defines as a macro; alignment 0 is the type's natural alignment.
   IRValue createAlloca(const Type& type, std::string_view name = {}, uint32_t elementCount = 0, uint8_t alignment = 0);
   IRValue gep(const Type& type, IRValue base, std::span<const IRValue> indices, std::string_view name = {});
   IRValue load(const Type& type, IRValue base, std::span<const IRValue> indices, std::string_view name = {});
   IRValue loadAtomic(const Type& type, IRValue base, std::span<const IRValue> indices, std::string_view name = {});
   void store(const Type& type, IRValue base, IRValue value, std::span<const IRValue> indices);
   void storeAtomic(const Type& type, IRValue base, IRValue value, std::span<const IRValue> indices);
   IRValue atomicXchg(IRValue pointer, IRValue value, std::string_view name = {});
   IRValue atomicAdd(IRValue pointer, IRValue value, std::string_view name = {});
   IRValue atomicCmpXchg(IRValue pointer, IRValue expected, IRValue desired, std::string_view name = {});

   // Control flow and calls.
   IRValue br(BlockId target);
   IRValue condBr(IRValue condition, BlockId whenTrue, BlockId whenFalse);
   IRValue switchOn(IRValue condition, BlockId defaultBlock, std::span<const std::pair<IRValue, BlockId>> cases);
   IRValue select(IRValue condition, IRValue whenTrue, IRValue whenFalse, std::string_view name = {});
   // A phi of n entries; every entry must be set with setPhiIncoming before the unit is compiled.
   IRValue phi(uint8_t kind, uint32_t entryCount, std::string_view name = {});
   void setPhiIncoming(IRValue phi, uint32_t position, IRValue value, BlockId block);
   // Jump: sets its target; CondJump: position 0 the block taken when true, 1 when false.
   void setBranchTarget(IRValue branch, uint32_t position, BlockId block);
   IRValue ret(IRValue value);
   IRValue retVoid();
   IRValue unreachable();
   IRValue call(IRFunction function, std::span<const IRValue> arguments);
   // A call through a lambda holder, whose address is passed as a last argument.
   IRValue callLambda(IRValue callee, uint8_t resultKind, std::span<const IRValue> arguments);
   IRValue callIntrinsic(Intrinsic intrinsic, std::span<const IRValue> arguments);

   class BinaryFolder;
   template <bool Comparison>
   class BinaryFolderIntLike;
   template <bool Comparison>
   class BinaryFolderDouble;
   class UnaryFolder;
   class UnaryFolderIntLike;

   private:
   // Moves what is appended to a block during its lifetime to a position of the block.
   class PositionInsert {
      public:
      PositionInsert(IRCodegen& codegen, BlockPosition position);
      ~PositionInsert();
      PositionInsert(const PositionInsert&) = delete;
      PositionInsert& operator=(const PositionInsert&) = delete;

      private:
      IRCodegen& codegen;
      BlockId savedBlock;
      BlockPosition position;
      size_t appendedFrom;
   };
   // Takes a block's terminator off its list for the lifetime of the object.
   class TerminatorDetach {
      public:
      TerminatorDetach(IRCodegen& codegen, BlockId block);
      ~TerminatorDetach();
      TerminatorDetach(const TerminatorDetach&) = delete;
      TerminatorDetach& operator=(const TerminatorDetach&) = delete;

      private:
      IRCodegen& codegen;
      BlockId savedBlock;
      IRValue terminator = IRValue::None;
   };

   // Raises the IR limit error unless a record with these field and name bytes fits the stream.
   void checkRoom(uint64_t fields, uint64_t nameBytes) const;
   // Appends a record with room for `fields` bytes after the header, numbered from counter, and
   // returns its position; the caller writes the fields.
   uint32_t appendRecord(Opcode opcode, uint8_t kind, uint64_t fields, std::string_view name, uint32_t& counter);
   // Appends a record of the current block's function to that block.
   IRValue appendInstruction(Opcode opcode, uint8_t kind, uint64_t fields, std::string_view name, uint32_t& position);
   template <class T>
   void put(uint32_t position, uint32_t offset, T value) {
      std::memcpy(stream.data() + position + offset, &value, sizeof(T));
   }
   // Writes a list of operands from the field offset on.
   void putValues(uint32_t position, uint32_t offset, std::span<const IRValue> values);
   const BlockInfo& currentBlockInfo() const;
   BlockInfo& currentBlockInfo() { return const_cast<BlockInfo&>(std::as_const(*this).currentBlockInfo()); }
   void checkFunction(IRFunction function) const;
   // Index paths and argument lists are counted in one byte.
   static void checkListLength(size_t length, const char* what);

   IRValue findOrAppendConstant(Opcode opcode, uint8_t kind, const uint8_t* value, std::string_view name);
   bool isConstantOf(IRValue value, int64_t number) const;
   bool isInt1Constant(IRValue value, bool truth) const;
   bool isFloatConstant(IRValue value, double number) const;
   IRValue integerConstant(uint8_t kind, int64_t value);

   IRValue emitUnary(Opcode opcode, uint8_t kind, IRValue a, std::string_view name);
   IRValue emitBinary(Opcode opcode, uint8_t kind, IRValue a, IRValue b, std::string_view name);
   IRValue emitTernary(Opcode opcode, uint8_t kind, IRValue a, IRValue b, IRValue c, std::string_view name);
   IRValue emitBinaryBranch(Opcode opcode, IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock,
                            std::string_view name);
   // Ends the block with a branch and hands back the result of the identity that replaced a check.
   IRValue branchTo(BlockId target, IRValue result);
   std::pair<IRValue, IRValue> emitOverflowPair(Opcode opcode, IRValue a, IRValue b, std::string_view name);
   IRValue emitAccess(Opcode opcode, const Type& type, IRValue base, std::span<const IRValue> indices,
                      std::string_view name);
   void emitStore(Opcode opcode, const Type& type, IRValue base, IRValue value, std::span<const IRValue> indices);
   IRValue emitDoubleUnary(Opcode opcode, IRValue a, double (*evaluate)(double), std::string_view name);
   IRValue emitIntegerCast(Opcode opcode, IRValue a, uint8_t targetKind, bool signExtend, std::string_view name);
   // The result of a folder or, when it declines, the appended binary record.
   IRValue foldOrEmit(const BinaryFolder& folder, Opcode opcode, uint8_t kind, IRValue a, IRValue b,
                      std::string_view name);

   std::unordered_multimap<uint64_t, IRValue> constantIndex;
   std::unordered_multimap<uint64_t, uint32_t> typeIndex;
   tsl::robin_map<const void*, IRFunction> externalIndex;
};

}
