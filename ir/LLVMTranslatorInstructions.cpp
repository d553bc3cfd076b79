// The instruction half of the LLVM translation: every IR opcode as LLVM instructions and
// intrinsics, with the results ir/Arithmetic.hpp fixes for zero divisors, MIN / -1, wide shift
// counts and out-of-range conversions, so that no operation is left undefined or poison.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/Arithmetic.hpp"
#include "ir/LLVMTranslatorImpl.hpp"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/IntrinsicsX86.h>

// The 128-bit signed division of the run-time library, which 128-bit sdiv compiles to.
extern "C" __int128 __divti3(__int128, __int128);

namespace norda::codegen {

using namespace ir;

namespace {

// Gives the alignment for atomic loads, stores and read-modify-writes, which must not straddle
// their natural boundary. The default of 8 serves 64-bit integers, pointers and doubles; callers
// turn Data128 away before they ask.
unsigned naturalAlignment(uint8_t kind) {
   switch (kind) {
      case Type::Int1:
      case Type::Int8: return 1;
      case Type::Int16: return 2;
      case Type::Int32: return 4;
      default: return 8;
   }
}

// Raises XX000 for a malformed index path. Unlike unsupported, it needs no record, so the text has
// to say by itself what is wrong.
[[noreturn]] void internalErrorText(const char* text) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(text));
}

// Relies on the kinds from Int1 to Int64 being numbered without a gap; bitsOf indexes its table by
// the same numbers.
bool isInteger(uint8_t kind) {
   return kind >= Type::Int1 && kind <= Type::Int64;
}

// The table needs Int1 to Int64 to be 1 to 5 in order of width; entry 0 is a filler. Other kinds
// give 0, which operandsFit reads as "not an integer".
unsigned bitsOf(uint8_t kind) {
   static constexpr unsigned widths[] = {0, 1, 8, 16, 32, 64};
   return isInteger(kind) ? widths[kind] : 0;
}

// Whether the operand kinds of an arithmetic, comparison or cast record are ones LLVM can take:
// the IR builder does not check them, and LLVM would build broken code from the others.
bool operandsFit(const IRContainer& container, const RecordView& view) {
   Opcode opcode = view.opcode();
   auto kind = [&](uint32_t i) { return container.kindOf(view.operand(i)); };
   uint8_t result = view.kind();
   // Range tests depend on the order in which Opcode declares its members. An opcode inserted
   // between two bounds joins that group and its operand rule without any change here.
   auto in = [&](Opcode first, Opcode last) { return opcode >= first && opcode <= last; };
   // Both operands must have the same integer kind, shift counts included: an Int64 shifted by an
   // Int32 count is refused, although emitShift could convert the count.
   if (in(Opcode::Add, Opcode::URem) || opcode == Opcode::Crc32 || in(Opcode::SAddOf, Opcode::UMulOf) ||
       in(Opcode::SAddBr, Opcode::UMulBr) || in(Opcode::LShl, Opcode::AShr) || opcode == Opcode::BitAnd ||
       opcode == Opcode::BitOr || opcode == Opcode::BitXor)
      return isInteger(kind(0)) && kind(0) == kind(1);
   if (opcode == Opcode::LongMulDiv || opcode == Opcode::LongMulDivBr)
      return kind(0) == Type::Int64 && kind(1) == Type::Int64 && kind(2) == Type::Int64;
   if (opcode == Opcode::Eq || opcode == Opcode::Neq)
      return kind(0) == kind(1) && (isInteger(kind(0)) || kind(0) == Type::Ptr || kind(0) == Type::Data128);
   // Ordering admits pointers but not Data128, for which only equality is translated, half by
   // half.
   if (in(Opcode::Slt, Opcode::Uge)) return kind(0) == kind(1) && (isInteger(kind(0)) || kind(0) == Type::Ptr);
   if (in(Opcode::FAdd, Opcode::FRem) || in(Opcode::FCmpOeq, Opcode::FCmpOge))
      return kind(0) == Type::Float64 && kind(1) == Type::Float64;
   if (opcode == Opcode::FNeg || in(Opcode::FExp, Opcode::FSin) || opcode == Opcode::IsNan) return kind(0) == Type::Float64;
   if (opcode == Opcode::BitNot || opcode == Opcode::BSwap || opcode == Opcode::Ctlz || opcode == Opcode::Neg)
      return isInteger(kind(0));
   if (opcode == Opcode::IsZero || opcode == Opcode::IsNotZero) return isInteger(kind(0)) || kind(0) == Type::Ptr;
   switch (opcode) {
      case Opcode::ZExt:
      // Only real widening passes: Int8 to Int32 is 8 < 32, while Int32 to Int32 is refused. A
      // non-integer source has width 0 and fails the first test.
      case Opcode::SExt: return bitsOf(kind(0)) && bitsOf(result) > bitsOf(kind(0));
      // A non-integer source has width 0, so no result width is below it and the record is
      // refused.
      case Opcode::Trunc: return bitsOf(result) && bitsOf(result) < bitsOf(kind(0));
      case Opcode::FpBitcast:
         return (kind(0) == Type::Int64 && result == Type::Float64) || (kind(0) == Type::Float64 && result == Type::Int64);
      case Opcode::Fp2SInt: return kind(0) == Type::Float64 && isInteger(result);
      case Opcode::SInt2Fp: return isInteger(kind(0)) && result == Type::Float64;
      case Opcode::Ptr2Int: return kind(0) == Type::Ptr && isInteger(result);
      case Opcode::Int2Ptr: return isInteger(kind(0)) && result == Type::Ptr;
      case Opcode::ExtractD128: return kind(0) == Type::Data128;
      case Opcode::ConstructD128: return kind(0) == Type::Int64 && kind(1) == Type::Int64;
      case Opcode::Select: return kind(0) == Type::Int1 && kind(1) == kind(2);
      // Opcodes without a rule above pass. For some of them, such as the atomics,
      // translateInstruction makes its own check of the kinds.
      default: return true;
   }
}

}

