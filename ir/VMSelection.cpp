// The VM translation's instruction selection: the VM instructions of every IR instruction, the
// materialisation of operand values, address computations folded into loads and stores, and calls.
#include "infra/util/RuntimeException.hpp"
#include "ir/CallSignatureLookup.hpp"
#include "ir/VMNativeCallWriter.hpp"
#include "ir/VMTranslator.hpp"

#include <algorithm>
#include <limits>

namespace norda::codegen {

using ir::IRFunction;
using ir::IRValue;
using ir::Opcode;
using ir::RecordView;
using ir::Type;

namespace {
// Turns IR instructions into VM instructions, appended to one program block by block.
// selectInstruction finds an opcode by adding a width offset to the first member of a family;
// casts, memory accesses, switches and calls have methods of their own. Operands come through
// operandRegister, which may append loads, so they have to be fetched before the instruction that
// reads them is emitted. Slots are byte offsets, and slots 0 and 8 hold the constants 0 and 1.
// Temporaries are released once their last reader has been appended.
constexpr char modulePath[] = "ir/VMSelection";

// Reports an operation and kind without a VM opcode as an internal error. Since it never returns,
// the offset functions can end in a call to it and need no fallback number, which would select
// some unrelated opcode.
[[noreturn]] void raiseNoInstruction(Opcode opcode, uint8_t kind) {
   throw RuntimeException(makeSqlstate("XX000"),
                          LocalizedString(modulePath, "The VM has no instruction for {0} on {1}.",
                                          ir::getOpcodeName(static_cast<uint8_t>(opcode)), ir::getBasicTypeName(kind)));
}

// Offsets of a kind in the families that start at 8 bits (…8, …16, …32, …64, …128).
uint32_t from8(Opcode opcode, uint8_t kind, bool has128 = false) {
   // The result is added to the 8-bit member of a family: Int64 gives 3, and Mul8 plus 3 is the
   // 64-bit multiplication. Pointers count as 64-bit integers, while one-bit values and doubles
   // have no member and raise.
   switch (kind) {
      case Type::Int8: return 0;
      case Type::Int16: return 1;
      case Type::Int32: return 2;
      case Type::Int64:
      case Type::Ptr: return 3;
      case Type::Data128:
         // Offset 4 exists just in families with a 128-bit member. In a family of four widths it
         // would land on the first opcode after the family, so a caller may pass has128 only where
         // that member exists.
         if (has128) return 4;
         break;
      default: break;
   }
   raiseNoInstruction(opcode, kind);
}

// Offsets of a kind in the families that start at 1 bit (…1, …8, …16, …32, …64, …128); doubles
// take the 64-bit member where the family moves bits.
uint32_t from1(Opcode opcode, uint8_t kind, bool has128 = false, bool takesDouble = false) {
   switch (kind) {
      case Type::Int1: return 0;
      case Type::Int8: return 1;
      case Type::Int16: return 2;
      case Type::Int32: return 3;
      case Type::Int64:
      case Type::Ptr: return 4;
      case Type::Float64:
         // Accepted where the 64 bits are moved or compared unchanged, as in Load, Store and
         // Select. Elsewhere a double raises, so it cannot slip into an integer operation.
         if (takesDouble) return 4;
         break;
      case Type::Data128:
         if (has128) return 5;
         break;
      default: break;
   }
   raiseNoInstruction(opcode, kind);
}

// Widths of the conversion tables: Int1 0, Int8 1, Int16 2, Int32 3, Int64 and Ptr 4.
int widthRank(uint8_t kind) {
   // An unsupported kind, such as a double or a 128-bit value, yields -1 rather than an exception.
   // The result therefore has to stay signed until the caller has checked it, and only then may it
   // index a table or be added to an opcode.
   switch (kind) {
      case Type::Int1: return 0;
      case Type::Int8: return 1;
      case Type::Int16: return 2;
      case Type::Int32: return 3;
      case Type::Int64:
      case Type::Ptr: return 4;
      default: return -1;
   }
}

bool fitsDisplacement(int64_t value) {
   // Displacements travel in a 32-bit instruction field and may be negative, so -2147483648 to
   // 2147483647 is accepted. A larger offset has to be added to the base by an instruction, which
   // flushOffset does.
   return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}
}

// Passes on the result of append, which selectCall keeps for internal calls. The meaning of the
// four fields depends on the opcode: A is often the result slot, but a store puts its base address
// there and CondBr its condition.
uint32_t VMTranslator::emit(VMOpcode opcode, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
   return program.append({opcode, a, b, c, d});
}

// Returns a slot that holds value and tells through temporarySlot whether the caller owns it. For
// 0 and 1 the shared slots are returned and temporarySlot is noRegister; otherwise it names a
// fresh temporary, which the caller must release after emitting the last instruction that reads
// it.
uint32_t VMTranslator::constant64(uint64_t value, uint32_t& temporarySlot) {
   temporarySlot = noRegister;
   if (value == 0) return 0;
   if (value == 1) return 8;
   temporarySlot = temporary(Type::Int64);
   program.append(VMInstruction::withLiteral(VMOpcode::CLoad64, temporarySlot, value));
   return temporarySlot;
}

// Returns the slot from which an instruction can read value. The result of an earlier instruction
// already sits in its register, so nothing is emitted for it; constants, addresses and function
// references are written by instructions appended here, anew at each call. Callers must not write
// to the returned slot, since it may be the shared 0 or 8.
uint32_t VMTranslator::operandRegister(IRValue value) {
   RecordView view = container.record(value);
   uint32_t slot = registerOf(value);
   switch (view.opcode()) {
      case Opcode::Const:
         switch (view.kind()) {
            case Type::Int1: return view.u8(6) ? 8 : 0;
            case Type::Int8:
            case Type::Int16:
            case Type::Int32: {
               uint64_t bits = view.constantBits();
               if (bits <= 1) return bits ? 8 : 0;
               VMOpcode load = view.kind() == Type::Int8    ? VMOpcode::CLoad8
                               : view.kind() == Type::Int16 ? VMOpcode::CLoad16
                                                            : VMOpcode::CLoad32;
               emit(load, slot, static_cast<uint32_t>(bits));
               return slot;
            }
            case Type::Int64:
            case Type::Float64:
            case Type::Ptr: {
               uint64_t bits = view.u64(6);
               // The test looks at the bit pattern, so it holds for doubles too: 0.0 has all bits
               // clear and is read from slot 0, while 1.0 is 0x3FF0000000000000 and needs the
               // literal load.
               if (bits <= 1) return bits ? 8 : 0;
               program.append(VMInstruction::withLiteral(VMOpcode::CLoad64, slot, bits));
               return slot;
            }
            case Type::Data128: {
               // The bytes enter the globals area once per constant and their offset is
               // remembered, while the load is emitted at each use. Small values get no shortcut
               // here: a 16-byte read at slot 0 would take in the 1 at slot 8 as its second half.
               auto [found, inserted] = data128Offsets.try_emplace(view.number(), 0);
               if (inserted) {
                  data128_t bytes = view.constantData128();
                  found->second = program.addGlobal(&bytes, sizeof(bytes), 16);
               }
               uint32_t address = temporary(Type::Ptr);
               emit(VMOpcode::ConstPtr, address, found->second);
               emit(VMOpcode::Load128, slot, address, 0);
               release(address, Type::Ptr);
               return slot;
            }
            default: return slot;
         }
      case Opcode::GlobalData: emit(VMOpcode::ConstPtr, slot, globalOffsets.at(view.number())); return slot;
      case Opcode::HdrPtr: {
         uint32_t word = temporary(Type::Int64);
         program.append(VMInstruction::withLiteral(VMOpcode::CLoad64, word, view.headerWord()));
         // The pointer is a constant that no instruction uses, so it has no register of its own: writing
         // it to its own slot would overwrite the zero register.
         RecordView target = container.record(view.headerPointer());
         uint32_t pointer = temporary(Type::Ptr);
         if (target.opcode() == Opcode::GlobalData)
            emit(VMOpcode::ConstPtr, pointer, globalOffsets.at(target.number()));
         else
            program.append(VMInstruction::withLiteral(VMOpcode::CLoad64, pointer, target.u64(6)));
         emit(VMOpcode::Construct128, slot, word, pointer);
         release(pointer, Type::Ptr);
         release(word, Type::Int64);
         return slot;
      }
      case Opcode::FunctionRef: {
         IRFunction function = view.function();
         // When the resolver returns a Lambda, its holder is used and no body is required.
         // Otherwise the function needs a body in this container, with firstBlock 0 meaning it has
         // none, and its own entry in holders is used. Function numbers start at 1, so function 3
         // owns holders[2].
         Lambda existing = resolver(function);
         if (!existing && container.function(function).firstBlock == 0)
            throw RuntimeException(makeSqlstate("XX000"),
                                   LocalizedString(modulePath, "The function {0} has no body to compile.",
                                                   container.function(function).name));
         LambdaHolder* holder = existing ? existing.getHolder() : &holders[static_cast<uint32_t>(function) - 1];
         // The flag keeps a function that is referenced several times from entering addressTaken
         // more than once.
         if (!existing && !isAddressTaken[static_cast<uint32_t>(function) - 1]) {
            isAddressTaken[static_cast<uint32_t>(function) - 1] = true;
            addressTaken.push_back(function);
         }
         // The literal is the raw address of the holder, not a copy of its content. The holder
         // must therefore stay at the same place for as long as the program can run; relocating
         // the elements of holders would leave the emitted literals dangling.
         program.append(VMInstruction::withLiteral(VMOpcode::CLoad64, slot, reinterpret_cast<uintptr_t>(holder)));
         return slot;
      }
      case Opcode::Alloca:
         // The slot itself receives the 8-byte pointer, and the memory it points to follows behind
         // it. At slot 64, an alignment of 4 puts the memory at 72 and an alignment of 16 puts it
         // at 80, which is aligned only because the slot is.
         emit(VMOpcode::RegPtr, slot, slot + std::max<uint32_t>(view.allocaAlignment(), 8));
         return slot;
      default: return slot;
   }
}

// The order of the list matters beyond the data flow: overflow arithmetic emits nothing and leaves
// itself in pendingOverflow for the Overflow instruction that comes next.
void VMTranslator::selectBlock(const std::vector<IRValue>& instructions) {
   for (IRValue instruction : instructions) selectInstruction(instruction);
}

// Chooses by IR opcode, taking the width from the result kind, or from an operand where the result
// does not show it, as in comparisons. The lambdas cover the regular one-operand and two-operand
// shapes; cases that need temporaries, operand lists or jump targets emit their instructions
// themselves.
void VMTranslator::selectInstruction(IRValue value) {
   RecordView view = container.record(value);
   Opcode opcode = view.opcode();
   uint8_t kind = view.kind();
   auto operand = [&](uint32_t i) { return operandRegister(view.operand(i)); };
   auto operandKind = [&](uint32_t i) { return container.kindOf(view.operand(i)); };
   auto binary = [&](VMOpcode vm) {
      uint32_t x = operand(0);
      uint32_t y = operand(1);
      emit(vm, registerOf(value), x, y);
   };
   // Lets a greater-than comparison use the less-than opcode, since x > y is y < x. The operands
   // are still fetched in IR order, and only their fields change places.
   auto swapped = [&](VMOpcode vm) {
      uint32_t x = operand(0);
      uint32_t y = operand(1);
      emit(vm, registerOf(value), y, x);
   };
   auto unary = [&](VMOpcode vm) { emit(vm, registerOf(value), operand(0)); };

   switch (opcode) {
      case Opcode::Add: return binary(familyMember(VMOpcode::Add8, from8(opcode, kind, true)));
      case Opcode::Sub: return binary(familyMember(VMOpcode::Sub8, from8(opcode, kind, true)));
      case Opcode::Mul: return binary(familyMember(VMOpcode::Mul8, from8(opcode, kind, true)));
      case Opcode::LongMulDiv: {
         uint32_t x = operand(0), y = operand(1), z = operand(2);
         emit(VMOpcode::LongMulDiv, registerOf(value), x, y, z);
         return;
      }
      case Opcode::SDiv: return binary(familyMember(VMOpcode::SDiv8, from8(opcode, kind, true)));
      case Opcode::UDiv: return binary(familyMember(VMOpcode::UDiv8, from8(opcode, kind, true)));
      case Opcode::SRem: return binary(familyMember(VMOpcode::SRem8, from8(opcode, kind, true)));
      case Opcode::URem: return binary(familyMember(VMOpcode::URem8, from8(opcode, kind, true)));
      case Opcode::Crc32: {
         // The instruction works on 64-bit values: narrower operands are widened and the 32-bit
         // result is cut to the width.
         uint32_t x = operand(0), y = operand(1);
         // Rank 4 needs no widening and takes the short way. Ranks 1 to 3 go through three 64-bit
         // temporaries, and a one-bit checksum has no meaning here and raises.
         uint32_t rank = static_cast<uint32_t>(widthRank(kind));
         if (rank == 4) {
            emit(VMOpcode::Crc32, registerOf(value), x, y);
            return;
         }
         if (rank == 0) raiseNoInstruction(opcode, kind);
         VMOpcode widen = kind == Type::Int8 ? VMOpcode::ZExt8_64 : kind == Type::Int16 ? VMOpcode::ZExt16_64 : VMOpcode::ZExt32_64;
         uint32_t wideX = temporary(Type::Int64), wideY = temporary(Type::Int64), result = temporary(Type::Int64);
         emit(widen, wideX, x);
         emit(widen, wideY, y);
         emit(VMOpcode::Crc32, result, wideX, wideY);
         // The truncations from 64 bits are ordered by rising target width, so the rank is the
         // offset: Int16 has rank 2 and takes the third member, from 64 to 16 bits.
         emit(familyMember(VMOpcode::Trunc64_1, rank), registerOf(value), result);
         release(result, Type::Int64);
         release(wideY, Type::Int64);
         release(wideX, Type::Int64);
         return;
      }
      // Nothing is emitted at the place of definition. operandRegister produces constants and
      // addresses where they are used, and an argument is read straight from its register.
      case Opcode::Const:
      case Opcode::GlobalData:
      case Opcode::HdrPtr:
      case Opcode::FunctionRef:
      case Opcode::Argument:
      case Opcode::Alloca: return;
      case Opcode::SAddOf:
      case Opcode::UAddOf:
      case Opcode::SSubOf:
      case Opcode::USubOf:
      case Opcode::SMulOf:
      case Opcode::UMulOf:
         // The overflow instruction that always follows writes the value with its flag.
         pendingOverflow = value;
         return;
      case Opcode::Overflow: {
         // The operands belong to the remembered arithmetic instruction and are fetched only now,
         // so their registers must still be valid here. A receives the arithmetic value and D the
         // flag.
         RecordView operation = container.record(pendingOverflow);
         // The six IR opcodes have to be consecutive and in the order of the VM families, each of
         // which has four widths. With USubOf three past SAddOf, a 32-bit operation lies 4 * 3 + 2
         // = 14 past SAdd8Overflow.
         auto family = static_cast<uint32_t>(operation.opcode()) - static_cast<uint32_t>(Opcode::SAddOf);
         VMOpcode first = familyMember(VMOpcode::SAdd8Overflow, 4 * family);
         uint32_t x = operandRegister(operation.operand(0)), y = operandRegister(operation.operand(1));
         emit(familyMember(first, from8(operation.opcode(), operation.kind())), registerOf(pendingOverflow), x, y,
              registerOf(value));
         pendingOverflow = IRValue::None;
         return;
      }
      case Opcode::SAddBr:
      case Opcode::UAddBr:
      case Opcode::SSubBr:
      case Opcode::USubBr:
      case Opcode::SMulBr:
      case Opcode::UMulBr: {
         // Result, two targets and two operands exceed the four fields, so the operand slots go
         // into a list and D holds its offset. The opcode is found as for Overflow: family 1 on
         // Int64 lies 4 * 1 + 3 = 7 past SAddBranch8.
         auto family = static_cast<uint32_t>(opcode) - static_cast<uint32_t>(Opcode::SAddBr);
         VMOpcode vm = familyMember(VMOpcode::SAddBranch8, 4 * family + from8(opcode, kind));
         uint32_t list[] = {operand(0), operand(1)};
         uint32_t listOffset = program.addOperandList(list);
         // The second argument matches the field that receives the target, 1 for B and 2 for C,
         // and has to change along with the order of the fields. emitPendingEdges follows the
         // branch, so that anything it appends lies behind the branch and not in the path leading
         // to it.
         uint32_t continueTarget = blockTarget(view.continueBlock(), 1);
         uint32_t overflowTarget = blockTarget(view.overflowBlock(), 2);
         emit(vm, registerOf(value), continueTarget, overflowTarget, listOffset);
         emitPendingEdges();
         return;
      }
      case Opcode::LongMulDivBr: {
         uint32_t list[] = {operand(0), operand(1), operand(2)};
         uint32_t listOffset = program.addOperandList(list);
         uint32_t continueTarget = blockTarget(view.continueBlock(), 1);
         uint32_t overflowTarget = blockTarget(view.overflowBlock(), 2);
         emit(VMOpcode::LongMulDivBr, registerOf(value), continueTarget, overflowTarget, listOffset);
         emitPendingEdges();
         return;
      }
      // Equality does not depend on the sign, so one family serves all integer kinds and pointers.
      // The width comes from operand 0, because the kind of the result says nothing about the
      // values compared.
      case Opcode::Eq: return binary(familyMember(VMOpcode::ICmpEq1, from1(opcode, operandKind(0), true, true)));
      case Opcode::Neq: return binary(familyMember(VMOpcode::ICmpNe1, from1(opcode, operandKind(0), true, true)));
      // Signed order starts at 8 bits, so a one-bit operand raises here, while the unsigned
      // comparisons below have a one-bit member.
      case Opcode::Slt: return binary(familyMember(VMOpcode::ICmpSlt8, from8(opcode, operandKind(0))));
      case Opcode::Sle: return binary(familyMember(VMOpcode::ICmpSle8, from8(opcode, operandKind(0))));
      case Opcode::Sgt: return swapped(familyMember(VMOpcode::ICmpSlt8, from8(opcode, operandKind(0))));
      case Opcode::Sge: return swapped(familyMember(VMOpcode::ICmpSle8, from8(opcode, operandKind(0))));
      case Opcode::Ult: return binary(familyMember(VMOpcode::ICmpUlt1, from1(opcode, operandKind(0))));
      case Opcode::Ule: return binary(familyMember(VMOpcode::ICmpUle1, from1(opcode, operandKind(0))));
      case Opcode::Ugt: return swapped(familyMember(VMOpcode::ICmpUlt1, from1(opcode, operandKind(0))));
      case Opcode::Uge: return swapped(familyMember(VMOpcode::ICmpUle1, from1(opcode, operandKind(0))));
      case Opcode::FNeg: return unary(VMOpcode::NegF64);
      case Opcode::FAdd: return binary(VMOpcode::FAdd64);
      case Opcode::FSub: return binary(VMOpcode::FSub64);
      case Opcode::FMul: return binary(VMOpcode::FMul64);
      case Opcode::FDiv: return binary(VMOpcode::FDiv64);
      case Opcode::FRem: return binary(VMOpcode::FRem64);
      case Opcode::FExp: return unary(VMOpcode::Exp64);
      case Opcode::FLog: return unary(VMOpcode::LogF64);
      case Opcode::FSqrt: return unary(VMOpcode::SqrtF64);
      case Opcode::FFloor: return unary(VMOpcode::FloorF64);
      case Opcode::FCeil: return unary(VMOpcode::CeilF64);
      case Opcode::FTrunc: return unary(VMOpcode::TruncF64);
      case Opcode::FNearbyInt: return unary(VMOpcode::NearbyIntF64);
      case Opcode::FCos: return unary(VMOpcode::CosF64);
      case Opcode::FSin: return unary(VMOpcode::SinF64);
      case Opcode::FCmpOeq: return binary(VMOpcode::FCmpOrdEq64);
      case Opcode::FCmpUneq: return binary(VMOpcode::FCmpUnoNe64);
      case Opcode::FCmpOlt: return binary(VMOpcode::FCmpOrdLt64);
      case Opcode::FCmpUlt: return binary(VMOpcode::FCmpUnoLt64);
      case Opcode::FCmpOle: return binary(VMOpcode::FCmpOrdLe64);
      // Swapping is exact for doubles as well: when either side is NaN, the ordered forms of x > y
      // and y < x are both false.
      case Opcode::FCmpOgt: return swapped(VMOpcode::FCmpOrdLt64);
      case Opcode::FCmpOge: return swapped(VMOpcode::FCmpOrdLe64);
      case Opcode::IsNan: return unary(VMOpcode::IsNanF64);
      case Opcode::LShl: return binary(familyMember(VMOpcode::Shl8, from8(opcode, kind, true)));
      case Opcode::LShr: return binary(familyMember(VMOpcode::LShr8, from8(opcode, kind, true)));
      case Opcode::AShr: return binary(familyMember(VMOpcode::AShr8, from8(opcode, kind, true)));
      case Opcode::BitAnd: return binary(familyMember(VMOpcode::And1, from1(opcode, kind)));
      case Opcode::BitOr: return binary(familyMember(VMOpcode::Or1, from1(opcode, kind)));
      case Opcode::BitXor: return binary(familyMember(VMOpcode::Xor1, from1(opcode, kind)));
      case Opcode::BitNot: return unary(familyMember(VMOpcode::BitNot1, from1(opcode, kind)));
      case Opcode::BSwap: return unary(familyMember(VMOpcode::BSwap8, from8(opcode, kind)));
      case Opcode::Ctlz: return unary(familyMember(VMOpcode::Ctlz8, from8(opcode, kind)));
      case Opcode::Neg: return unary(familyMember(VMOpcode::Neg8, from8(opcode, kind)));
      case Opcode::IsZero:
      case Opcode::IsNotZero: {
         // A one-bit value is a byte of 0 or 1; doubles, pointers and the low half of a 128-bit
         // value are tested as 64 bits.
         uint8_t tested = operandKind(0);
         uint32_t offset = tested == Type::Int1 || tested == Type::Int8 ? 0
                           : tested == Type::Int16                      ? 1
                           : tested == Type::Int32                      ? 2
                                                                        : 3;
         return unary(familyMember(opcode == Opcode::IsZero ? VMOpcode::IsZero8 : VMOpcode::IsNotZero8, offset));
      }
      case Opcode::Gep:
      case Opcode::Load:
      case Opcode::Store:
      case Opcode::LoadAtomic:
      case Opcode::StoreAtomic: return selectMemoryAccess(value, view);
      // Slots count bytes and a 128-bit value fills 16 of them, so half 1 of a value at slot 48 is
      // simply the 8 bytes at slot 56, and a copy is enough.
      case Opcode::ExtractD128: emit(VMOpcode::Copy64, registerOf(value), operand(0) + 8 * view.half()); return;
      case Opcode::ConstructD128: return binary(VMOpcode::Construct128);
      case Opcode::AtomicXchg:
         return binary(familyMember(VMOpcode::AtomicRmwXchg8SeqCst, from8(opcode, kind)));
      case Opcode::AtomicAdd: return binary(familyMember(VMOpcode::AtomicRmwAdd8SeqCst, from8(opcode, kind)));
      case Opcode::AtomicCmpXchg: {
         uint32_t address = operand(0), expected = operand(1), desired = operand(2);
         // The width follows the desired value, operand 2, and not the kind of this instruction.
         // Address, expected and desired value must stay in this order in B, C and D.
         emit(familyMember(VMOpcode::AtomicCmpXchg8StrongSeqSeq, from8(opcode, operandKind(2))), registerOf(value),
              address, expected, desired);
         return;
      }
      case Opcode::Switch: return selectSwitch(view);
      case Opcode::Select: {
         uint32_t condition = operand(0), x = operand(1), y = operand(2);
         emit(familyMember(VMOpcode::Select1, from1(opcode, kind, true, true)), registerOf(value), condition, x, y);
         return;
      }
      case Opcode::Br: return emitJump(view.jumpTarget());
      case Opcode::CondBr: {
         // The condition is fetched first, so any load for it is appended before the jump targets
         // are requested and before the branch itself.
         uint32_t condition = operand(0);
         uint32_t whenTrue = blockTarget(view.trueBlock(), 1);
         uint32_t whenFalse = blockTarget(view.falseBlock(), 2);
         emit(VMOpcode::CondBr, condition, whenTrue, whenFalse);
         emitPendingEdges();
         return;
      }
      case Opcode::Call: return selectCall(value, view);
      case Opcode::CallLambda: return emitNativeCall(value, view);
      case Opcode::CallIntrinsic: return selectIntrinsic(view);
      case Opcode::Phi: return;
      case Opcode::Ret: {
         // The kind is examined before the operand is fetched: a kind without a return opcode of
         // its own ends in RetVoid, and no code is emitted for its operand.
         uint8_t returned = operandKind(0);
         VMOpcode vm;
         switch (returned) {
            case Type::Int1: vm = VMOpcode::RetI1; break;
            case Type::Int8: vm = VMOpcode::RetI8; break;
            case Type::Int16: vm = VMOpcode::RetI16; break;
            case Type::Int32: vm = VMOpcode::RetI32; break;
            case Type::Int64: vm = VMOpcode::RetI64; break;
            case Type::Float64: vm = VMOpcode::RetF64; break;
            case Type::Data128: vm = VMOpcode::RetD128; break;
            case Type::Ptr: vm = VMOpcode::RetP; break;
            default: emit(VMOpcode::RetVoid); return;
         }
         emit(vm, operand(0));
         return;
      }
      case Opcode::RetVoid: emit(VMOpcode::RetVoid); return;
      case Opcode::Unreachable: emit(VMOpcode::Unreachable); return;
      case Opcode::ZExt:
      case Opcode::SExt:
      case Opcode::Trunc:
      case Opcode::Ptr2Int:
      case Opcode::Int2Ptr:
      case Opcode::FpBitcast:
      case Opcode::Fp2SInt:
      case Opcode::SInt2Fp: return selectCast(value, view);
   }
}

// Casts to or from doubles finish inside the first switch, because a double has no width rank. The
// others change between integer widths: equal ranks copy, ZExt, SExt and Int2Ptr widen, Trunc and
// Ptr2Int narrow. A cast whose widths contradict its direction raises.
void VMTranslator::selectCast(IRValue value, const RecordView& view) {
   Opcode opcode = view.opcode();
   uint8_t target = view.kind();
   uint8_t source = container.kindOf(view.operand(0));
   uint32_t x = operandRegister(view.operand(0));
   uint32_t result = registerOf(value);
   int from = widthRank(source), to = widthRank(target);
   switch (opcode) {
      case Opcode::FpBitcast: emit(VMOpcode::Copy64, result, x); return;
      case Opcode::Fp2SInt: {
         // The family starts at 8 bits, which is rank 1, hence the subtraction: Int64 has rank 4
         // and takes offset 3. Rank 0 goes through an 8-bit temporary below, and -1 raises.
         if (to >= 1) {
            emit(familyMember(VMOpcode::F64ToSI8, static_cast<uint32_t>(to - 1)), result, x);
            return;
         }
         if (to != 0) raiseNoInstruction(opcode, target);
         // To one bit: the low bit of the converted value, as trunc keeps it.
         uint32_t narrow = temporary(Type::Int8);
         emit(VMOpcode::F64ToSI8, narrow, x);
         emit(VMOpcode::Trunc8_1, result, narrow);
         release(narrow, Type::Int8);
         return;
      }
      case Opcode::SInt2Fp: {
         if (from >= 1) {
            emit(familyMember(VMOpcode::SI8ToF64, static_cast<uint32_t>(from - 1)), result, x);
            return;
         }
         if (from != 0) raiseNoInstruction(opcode, source);
         // True is -1 as a signed one-bit value.
         uint32_t extended = temporary(Type::Int8);
         // The family has no one-bit source, so the value is first spread over 8 bits. The
         // temporary can be released only after the conversion that reads it has been appended.
         emit(VMOpcode::SExt1_8, extended, x);
         emit(VMOpcode::SI8ToF64, result, extended);
         release(extended, Type::Int8);
         return;
      }
      default: break;
   }
   if (from < 0 || to < 0) raiseNoInstruction(opcode, source);
   // Pointers and Int64 share rank 4, so Ptr2Int and Int2Ptr between them end here as a plain
   // 64-bit copy. Handling equal ranks first also keeps the index computations below from seeing a
   // pair that the families do not list.
   if (from == to) {
      emit(familyMember(VMOpcode::Copy1, static_cast<uint32_t>(from)), result, x);
      return;
   }
   // The conversion families list every (wider, narrower) pair, the source width outer.
   auto pairIndex = [](int wide, int narrow) { return static_cast<uint32_t>(wide * (wide - 1) / 2 + narrow); };
   bool widening = opcode == Opcode::ZExt || opcode == Opcode::SExt || opcode == Opcode::Int2Ptr;
   if (widening) {
      if (to < from) raiseNoInstruction(opcode, source);
      // zext1_8 … zext32_64 and sext likewise: the source width outer, the wider target inner.
      static constexpr uint32_t firstOf[] = {0, 4, 7, 9};
      // Sources of rank 0 to 3 have 4, 3, 2 and 1 wider targets, and firstOf holds the running
      // sums. Int8 to Int64 is 4 + (4 - 1 - 1) = 6, the last of the three that start from 8 bits.
      uint32_t index = firstOf[from] + static_cast<uint32_t>(to - from - 1);
      emit(familyMember(opcode == Opcode::SExt ? VMOpcode::SExt1_8 : VMOpcode::ZExt1_8, index), result, x);
      return;
   }
   if (to > from) raiseNoInstruction(opcode, source);
   // Sources narrower than rank w account for w * (w - 1) / 2 pairs. Int32 to Int8 gives 3 * 2 / 2
   // + 1 = 4, behind 8 to 1, 16 to 1, 16 to 8 and 32 to 1.
   emit(familyMember(VMOpcode::Trunc8_1, pairIndex(from, to)), result, x);
}

// Adds the collected constant offset to the base by an instruction, for uses that cannot carry a
// displacement. Afterwards offset is 0 and base is a temporary that address owns; with a zero
// offset nothing is emitted and base may still be the register of an IR value, which must not be
// overwritten.
void VMTranslator::flushOffset(Address& address) {
   if (address.offset == 0) return;
   uint32_t slot = temporary(Type::Ptr);
   if (fitsDisplacement(address.offset)) {
      emit(VMOpcode::Gep, slot, address.base, static_cast<uint32_t>(address.offset));
   } else {
      uint32_t offsetTemporary;
      // An offset beyond 32 bits is loaded into a register and added as an index with scale 1, so
      // the sum is formed in 64 bits.
      uint32_t offsetRegister = constant64(static_cast<uint64_t>(address.offset), offsetTemporary);
      emit(VMOpcode::Gep64, slot, address.base, offsetRegister, 1);
      if (offsetTemporary != noRegister) release(offsetTemporary, Type::Int64);
   }
   // The old temporary may be the base that the instruction just emitted reads, so it is released
   // only now. Releasing it before the new slot is allocated could hand out the same slot twice.
   if (address.temporary != noRegister) release(address.temporary, Type::Ptr);
   address.base = address.temporary = slot;
   address.offset = 0;
}

// Walks the indices and sums constant steps in address.offset, so that they cost no instruction.
// With elements of 16 bytes, index 2 followed by a member at offset 8 gives 2 * 16 + 8 = 40.
// Variable indices emit a Gep, except a last one that the caller agrees to handle itself. The
// caller must release address.temporary if it is set.
VMTranslator::Address VMTranslator::computeAddress(const RecordView& view, bool allowDeferredIndex) {
   Address address{operandRegister(view.base())};
   // Wrapping the type into an array lets the first index step over whole elements from the base
   // pointer, by the same code that handles inner arrays.
   ir::Type current = container.type(view.typeIndex()).arrayOf(1);
   uint32_t count = view.indexCount();
   for (uint32_t i = 0; i < count; ++i) {
      IRValue index = view.index(i);
      RecordView indexView = container.record(index);
      if (current.getKind() == Type::Array) {
         ir::Type element = current.getElementType();
         uint64_t size = element.getSizeAndAlignment().size;
         if (indexView.opcode() == Opcode::Const) {
            address.offset += indexView.constantSigned() * static_cast<int64_t>(size);
         } else {
            // The element size has to fit the 32-bit scale field of the instruction. Constant
            // indices are exempt, as their product is formed here in 64 bits.
            if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) raiseNoInstruction(view.opcode(), Type::Array);
            // The indexed load and store forms carry no displacement, so the constant part
            // collected so far must be in the base before an index can be deferred.
            flushOffset(address);
            uint32_t indexRegister = operandRegister(index);
            uint8_t indexKind = indexView.kind();
            // Only the last index can be left to the load or store, since any later step would
            // need the finished base. address.offset is 0 at this point and stays so.
            if (i + 1 == count && allowDeferredIndex) {
               address.index = indexRegister;
               address.indexKind = indexKind;
               address.scale = size;
            } else {
               uint32_t slot = temporary(Type::Ptr);
               uint32_t wideIndex = indexRegister;
               uint32_t extended = noRegister;
               // Indices narrower than 32 bits are sign-extended first: gep32 reads 4 bytes.
               if (indexKind == Type::Int8 || indexKind == Type::Int16 || indexKind == Type::Int1) {
                  extended = temporary(Type::Int32);
                  emit(indexKind == Type::Int8 ? VMOpcode::SExt8_32 : indexKind == Type::Int16 ? VMOpcode::SExt16_32 : VMOpcode::SExt1_32,
                       extended, indexRegister);
                  wideIndex = extended;
               }
               emit(indexKind == Type::Int64 ? VMOpcode::Gep64 : VMOpcode::Gep32, slot, address.base, wideIndex,
                    static_cast<uint32_t>(size));
               if (extended != noRegister) release(extended, Type::Int32);
               if (address.temporary != noRegister) release(address.temporary, Type::Ptr);
               address.base = address.temporary = slot;
            }
         }
         current = element;
      } else {
         // Members lie at individual offsets, so a member index has to be a constant. Its step
         // joins the offset, and the member's type governs the next index.
         auto member = static_cast<uint32_t>(indexView.constantBits());
         address.offset += static_cast<int64_t>(current.getMemberOffset(member));
         ir::Type next = current.getMemberType(member);
         current = next;
      }
   }
   // Constant steps after the last flush may have grown past 32 bits. From here on callers can
   // narrow address.offset without losing bits.
   if (!fitsDisplacement(address.offset)) flushOffset(address);
   return address;
}

