// The IR of one compilation unit as backends and the printer read it: the record stream, the
// function, block and type tables, and views that decode one record in place.
#pragma once

#include "infra/util/Data128.hpp"
#include "ir/Opcode.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen::ir {

// The byte position of a record in the stream plus one; None (0) is no value.
enum class IRValue : uint32_t { None = 0 };
// A 1-based index into the function table; None (0) is no function.
enum class IRFunction : uint32_t { None = 0 };

// Blocks are 1-based ids into the unit's one block table; 0 is no block.
using BlockId = uint32_t;

// Flags of run-time functions.
namespace FunctionFlags {
inline constexpr uint32_t NoReturn = 1;
inline constexpr uint32_t ReadOnly = 2;
inline constexpr uint32_t Pure = 4;
}

struct ParameterInfo {
   std::string name;
   uint8_t kind = Type::Void;
   // 1 when a narrow integer argument is sign-extended for the callee.
   uint8_t isSigned = 0;
};

struct FunctionInfo {
   // Run-time functions: the decorated symbol; defined functions: the given name, "_" and the id.
   std::string name;
   // Where a hidden result pointer goes for results returned through memory: 0 plain, 1 member.
   uint8_t resultPointerIndex = 0;
   uint8_t resultKind = Type::Void;
   uint8_t resultSigned = 0;
   std::vector<ParameterInfo> parameters;
   uint32_t valueCount = 0;
   uint32_t blockCount = 0;
   std::vector<IRValue> argumentValues;
   std::vector<IRValue> allocas;
   IRValue functionRefValue = IRValue::None;
   std::set<IRFunction> callees;
   std::set<IRFunction> dependencies;
   // Entry point of a run-time function; null for a function defined in the unit.
   const void* nativeAddress = nullptr;
   uint32_t flags = 0;
   BlockId firstBlock = 0;
   BlockId lastBlock = 0;
};

struct BlockInfo {
   uint32_t label = 0;
   std::string name;
   IRFunction function = IRFunction::None;
   BlockId prev = 0;
   BlockId next = 0;
   std::vector<IRValue> instructions;

   // The name, "_" and the label number: the text block references print.
   std::string getLabel() const;
};

// One record read in place. Valid until the stream grows; the accessors of one family must be
// used only on records of that family.
class RecordView {
   public:
   explicit RecordView(const uint8_t* bytes) : bytes(bytes) {}

   template <class T>
   T read(uint32_t offset) const {
      T value;
      std::memcpy(&value, bytes + offset, sizeof(T));
      return value;
   }
   uint8_t u8(uint32_t offset) const { return bytes[offset]; }
   uint32_t u32(uint32_t offset) const { return read<uint32_t>(offset); }
   uint64_t u64(uint32_t offset) const { return read<uint64_t>(offset); }
   IRValue valueAt(uint32_t offset) const { return IRValue{u32(offset)}; }

   uint32_t number() const { return u32(0); }
   Opcode opcode() const { return static_cast<Opcode>(bytes[4]); }
   uint8_t kind() const { return bytes[5]; }
   InstructionFamily family() const { return getFamily(opcode()); }

   // Operands in record order (for stores: base, value, then the indices).
   uint32_t operandCount() const;
   IRValue operand(uint32_t i) const;
   bool isTerminator() const;
   // Successor blocks of a terminator in record order (for a switch: the cases, then the default).
   uint32_t successorCount() const;
   BlockId successor(uint32_t i) const;
   uint32_t successorOffset(uint32_t i) const;
   // The NUL-terminated name (empty when none was kept).
   uint32_t nameOffset() const;
   const char* name() const { return reinterpret_cast<const char*>(bytes + nameOffset()); }
   // The byte length of the record.
   uint32_t length() const;

   // Constants (Const): the stored bits zero-extended, the signed value of the integer kinds and
   // Ptr (Int1 true is -1), the double and the 16 bytes.
   uint64_t constantBits() const;
   int64_t constantSigned() const;
   double constantDouble() const { return read<double>(6); }
   data128_t constantData128() const { return {u64(6), u64(14)}; }
   // HdrPtr: the 64-bit word and the pointer value.
   uint64_t headerWord() const { return u64(6); }
   IRValue headerPointer() const { return valueAt(14); }

   // GlobalData.
   uint8_t elementKind() const { return bytes[6]; }
   uint64_t dataLength() const { return u64(7); }
   uint8_t dataAlignment() const { return bytes[15]; }
   const uint8_t* data() const { return bytes + 16; }

   // FunctionRef, Call.
   IRFunction function() const { return IRFunction{u32(6)}; }
   // Argument.
   uint32_t parameterPosition() const { return u32(6); }
   // Alloca, Access, Store: the type index; Alloca: element count (0 = one object), alignment.
   uint32_t typeIndex() const { return u32(6); }
   uint32_t allocaCount() const { return u32(10); }
   uint8_t allocaAlignment() const { return bytes[14]; }
   // ExtractHalf: 0 low word, 1 high word.
   uint8_t half() const { return bytes[10]; }