// Ends the translation with XX000, naming the opcode, the result kind and all operand kinds so
// that the offending record can be found from the message. It does not return, so callers need no
// code after it.
void LLVMTranslator::Impl::unsupported(const RecordView& view) const {
   std::string operands;
   for (uint32_t i = 0; i < view.operandCount(); ++i)
      operands += std::string(i ? ", " : "") + getBasicTypeName(container.kindOf(view.operand(i)));
   throw RuntimeException(makeSqlstate("XX000"),
                          LocalizedString::fromText("The LLVM translation has no form of the instruction " +
                                                    std::string(getOpcodeName(static_cast<uint8_t>(view.opcode()))) +
                                                    " giving " + getBasicTypeName(view.kind()) + " from (" + operands + ")."));
}

// Appends the block's instructions in order at its label. Instructions may move the builder on to
// a new LLVM block, so one IR block can become a chain of them.
void LLVMTranslator::Impl::translateBlock(BlockId block) {
   builder.SetInsertPoint(label(block));
   for (IRValue instruction : container.block(block).instructions) translateInstruction(instruction);
   // A phi must name the LLVM block that really branches to it. After a division by a variable,
   // that is the last "divisor_ok" block and not the one label() gives.
   blockExits[block] = builder.GetInsertBlock();
}

// A zero divisor leaves through the run-time error path, which raises "division by zero".
void LLVMTranslator::Impl::emitDivisionByZeroCheck(llvm::Value* divisor) {
   // A constant divisor other than zero needs no branch. A constant zero still takes the check, so
   // the error is raised when the code runs, not while it is translated.
   if (auto* constant = llvm::dyn_cast<llvm::ConstantInt>(divisor); constant && !constant->isZero()) return;
   // Built at the first check of a function and shared by the later ones, so a function with many
   // divisions has one raising block.
   if (!divisionByZeroBlock) {
      llvm::FunctionType* type = llvm::FunctionType::get(builder.getVoidTy(), false);
      llvm::Function* raise = declareRuntime(divisionByZeroSymbol,
                                             reinterpret_cast<const void*>(&RuntimeException::throwDiv0), type, true);
      divisionByZeroBlock = llvm::BasicBlock::Create(context, "division_by_zero", currentFunction);
      // A separate builder fills the error block, so the main builder keeps its place in the block
      // being translated.
      llvm::IRBuilder<> raising(divisionByZeroBlock);
      raising.CreateCall(type, raise);
      // Each LLVM block needs a terminator, and the raising call, declared as not returning,
      // leaves nothing to continue with.
      raising.CreateUnreachable();
   }
   // The conditional branch ends the current block, so whatever follows needs a new one.
   llvm::BasicBlock* next = llvm::BasicBlock::Create(context, "divisor_ok", currentFunction);
   builder.CreateCondBr(builder.CreateICmpEQ(divisor, llvm::Constant::getNullValue(divisor->getType())),
                        divisionByZeroBlock, next);
   // From here on the builder stands in the new block; callers emit the division there, where the
   // divisor is known not to be zero.
   builder.SetInsertPoint(next);
}

// Emits the four integer divisions. The zero check must come first, since LLVM leaves division by
// zero undefined; it also changes the current block, so the division lands behind the check.
llvm::Value* LLVMTranslator::Impl::emitDivision(Opcode opcode, llvm::Value* a, llvm::Value* b) {
   emitDivisionByZeroCheck(b);
   if (opcode == Opcode::UDiv) return builder.CreateUDiv(a, b);
   if (opcode == Opcode::URem) return builder.CreateURem(a, b);
   // MIN / -1 would trap: divide by 1 instead, then negate for the quotient; the remainder by 1 is
   // already the 0 that x % -1 gives.
   llvm::Value* minusOne = builder.CreateICmpEQ(b, llvm::Constant::getAllOnesValue(b->getType()));
   // In 8 bits, -128 / -1 becomes -128 / 1, which cannot overflow, and the final select takes the
   // negation of -128, which wraps to -128. For 7 / -1 the same path gives -7.
   llvm::Value* divisor = builder.CreateSelect(minusOne, llvm::ConstantInt::get(b->getType(), 1), b);
   if (opcode == Opcode::SRem) return builder.CreateSRem(a, divisor);
   // Both arms are computed and one is selected, without a branch. The negation has no overflow
   // flag, so MIN wraps to itself instead of becoming poison.
   return builder.CreateSelect(minusOne, builder.CreateNeg(a), builder.CreateSDiv(a, divisor));
}