// Handles address computation, loads and stores together, as they share computeAddress. Only plain
// loads and stores let it defer the last index; atomics and Gep get a finished base with at most a
// displacement.
void VMTranslator::selectMemoryAccess(IRValue value, const RecordView& view) {
   Opcode opcode = view.opcode();
   bool plain = opcode == Opcode::Load || opcode == Opcode::Store;
   bool isStore = opcode == Opcode::Store || opcode == Opcode::StoreAtomic;
   uint32_t stored = isStore ? operandRegister(view.storedValue()) : 0;
   uint8_t kind = isStore ? container.kindOf(view.storedValue()) : view.kind();
   Address address = computeAddress(view, plain);
   // Narrow variable indices of an indexed access are widened to the 32 bits it reads.
   uint32_t extended = noRegister;
   if (address.index != noRegister && address.indexKind != Type::Int64 && address.indexKind != Type::Int32) {
      extended = temporary(Type::Int32);
      emit(address.indexKind == Type::Int8 ? VMOpcode::SExt8_32 : address.indexKind == Type::Int16 ? VMOpcode::SExt16_32 : VMOpcode::SExt1_32,
           extended, address.index);
      address.index = extended;
      address.indexKind = Type::Int32;
   }
   if (opcode == Opcode::Gep) {
      flushOffset(address);
      emit(VMOpcode::Copy64, registerOf(value), address.base);
   } else if (address.index != noRegister) {
      // Each width has two neighbours, for a 32-bit and a 64-bit index. Loading an Int32 with an
      // Int64 index gives 2 * 3 + 1 = 7 past Load1Ind32, and with an Int32 index 6.
      uint32_t member = 2 * from1(opcode, kind, true, true) + (address.indexKind == Type::Int64 ? 1 : 0);
      auto scale = static_cast<uint32_t>(address.scale);
      if (isStore)
         emit(familyMember(VMOpcode::Store1Ind32, member), address.base, stored, address.index, scale);
      else
         emit(familyMember(VMOpcode::Load1Ind32, member), registerOf(value), address.base, address.index, scale);
   } else {
      auto displacement = static_cast<uint32_t>(address.offset);
      // 128-bit values are accepted for plain accesses only, so an atomic one raises. Note the
      // field order: loads put the result in A and the base in B, stores the base in A and the
      // value in B.
      uint32_t width = from1(opcode, kind, plain, true);
      if (opcode == Opcode::Load) emit(familyMember(VMOpcode::Load1, width), registerOf(value), address.base, displacement);
      if (opcode == Opcode::Store) emit(familyMember(VMOpcode::Store1, width), address.base, stored, displacement);
      if (opcode == Opcode::LoadAtomic)
         emit(familyMember(VMOpcode::AtomicLoad1, width), registerOf(value), address.base, displacement);
      if (opcode == Opcode::StoreAtomic) emit(familyMember(VMOpcode::AtomicStore1, width), address.base, stored, displacement);
   }
   // Both temporaries are inputs of the access above, so neither may be released earlier.
   if (extended != noRegister) release(extended, Type::Int32);
   if (address.temporary != noRegister) release(address.temporary, Type::Ptr);
}