   // Access and Store.
   uint32_t indexCount() const { return bytes[10]; }
   IRValue base() const { return valueAt(11); }
   IRValue storedValue() const { return valueAt(15); }
   IRValue index(uint32_t i) const { return valueAt((family() == InstructionFamily::Store ? 19 : 15) + 4 * i); }

   // Phi.
   uint32_t phiCount() const { return u32(6); }
   bool phiSorted() const { return bytes[10] != 0; }
   IRValue phiValue(uint32_t i) const { return valueAt(11 + 4 * i); }
   BlockId phiBlock(uint32_t i) const { return u32(11 + 4 * phiCount() + 4 * i); }
   // The value for a predecessor block, None when the phi has no entry for it.
   IRValue phiValueFor(BlockId block) const;

   // Switch.
   uint64_t caseCount() const { return u64(6); }
   IRValue switchCondition() const { return valueAt(14); }
   IRValue caseValue(uint64_t i) const { return valueAt(static_cast<uint32_t>(18 + 4 * i)); }
   BlockId caseBlock(uint64_t i) const { return u32(static_cast<uint32_t>(18 + 4 * caseCount() + 4 * i)); }
   BlockId defaultBlock() const { return u32(static_cast<uint32_t>(18 + 8 * caseCount())); }

   // Call, CallLambda, CallIntrinsic.
   uint32_t argumentCount() const;
   IRValue argument(uint32_t i) const;
   IRValue lambdaCallee() const { return valueAt(7); }
   Intrinsic intrinsic() const { return static_cast<Intrinsic>(bytes[6]); }

   // BinaryBranch, TernaryBranch: the blocks for the result without and with overflow.
   BlockId continueBlock() const { return u32(family() == InstructionFamily::BinaryBranch ? 14 : 18); }
   BlockId overflowBlock() const { return u32(family() == InstructionFamily::BinaryBranch ? 18 : 22); }
   // Jump: the target; CondJump: the blocks taken when the condition is true and false.
   BlockId jumpTarget() const { return u32(6); }
   BlockId trueBlock() const { return u32(10); }
   BlockId falseBlock() const { return u32(14); }

   private:
   const uint8_t* bytes;
};

class IRContainer {
   public:
   // The value number of the next global value (constants, global data, function references).
   uint32_t globalValueCount = 0;
   std::vector<uint8_t> stream;
   // Entry i is type index i + 1.
   std::vector<Type> types;
   // Entry i is block id i + 1.
   std::vector<BlockInfo> blocks;
   std::vector<IRValue> globalData;
   // Entry i is function id i + 1.
   std::vector<FunctionInfo> functions;

   RecordView record(IRValue value) const { return RecordView(stream.data() + static_cast<uint32_t>(value) - 1); }
   Opcode opcodeOf(IRValue value) const { return record(value).opcode(); }
   uint8_t kindOf(IRValue value) const { return record(value).kind(); }
   bool isConstant(IRValue value) const { return opcodeOf(value) == Opcode::Const; }
   // Constants, global data, header-pointer constants and function references belong to no function.
   static bool isGlobalValue(Opcode opcode) {
      return opcode >= Opcode::Const && opcode <= Opcode::FunctionRef;
   }
   // One index over both numbering spaces: global values first, then a function's own values.
   uint32_t denseIndex(IRValue value) const {
      RecordView view = record(value);
      return isGlobalValue(view.opcode()) ? view.number() : globalValueCount + view.number();
   }

   const FunctionInfo& function(IRFunction id) const { return functions[static_cast<uint32_t>(id) - 1]; }
   FunctionInfo& function(IRFunction id) { return functions[static_cast<uint32_t>(id) - 1]; }
   const BlockInfo& block(BlockId id) const { return blocks[id - 1]; }
   BlockInfo& block(BlockId id) { return blocks[id - 1]; }
   const Type& type(uint32_t typeIndex) const { return types[typeIndex - 1]; }

   // Before compilation: folds branches on constants, drops unreachable blocks and the phi
   // entries of vanished edges, and removes unused instructions without effect, in every function.
   // Records stay in the stream; only terminators and phis are rewritten in place and the block
   // chains and instruction lists change.
   void eliminateDeadCode();

   // The IR text of the whole unit.
   void print(std::ostream& out) const;
   std::string toString() const;
   // A value reference: its type name and its constant text, number or function.
   void printValue(IRValue value, std::ostream& out) const;
   // One instruction line, indented and ended by a line break.
   void printInstruction(IRValue value, std::ostream& out) const;
   const char* getValueName(IRValue value) const { return record(value).name(); }

   private:
   void removeUnreachableBlocks(FunctionInfo& function);
   void removeDeadInstructions(FunctionInfo& function);
   void printFunctionHeader(const FunctionInfo& function, std::ostream& out) const;
   void printGlobal(IRValue value, std::ostream& out) const;
   void printDefinition(const FunctionInfo& function, std::ostream& out) const;
};

}