// Narrow values shift a 32-bit copy by the count modulo 32, 64-bit values by the count modulo 64.
llvm::Value* LLVMTranslator::Impl::emitShift(Opcode opcode, uint8_t kind, llvm::Value* a, llvm::Value* count) {
   llvm::Type* type = a->getType();
   bool wide = kind == Type::Int64;
   llvm::Type* work = wide ? builder.getInt64Ty() : builder.getInt32Ty();
   // The upper bits of the copy are what a right shift brings in, so LShr needs zeros and AShr
   // copies of the sign. The byte 0x80 shifted right by 1 gives 0x40 with LShr and 0xC0 with AShr.
   // For LShl they are cut off again.
   llvm::Value* value = wide ? a : opcode == Opcode::LShr ? builder.CreateZExtOrTrunc(a, work) : builder.CreateSExtOrTrunc(a, work);
   // LLVM makes a shift by the full width or more poison, so the count is masked. A 32-bit value
   // shifted by 40 moves by 8; an 8-bit value shifted left by 9 really moves by 9 in the 32-bit
   // copy and truncates to 0.
   llvm::Value* amount = builder.CreateAnd(builder.CreateZExtOrTrunc(count, work), wide ? 63 : 31);
   llvm::Value* shifted = opcode == Opcode::LShl   ? builder.CreateShl(value, amount)
                          : opcode == Opcode::LShr ? builder.CreateLShr(value, amount)
                                                   : builder.CreateAShr(value, amount);
   // Returns to the operand's own type; when the work type is already that type, the value passes
   // unchanged.
   return builder.CreateTruncOrBitCast(shifted, type);
}

// Truncation toward zero reduced modulo 2^64; NaN and the infinities give 0. Out of the range of
// a signed 64-bit conversion every finite double is an integer m * 2^e, whose low 64 bits are the
// mantissa shifted by the exponent.
llvm::Value* LLVMTranslator::Impl::emitDoubleToInteger(llvm::Value* value, uint8_t kind) {
   llvm::Type* i64 = builder.getInt64Ty();
   llvm::Value* magnitude = builder.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, value);
   // The bound is 2^63, exclusive. NaN fails the ordered comparison, and -2^63 also fails although
   // it would fit; the wrapped arm gives the right result for it.
   llvm::Value* inRange = builder.CreateFCmpOLT(magnitude, llvm::ConstantFP::get(builder.getDoubleTy(), 9223372036854775808.0));
   // False for the infinities and, since the comparison is ordered, for NaN too. These are the
   // inputs that end as 0.
   llvm::Value* finite = builder.CreateFCmpOLT(magnitude, llvm::ConstantFP::getInfinity(builder.getDoubleTy()));
   llvm::Value* bits = builder.CreateBitCast(value, i64);
   // After the shift the sign stands at bit 11; the mask drops it and leaves the 11-bit biased
   // exponent.
   llvm::Value* exponent = builder.CreateAnd(builder.CreateLShr(bits, 52), 0x7FF);
   // Adds the leading one that a double leaves out. Zeros and subnormals have none, but they are
   // in range, so this arm is not selected for them.
   llvm::Value* mantissa = builder.CreateOr(builder.CreateAnd(bits, (uint64_t{1} << 52) - 1), uint64_t{1} << 52);
   // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the magnitude is mantissa *
   // 2^shift. For 2^64 + 4096 the exponent is 1087, the shift 12 and the mantissa 2^52 + 1; the
   // low 64 bits are 4096.
   llvm::Value* shift = builder.CreateSub(exponent, llvm::ConstantInt::get(i64, 1075));
   // The comparison is unsigned, so a negative shift, from a magnitude below 2^52, counts as huge
   // and fails. At 64 and above all low 64 bits of the product are zero.
   llvm::Value* shiftFits = builder.CreateICmpULT(shift, llvm::ConstantInt::get(i64, 64));
   // The count is masked as well as tested, because the shift is computed on every path and a
   // count of 64 or more would make it poison.
   llvm::Value* low = builder.CreateSelect(shiftFits, builder.CreateShl(mantissa, builder.CreateAnd(shift, 63)),
                                           llvm::ConstantInt::get(i64, 0));
   // Reads the sign bit of the double directly, as the sign of its bits taken as an integer.
   llvm::Value* negative = builder.CreateICmpSLT(bits, llvm::ConstantInt::get(i64, 0));
   // Negation modulo 2^64 matches the two's complement result. For -2^63 the shift is 11, 2^52 <<
   // 11 is 2^63, and its negation is again the pattern of the smallest Int64.
   llvm::Value* wrapped = builder.CreateSelect(negative, builder.CreateNeg(low), low);
   // fptosi is poison out of range, so only the selected arm may use it; freeze keeps the
   // unselected poison from reaching anything.
   llvm::Value* direct = builder.CreateFreeze(builder.CreateFPToSI(value, i64));
   llvm::Value* result = builder.CreateSelect(inRange, direct,
                                              builder.CreateSelect(finite, wrapped, llvm::ConstantInt::get(i64, 0)));
   // Narrow kinds keep the low bits of the 64-bit result: 300.0 converted to Int8 gives 300 modulo
   // 256, which is 44.
   return builder.CreateTruncOrBitCast(result, valueType(kind));
}