// A callee with a native address goes to emitNativeCall; any other is called inside the VM. The
// operand list then holds the argument count followed by a slot and a size per argument, so two
// arguments take five entries. Sizes come from the callee's parameters, which must cover all
// arguments.
void VMTranslator::selectCall(IRValue value, const RecordView& view) {
   const ir::FunctionInfo& callee = container.function(view.function());
   if (callee.nativeAddress != nullptr) return emitNativeCall(value, view);
   uint32_t count = view.argumentCount();
   std::vector<uint32_t> list{count};
   uint32_t areaSize = 0;
   for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = FrameSlotAllocator::shapeOf(callee.parameters[i].kind).size;
      list.push_back(operandRegister(view.argument(i)));
      list.push_back(size);
      areaSize += size;
   }
   uint32_t listOffset = program.addOperandList(list);
   uint32_t result = callee.resultKind == Type::Void ? 0 : registerOf(value);
   // The area has room for the sizes of all arguments together. A call without arguments still
   // reserves one byte, and the release below has to repeat exactly the same size.
   uint32_t area = temporaries.allocate(std::max<uint32_t>(areaSize, 1), 1);
   // D carries the IR function number, and what emit returns is kept in internalCalls so that
   // these calls can be found again.
   internalCalls.push_back(emit(VMOpcode::CallInternal, result, area, listOffset, static_cast<uint32_t>(view.function())));
   temporaries.release(area, std::max<uint32_t>(areaSize, 1), 1);
}