// Feeds the data to the SSE4.2 instruction as eight bytes whatever its kind, so an Int8 is hashed
// as itself followed by seven zero bytes. The target the module is compiled for must offer SSE4.2.
llvm::Value* LLVMTranslator::Impl::emitCrc32(uint8_t kind, llvm::Value* a, llvm::Value* b) {
   llvm::Type* i64 = builder.getInt64Ty();
   // The detour over 32 bits clears the upper half of a 64-bit checksum, since a CRC32 state has
   // just 32 bits.
   llvm::Value* crc = builder.CreateZExtOrTrunc(builder.CreateZExtOrTrunc(a, builder.getInt32Ty()), i64);
   llvm::Value* data = builder.CreateZExtOrTrunc(b, i64);
   llvm::Function* intrinsic = llvm::Intrinsic::getDeclaration(&module, llvm::Intrinsic::x86_sse42_crc32_64_64);
   llvm::Value* result = builder.CreateCall(intrinsic, {crc, data});
   result = builder.CreateAnd(result, 0xFFFFFFFFu);
   // A 64-bit kind holds the checksum zero-extended; kinds below 32 bits keep its low bits.
   return builder.CreateZExtOrTrunc(result, valueType(kind));
}

// Turns a base pointer and an index path into one GEP. It walks the IR type in step with the
// indices, because LLVM numbers struct elements differently from IR members and the map depends on
// the type reached so far.
llvm::Value* LLVMTranslator::Impl::emitAddress(const RecordView& view) {
   llvm::Type* base = typeOf(view.typeIndex());
   llvm::Value* pointer = getValue(view.base());
   // Without indices the base is the address itself, and no instruction is needed.
   if (view.indexCount() == 0) return pointer;
   std::vector<llvm::Value*> indices;
   // The first GEP index steps over whole objects behind the pointer, so the walk starts in an
   // array of them. With the path {i, 2} on a struct, i selects the struct and 2 its member. The
   // length 1 is not used as a bound.
   Type current = container.type(view.typeIndex()).arrayOf(1);
   for (uint32_t i = 0; i < view.indexCount(); ++i) {
      IRValue index = view.index(i);
      // A pointer type stops the walk here and below: going through a pointer takes a load, which
      // a GEP does not do.
      if (current.getKind() == Type::Array && !current.isPointer()) {
         indices.push_back(getValue(index));
         current = Type(current.getElementType());
      } else if ((current.getKind() == Type::Struct || current.getKind() == Type::Class) && !current.isPointer()) {
         // LLVM accepts only constant indices into a struct, and the member must be known here
         // anyway to continue with its type.
         if (!container.isConstant(index)) internalErrorText("A member index of an index path is not a constant.");
         uint32_t member = static_cast<uint32_t>(container.record(index).constantBits());
         const std::vector<unsigned>& map = layoutOf(current);
         // Tested before the map and the member type are read, as both are indexed by this number.
         if (member >= map.size()) internalErrorText("A member index of an index path is out of range.");
         // The element number, not the member number, goes into the GEP. LLVM wants it as an i32.
         indices.push_back(builder.getInt32(map[member]));
         current = Type(current.getMemberType(member));
      } else {
         internalErrorText("An index path steps into a type without elements.");
      }
   }
   // The GEP is not marked inbounds, so an address computed outside the object is not poison by
   // itself.
   return builder.CreateGEP(base, pointer, indices);
}

// Computes a * b / c with a 128-bit intermediate and returns the low 64 bits of the quotient. A
// caller that passes `fits` also gets an i1 telling whether the quotient fits a signed 64-bit
// value; with null a larger quotient is cut off without a signal.
llvm::Value* LLVMTranslator::Impl::emitLongMulDiv(const RecordView& view, llvm::Value** fits) {
   llvm::Type* i128 = builder.getInt128Ty();
   llvm::Value* divisor = getValue(view.operand(2));
   emitDivisionByZeroCheck(divisor);
   // The factors are widened before the multiplication, not after, so the product is exact. For
   // 2^62 * 4 / 8 it is 2^64, past any 64-bit integer, yet the quotient 2^61 is right.
   llvm::Value* product = builder.CreateMul(builder.CreateSExt(getValue(view.operand(0)), i128),
                                            builder.CreateSExt(getValue(view.operand(1)), i128));
   // |a × b| ≤ 2^126, so the 128-bit division cannot overflow.
   externalSymbols.emplace("__divti3", reinterpret_cast<const void*>(&__divti3));
   llvm::Value* quotient = builder.CreateSDiv(product, builder.CreateSExt(divisor, i128));
   llvm::Value* low = builder.CreateTrunc(quotient, builder.getInt64Ty());
   if (fits) {
      // The quotient fits when its upper half is the sign extension of its lower half. For 2^63
      // the upper half is 0, but the lower half has its top bit set and extends to all ones, so it
      // does not fit.
      llvm::Value* high = builder.CreateTrunc(builder.CreateLShr(quotient, 64), builder.getInt64Ty());
      *fits = builder.CreateICmpEQ(high, builder.CreateAShr(low, 63));
   }
   return low;
}