void VMTranslator::selectIntrinsic(const RecordView& view) {
   // Interpreted code gains nothing from reading ahead.
   if (view.intrinsic() == ir::Intrinsic::Prefetch) return;
   if (view.intrinsic() != ir::Intrinsic::Memcpy && view.intrinsic() != ir::Intrinsic::Memset) {
      emit(VMOpcode::Unreachable);
      return;
   }
   uint32_t x = operandRegister(view.argument(0)), y = operandRegister(view.argument(1));
   uint32_t length = operandRegister(view.argument(2));
   uint8_t lengthKind = container.kindOf(view.argument(2));
   // The instruction reads a 64-bit length.
   uint32_t wide = noRegister;
   // Narrower lengths are zero-extended, so an Int8 length with the bits 0xFF means 255 and not
   // -1. Int64 and Ptr are excluded by this test, which keeps rank within the four entries of
   // toWide.
   if (lengthKind != Type::Int64 && lengthKind != Type::Ptr) {
      int rank = widthRank(lengthKind);
      if (rank < 0) raiseNoInstruction(ir::Opcode::CallIntrinsic, lengthKind);
      wide = temporary(Type::Int64);
      static constexpr VMOpcode toWide[] = {VMOpcode::ZExt1_64, VMOpcode::ZExt8_64, VMOpcode::ZExt16_64, VMOpcode::ZExt32_64};
      emit(toWide[rank], wide, length);
      length = wide;
   }
   emit(view.intrinsic() == ir::Intrinsic::Memcpy ? VMOpcode::Memcpy : VMOpcode::Memset, x, y, length);
   if (wide != noRegister) release(wide, Type::Int64);
}

// Serves native functions and Lambdas alike; they differ in how the opcode is found and in where
// the callee comes from, an address in the instruction or a slot. The result slot is 0 for a void
// call, where it is ignored.
void VMTranslator::emitNativeCall(IRValue value, const RecordView& view) {
   // The signature is looked up before anything is emitted: a missing one fails the compilation.
   bool external = view.opcode() == Opcode::Call;
   VMOpcode opcode = external ? requireExternalCallOpcode(container.function(view.function()))
                              : requireLambdaCallOpcode(getLambdaCallSignature(container, value));
   std::vector<uint32_t> arguments;
   arguments.reserve(view.argumentCount());
   // Loads for arguments are appended here, and for a Lambda call the callee's slot is fetched
   // after them, so all inputs are in place before the call instruction is written.
   for (uint32_t i = 0; i < view.argumentCount(); ++i) arguments.push_back(operandRegister(view.argument(i)));
   uint32_t result = view.kind() == Type::Void ? 0 : registerOf(value);
   if (external)
      appendExternalCall(program, opcode, result, arguments, container.function(view.function()).nativeAddress);
   else
      appendLambdaCall(program, opcode, result, arguments, operandRegister(view.lambdaCallee()));
}

}