// Calls through a holder: its first eight bytes are the address of the code to run, and the
// holder's own address goes along as an extra last argument. The callee must be compiled with that
// trailing pointer in its signature.
void LLVMTranslator::Impl::emitLambdaCall(IRValue value, const RecordView& view) {
   llvm::Value* callee = getValue(view.lambdaCallee());
   // An atomic load needs its alignment stated, and the holder must be aligned to 8 bytes.
   llvm::LoadInst* entry = builder.CreateAlignedLoad(builder.getPtrTy(), callee, llvm::Align(8));
   // Atomic, so that a call running while another thread stores a new entry address sees the old
   // or the new one, never a mixture. The address is read anew for each call.
   entry->setAtomic(llvm::AtomicOrdering::SequentiallyConsistent);
   std::vector<ParameterInfo> parameters;
   std::vector<llvm::Value*> arguments;
   for (uint32_t i = 0; i < view.argumentCount(); ++i) {
      // No declared signature is consulted, so the argument kinds stand in for the parameter
      // kinds. They must equal those the callee was compiled with.
      parameters.push_back({{}, container.kindOf(view.argument(i)), 0});
      arguments.push_back(getValue(view.argument(i)));
   }
   parameters.push_back({{}, Type::Ptr, 0});
   arguments.push_back(callee);
   // Lowered as a generated function, not a native one, so the callee has to follow the extension
   // rules of generated code.
   CallLowering lowering = lower(view.kind(), parameters, false);
   llvm::Value* result = emitCall(lowering, entry, arguments);
   if (view.kind() != Type::Void) record(value, result);
}

// Prefetch takes one argument, an address. The other two take four: destination, source address or
// fill byte, length and alignment. None of them records a result.
void LLVMTranslator::Impl::emitIntrinsicCall(const RecordView& view) {
   if (view.intrinsic() == Intrinsic::Prefetch) {
      if (view.argumentCount() != 1) unsupported(view);
      llvm::Value* address = getValue(view.argument(0));
      // A read, kept in every cache level, of data.
      builder.CreateIntrinsic(llvm::Intrinsic::prefetch, {address->getType()},
                              {address, builder.getInt32(0), builder.getInt32(3), builder.getInt32(1)});
      return;
   }
   if (view.argumentCount() != 4) unsupported(view);
   llvm::Value* destination = getValue(view.argument(0));
   llvm::Value* length = getValue(view.argument(2));
   llvm::MaybeAlign alignment;
   // An alignment that is zero or not a constant stays unset, and LLVM then assumes 1. A constant
   // must be a power of two, as llvm::Align requires.
   if (auto* constant = llvm::dyn_cast<llvm::ConstantInt>(getValue(view.argument(3))); constant && constant->getZExtValue())
      alignment = llvm::Align(constant->getZExtValue());
   // The one alignment holds for both pointers of a copy, so it must be true of the source as
   // well. A fill value is cut to its low byte: 0x1FF fills with 0xFF.
   if (view.intrinsic() == Intrinsic::Memcpy)
      builder.CreateMemCpy(destination, alignment, getValue(view.argument(1)), alignment, length);
   else if (view.intrinsic() == Intrinsic::Memset)
      builder.CreateMemSet(destination, builder.CreateZExtOrTrunc(getValue(view.argument(1)), builder.getInt8Ty()), length,
                           alignment);
   else
      unsupported(view);
}

// Translates one record at the builder's position: a case either records the LLVM value under the
// IR value, for later operands to find, or emits an instruction that has no result. Each handled
// opcode returns from its case.
void LLVMTranslator::Impl::translateInstruction(IRValue value) {
   RecordView view = container.record(value);
   Opcode opcode = view.opcode();
   uint8_t kind = view.kind();
   // Must run before the cases, which pass the operands to the builder without checking their
   // kinds again.
   if (!operandsFit(container, view)) unsupported(view);
   auto operand = [&](uint32_t i) { return getValue(view.operand(i)); };
   auto binaryIntrinsic = [&](llvm::Intrinsic::ID id) {
      return builder.CreateBinaryIntrinsic(id, operand(0), operand(1));
   };
   // Returns void, which lets a case record its result and leave in one return statement.
   auto set = [&](llvm::Value* result) { record(value, result); };
   switch (opcode) {
      case Opcode::Add: return set(builder.CreateAdd(operand(0), operand(1)));
      case Opcode::Sub: return set(builder.CreateSub(operand(0), operand(1)));
      case Opcode::Mul: return set(builder.CreateMul(operand(0), operand(1)));
      case Opcode::LongMulDiv: return set(emitLongMulDiv(view, nullptr));
      case Opcode::SDiv:
      case Opcode::UDiv:
      case Opcode::SRem:
      case Opcode::URem: {
         llvm::Value* a = operand(0);
         llvm::Value* b = operand(1);
         return set(emitDivision(opcode, a, b));
      }
      case Opcode::Crc32: return set(emitCrc32(kind, operand(0), operand(1)));
      case Opcode::Const:
      case Opcode::GlobalData:
      case Opcode::HdrPtr:
      case Opcode::FunctionRef:
      case Opcode::Argument:
      // Nothing is emitted at the place of these records; their users obtain the values through
      // getValue.
      case Opcode::Alloca: return;
      case Opcode::SAddOf:
      case Opcode::UAddOf:
      case Opcode::SSubOf:
      case Opcode::USubOf:
      case Opcode::SMulOf:
      case Opcode::UMulOf:
      case Opcode::SAddBr:
      case Opcode::UAddBr:
      case Opcode::SSubBr:
      case Opcode::USubBr:
      case Opcode::SMulBr:
      case Opcode::UMulBr: {
         // The table follows the order of both opcode groups, SAddOf to UMulOf and SAddBr to
         // UMulBr. SMulBr is 4 past SAddBr and takes entry 4, the signed multiplication.
         // Reordering one of the three silently selects another operation.
         static constexpr llvm::Intrinsic::ID ids[] = {
            llvm::Intrinsic::sadd_with_overflow, llvm::Intrinsic::uadd_with_overflow, llvm::Intrinsic::ssub_with_overflow,
            llvm::Intrinsic::usub_with_overflow, llvm::Intrinsic::smul_with_overflow, llvm::Intrinsic::umul_with_overflow};
         // Needs every branching opcode to be numbered above the non-branching ones.
         bool branching = opcode >= Opcode::SAddBr;
         unsigned which = static_cast<unsigned>(opcode) - static_cast<unsigned>(branching ? Opcode::SAddBr : Opcode::SAddOf);
         llvm::Value* pair = binaryIntrinsic(ids[which]);
         // Element 1 of the pair is the overflow flag, element 0 the wrapped result. The flag is
         // kept because a later Overflow record has no operand that leads back to this
         // instruction.
         lastOverflow = builder.CreateExtractValue(pair, 1);
         set(builder.CreateExtractValue(pair, 0));
         if (branching) {
            // The result is recorded before this branch, which ends the block; any extraction has
            // to stand ahead of it.
            builder.CreateCondBr(lastOverflow, label(view.overflowBlock()), label(view.continueBlock()));
            // The branch has used up the flag, so an Overflow record after it must not find it.
            lastOverflow = nullptr;
         }
         return;
      }
      case Opcode::Overflow:
         // Overflow refers to the latest non-branching checked operation and may be read more than
         // once. Without such an operation there is nothing to answer.
         if (!lastOverflow) unsupported(view);
         return set(lastOverflow);
      case Opcode::LongMulDivBr: {
         llvm::Value* fits = nullptr;
         set(emitLongMulDiv(view, &fits));
         // The condition is the opposite of the one in the checked arithmetic above: true means
         // the result fits, so the continue block comes first.
         builder.CreateCondBr(fits, label(view.continueBlock()), label(view.overflowBlock()));
         return;
      }
      case Opcode::Eq:
      case Opcode::Neq: {
         llvm::Value* a = operand(0);
         llvm::Value* b = operand(1);
         auto predicate = opcode == Opcode::Eq ? llvm::CmpInst::ICMP_EQ : llvm::CmpInst::ICMP_NE;
         // Integers and pointers need one comparison. A Data128 is a pair of halves, which icmp
         // does not accept as a whole.
         if (container.kindOf(view.operand(0)) != Type::Data128) return set(builder.CreateICmp(predicate, a, b));
         llvm::Value* first = builder.CreateICmp(predicate, builder.CreateExtractValue(a, 0, "left_first"),
                                                 builder.CreateExtractValue(b, 0, "right_first"));
         llvm::Value* second = builder.CreateICmp(predicate, builder.CreateExtractValue(a, 1, "left_second"),
                                                  builder.CreateExtractValue(b, 1, "right_second"));
         // Equal needs both halves equal; unequal needs only one half to differ.
         return set(opcode == Opcode::Eq ? builder.CreateAnd(first, second) : builder.CreateOr(first, second));
      }
      case Opcode::Slt: return set(builder.CreateICmpSLT(operand(0), operand(1)));
      case Opcode::Sle: return set(builder.CreateICmpSLE(operand(0), operand(1)));
      case Opcode::Sgt: return set(builder.CreateICmpSGT(operand(0), operand(1)));
      case Opcode::Sge: return set(builder.CreateICmpSGE(operand(0), operand(1)));
      case Opcode::Ult: return set(builder.CreateICmpULT(operand(0), operand(1)));
      case Opcode::Ule: return set(builder.CreateICmpULE(operand(0), operand(1)));
      case Opcode::Ugt: return set(builder.CreateICmpUGT(operand(0), operand(1)));
      case Opcode::Uge: return set(builder.CreateICmpUGE(operand(0), operand(1)));
      case Opcode::FNeg: return set(builder.CreateFNeg(operand(0)));
      case Opcode::FAdd: return set(builder.CreateFAdd(operand(0), operand(1)));
      case Opcode::FSub: return set(builder.CreateFSub(operand(0), operand(1)));
      case Opcode::FMul: return set(builder.CreateFMul(operand(0), operand(1)));
      case Opcode::FDiv: return set(builder.CreateFDiv(operand(0), operand(1)));
      // The remainder has the sign of the dividend, as with fmod: -5.5 and 2.0 give -1.5.
      case Opcode::FRem: return set(builder.CreateFRem(operand(0), operand(1)));
      case Opcode::FExp: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::exp, operand(0)));
      case Opcode::FLog: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::log, operand(0)));
      case Opcode::FSqrt: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, operand(0)));
      case Opcode::FFloor: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::floor, operand(0)));
      case Opcode::FCeil: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::ceil, operand(0)));
      case Opcode::FTrunc: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::trunc, operand(0)));
      case Opcode::FNearbyInt: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::nearbyint, operand(0)));
      case Opcode::FCos: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::cos, operand(0)));
      case Opcode::FSin: return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::sin, operand(0)));
      case Opcode::FCmpOeq: return set(builder.CreateFCmpOEQ(operand(0), operand(1)));
      // Unordered, so true when an operand is NaN; this makes it the exact negation of FCmpOeq.
      case Opcode::FCmpUneq: return set(builder.CreateFCmpUNE(operand(0), operand(1)));
      case Opcode::FCmpOlt: return set(builder.CreateFCmpOLT(operand(0), operand(1)));
      // Also true when an operand is NaN, unlike FCmpOlt, which is then false.
      case Opcode::FCmpUlt: return set(builder.CreateFCmpULT(operand(0), operand(1)));
      case Opcode::FCmpOle: return set(builder.CreateFCmpOLE(operand(0), operand(1)));
      case Opcode::FCmpOgt: return set(builder.CreateFCmpOGT(operand(0), operand(1)));
      case Opcode::FCmpOge: return set(builder.CreateFCmpOGE(operand(0), operand(1)));
      // Comparing a value with itself is unordered exactly when it is NaN.
      case Opcode::IsNan: return set(builder.CreateFCmpUNO(operand(0), operand(0)));
      case Opcode::LShl:
      case Opcode::LShr:
      case Opcode::AShr: return set(emitShift(opcode, kind, operand(0), operand(1)));
      case Opcode::BitAnd: return set(builder.CreateAnd(operand(0), operand(1)));
      case Opcode::BitOr: return set(builder.CreateOr(operand(0), operand(1)));
      case Opcode::BitXor: return set(builder.CreateXor(operand(0), operand(1)));
      case Opcode::BitNot: return set(builder.CreateNot(operand(0)));
      case Opcode::BSwap:
         // The bswap intrinsic exists only for widths that are a multiple of 16 bits; a single
         // byte reversed is itself.
         if (kind == Type::Int1 || kind == Type::Int8) return set(operand(0));
         return set(builder.CreateUnaryIntrinsic(llvm::Intrinsic::bswap, operand(0)));
      // The false flag makes an input of zero defined: the result is then the width, 32 for an
      // Int32. An Int32 of 1 gives 31.
      case Opcode::Ctlz: return set(builder.CreateBinaryIntrinsic(llvm::Intrinsic::ctlz, operand(0), builder.getFalse()));
      case Opcode::IsZero:
         return set(builder.CreateICmpEQ(operand(0), llvm::Constant::getNullValue(operand(0)->getType())));
      case Opcode::IsNotZero:
         return set(builder.CreateICmpNE(operand(0), llvm::Constant::getNullValue(operand(0)->getType())));
      case Opcode::Neg: return set(builder.CreateNeg(operand(0)));
      case Opcode::Gep: return set(emitAddress(view));
      case Opcode::Load:
      case Opcode::LoadAtomic: {
         llvm::Value* address = emitAddress(view);
         if (kind == Type::Data128 && opcode == Opcode::LoadAtomic) unsupported(view);
         // The type in memory can differ from the value's: an Int1 takes a whole byte.
         llvm::LoadInst* load = builder.CreateLoad(memoryType(kind), address);
         if (opcode == Opcode::LoadAtomic) {
            // The natural alignment replaces the default one, so the address must really be a
            // multiple of the size.
            load->setAlignment(llvm::Align(naturalAlignment(kind)));
            load->setAtomic(llvm::AtomicOrdering::SequentiallyConsistent);
         }
         // Only the lowest bit of the byte decides the boolean.
         return set(kind == Type::Int1 ? builder.CreateTrunc(load, builder.getInt1Ty()) : load);
      }
      case Opcode::Store:
      case Opcode::StoreAtomic: {
         llvm::Value* address = emitAddress(view);
         llvm::Value* stored = getValue(view.storedValue());
         // The kind comes from the stored operand, since the store itself yields no value to take
         // it from.
         uint8_t storedKind = container.kindOf(view.storedValue());
         if (storedKind == Type::Data128 && opcode == Opcode::StoreAtomic) unsupported(view);
         // Writes a full byte of 0 or 1, the form that the truncation in the load case reads back.
         if (storedKind == Type::Int1) stored = builder.CreateZExt(stored, builder.getInt8Ty());
         llvm::StoreInst* store = builder.CreateStore(stored, address);
         if (opcode == Opcode::StoreAtomic) {
            store->setAlignment(llvm::Align(naturalAlignment(storedKind)));
            store->setAtomic(llvm::AtomicOrdering::SequentiallyConsistent);
         }
         return;
      }
      case Opcode::ExtractD128: return set(builder.CreateExtractValue(operand(0), view.half() ? 1 : 0));
      case Opcode::ConstructD128: {
         // Both halves are inserted over the undefined start value, so nothing undefined remains
         // in the result.
         llvm::Value* result = builder.CreateInsertValue(llvm::UndefValue::get(data128Type), operand(0), 0);
         return set(builder.CreateInsertValue(result, operand(1), 1));
      }
      case Opcode::AtomicXchg:
      case Opcode::AtomicAdd: {
         if (kind == Type::Int1 || kind == Type::Data128) unsupported(view);
         auto operation = opcode == Opcode::AtomicXchg ? llvm::AtomicRMWInst::Xchg : llvm::AtomicRMWInst::Add;
         // The recorded result is the value memory held before the operation, not the one it holds
         // after.
         return set(builder.CreateAtomicRMW(operation, operand(0), operand(1), llvm::Align(naturalAlignment(kind)),
                                            llvm::AtomicOrdering::SequentiallyConsistent));
      }
      case Opcode::AtomicCmpXchg: {
         // Taken from the expected value, as the record's result is the success flag and says
         // nothing about the width exchanged.
         uint8_t valueKind = container.kindOf(view.operand(1));
         if (valueKind == Type::Int1 || valueKind == Type::Data128) unsupported(view);
         llvm::Value* exchange = builder.CreateAtomicCmpXchg(
            operand(0), operand(1), operand(2), llvm::Align(naturalAlignment(valueKind)),
            llvm::AtomicOrdering::SequentiallyConsistent, llvm::AtomicOrdering::SequentiallyConsistent);
         // The exchange yields the old value and a success flag; only the flag is recorded, so
         // code that needs the old value after a failure must load it again.
         return set(builder.CreateExtractValue(exchange, 1));
      }
      case Opcode::Switch: {
         llvm::SwitchInst* instruction =
            builder.CreateSwitch(getValue(view.switchCondition()), label(view.defaultBlock()), view.caseCount());
         for (uint64_t i = 0; i < view.caseCount(); ++i) {
            // LLVM takes case values only as integer constants of the condition's type, and they
            // must be distinct.
            auto* caseValue = llvm::dyn_cast<llvm::ConstantInt>(getValue(view.caseValue(i)));
            if (!caseValue) unsupported(view);
            instruction->addCase(caseValue, label(view.caseBlock(i)));
         }
         return;
      }
      case Opcode::Select: return set(builder.CreateSelect(operand(0), operand(1), operand(2)));
      case Opcode::Br: builder.CreateBr(label(view.jumpTarget())); return;
      case Opcode::CondBr: builder.CreateCondBr(operand(0), label(view.trueBlock()), label(view.falseBlock())); return;
      case Opcode::Call: {
         IRFunction callee = view.function();
         const FunctionInfo& info = container.function(callee);
         // A native address marks a run-time function, whose narrow arguments and results follow
         // other extension rules than generated ones.
         CallLowering lowering = lower(info.resultKind, info.parameters, info.nativeAddress != nullptr);
         std::vector<llvm::Value*> arguments;
         for (uint32_t i = 0; i < view.argumentCount(); ++i) arguments.push_back(getValue(view.argument(i)));
         auto found = functions.find(static_cast<uint32_t>(callee));
         // The callee must have been declared in the module before the block that calls it is
         // translated.
         if (found == functions.end()) unsupported(view);
         llvm::Value* result = emitCall(lowering, found->second, arguments);
         if (kind != Type::Void) set(result);
         return;
      }
      case Opcode::CallLambda: return emitLambdaCall(value, view);
      case Opcode::CallIntrinsic: return emitIntrinsicCall(view);
      case Opcode::Phi: {
         llvm::PHINode* phi = builder.CreatePHI(valueType(kind), view.phiCount());
         // The phi is recorded while still empty, because an incoming value may belong to a block
         // translated later, as with the back edge of a loop.
         phis.emplace_back(phi, value);
         return set(phi);
      }
      case Opcode::Ret: builder.CreateRet(operand(0)); return;
      case Opcode::RetVoid: builder.CreateRetVoid(); return;
      case Opcode::Unreachable: builder.CreateUnreachable(); return;
      case Opcode::ZExt: return set(builder.CreateZExt(operand(0), valueType(kind)));
      case Opcode::SExt: return set(builder.CreateSExt(operand(0), valueType(kind)));
      case Opcode::Trunc: return set(builder.CreateTrunc(operand(0), valueType(kind)));
      case Opcode::FpBitcast: return set(builder.CreateBitCast(operand(0), valueType(kind)));
      case Opcode::Fp2SInt: return set(emitDoubleToInteger(operand(0), kind));
      // The integer is read as signed. Beyond 2^53 not every integer has a double, so 2^53 + 1
      // becomes 2^53.
      case Opcode::SInt2Fp: return set(builder.CreateSIToFP(operand(0), builder.getDoubleTy()));
      // A result narrower than a pointer keeps the low bits of the address; in the other
      // direction, Int2Ptr zero-extends a narrow integer.
      case Opcode::Ptr2Int: return set(builder.CreatePtrToInt(operand(0), valueType(kind)));
      case Opcode::Int2Ptr: return set(builder.CreateIntToPtr(operand(0), builder.getPtrTy()));
   }
   // Reached by an opcode that has no case above, so it raises an error instead of being dropped.
   unsupported(view);
}

}
