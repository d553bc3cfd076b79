// The VM interpreter: the entry with its stack check and register file, and one activation with
// threaded dispatch over every instruction.
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/VMCodeObject.hpp"
#include "ir/VMNativeCall.hpp"
#include "ir/VMSemantics.hpp"

#include <cmath>
#include <cstring>
#include <memory>

namespace norda::codegen {

namespace {

// Executes VM code: run checks the thread's stack, provides a register file on it or, where room
// is short, on the heap, and hands it to interpret. interpret stores two constants, unpacks the
// arguments into their slots and then jumps from handler to handler through a table of label
// addresses until a return handler copies the result out. The opcode decides whether an operand is
// a register offset, a globals offset, an index or a literal. An internal call goes back through
// run, so each activation has its own registers and nested calls use native stack.
struct AlignedFree {
   void operator()(uint8_t* registers) const { alignedFree(registers); }
};

// The register file of a frame: room for the two constants at least, and 8 bytes beyond the frame
// rounded up to 16, so that a narrow slot at the frame's end may be read in 4 bytes.
uint64_t registerFileSize(uint32_t frameSize) {
   // Even an empty frame gets 16 bytes, because interpret writes its two 8-byte constants at
   // offsets 0 and 8 whatever the function needs.
   uint64_t size = frameSize < 16 ? 16 : frameSize;
   // Adding 15 and clearing the low four bits rounds up to a multiple of 16, after the 8 spare
   // bytes are added. A frame of 40 gives 63, masked to 48; a frame of 41 gives 64 and stays 64.
   return (size + 8 + 15) & ~uint64_t{15};
}

}

// The first check guards the call itself, the second asks whether the register file would still
// fit. The function index is used unchecked, so it must lie inside the function table, and result
// must have room for what the function's return instruction copies.
[[gnu::noinline]] void VMCodeObject::run(uint32_t function, void* result, const void* arguments) const {
   RuntimeException::throwIfStackOverflowImminent(0);
   uint64_t size = registerFileSize(functions[function].frameSize);
   if (Thread::isStackOverflowImminent(size)) {
      // The unique_ptr owns the heap registers, so they are freed on return and also when called
      // code throws through interpret.
      std::unique_ptr<uint8_t, AlignedFree> registers(static_cast<uint8_t*>(allocateAligned(size, 16)));
      interpret(function, result, arguments, registers.get());
      return;
   }
   // The alignment is given in bits: 128 bits are the 16 bytes that the heap path asks for too.
   // This storage lasts until run returns, which covers the whole of interpret.
   auto* registers = static_cast<uint8_t*>(__builtin_alloca_with_align(size, 128));
   interpret(function, result, arguments, registers);
}

// Runs one activation on registers that the caller owns. The static table below holds addresses of
// labels in this function, so the function must stay a single copy; inlining could give the labels
// other addresses.
[[gnu::noinline]] void VMCodeObject::interpret(uint32_t function, void* result, const void* arguments,
                                               uint8_t* registers) const {
   using namespace vm;
   using enum CallTypeCode;
   namespace arithmetic = codegen::ir::arithmetic;

   // The opcode's number is the index into this table, so the order of the two included lists has
   // to match the numbering of VMOpcode: first the plain opcodes, then the native calls.
   static const void* const handlers[vmOpcodeCount] = {
#define NORDA_VM_OPCODE(enumerator, name) &&L_##enumerator,
#include "ir/VMOpcodes.def"
#undef NORDA_VM_OPCODE
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) &&L_NativeCall##opcode,
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL
   };

   const VMFunction& entry = functions[function];
   // Offsets 0 and 8 hold the 64-bit constants 0 and 1 for the whole activation, so code can name
   // them as ordinary operands. An argument or result slot below 16 would overwrite them.
   storeValue<uint64_t>(registers, 0);
   storeValue<uint64_t>(registers + 8, 1);
   const auto* cursor = static_cast<const uint8_t*>(arguments);
   for (const VMArgument& argument : entry.arguments) {
      // The argument block is packed without padding: sizes 4 and 8 are read at offsets 0 and 4.
      // memcpy is needed because the second value may then be misaligned.
      std::memcpy(registers + argument.slot, cursor, argument.size);
      cursor += argument.size;
   }

   // These base pointers are read once per activation. The instructions and globals must not grow
   // while code runs, since growth can move either buffer and leave them dangling.
   const VMInstruction* const code = instructions.data();
   const uint8_t* const globalsBase = globalsBegin;
   const VMInstruction* ip = code + entry.firstInstruction;

// Nothing checks the opcode against the table's size, so an instruction has to hold a valid one.
#define DISPATCH() goto* handlers[static_cast<uint32_t>(ip->opcode)]
// There is no test for the end of a function. Its code has to finish with a return, a jump or
// Unreachable, or execution would run on into whatever instruction follows in the shared array.
#define NEXT()  \
   do {         \
      ++ip;     \
      DISPATCH(); \
   } while (0)
// Targets are absolute indices into the instruction array of all functions, not distances from the
// current instruction or from the function's start.
#define JUMP(target)                      \
   do {                                   \
      uint32_t jumpTarget_ = (target);    \
      ip = code + jumpTarget_;            \
      DISPATCH();                         \
   } while (0)
// An operand that names a slot is a byte offset into the register file, not a register number;
// slots 16 and 24 are 8 bytes apart.
#define SLOT(operand) (registers + (operand))
#define GET(T, operand) loadValue<T>(SLOT(operand))
// Only sizeof(T) bytes are written. The rest of a wider slot keeps its old content, so a reader
// has to use the width that was stored.
#define PUT(T, operand, value) storeValue<T>(SLOT(operand), static_cast<T>(value))
// Addresses live in slots as 64-bit integers, and offsets are added in unsigned arithmetic, where
// a negative displacement simply wraps to the right address.
#define POINTER(operand) GET(uint64_t, operand)
// Reads entry i of a list of u32 values in the globals area; the offset is the one that
// addOperandList returned.
#define LIST(offset, i) loadValue<uint32_t>(globalsBase + (offset) + 4 * (i))

// dest := f(x, y) and dest := f(x) on slots of one type.
#define BINARY(label, T, expression)         \
   L_##label : {                             \
      T x = GET(T, ip->b);                   \
      T y = GET(T, ip->c);                   \
      PUT(T, ip->a, (expression));           \
      NEXT();                                \
   }
// T is the type read and R the type written, and the conversion does the work of many handlers.
// The byte 0x80 read as int8_t is -128 and widens to 0xFF80 in 16 bits; read as uint8_t it widens
// to 0x0080.
#define UNARY(label, T, R, expression)       \
   L_##label : {                             \
      T x = GET(T, ip->b);                   \
      PUT(R, ip->a, (expression));           \
      NEXT();                                \
   }
// The result is one byte holding exactly 0 or 1. The 1-bit handlers rely on that: ICmpEq1 computes
// 1 - (x ^ y), which is a valid flag for inputs 0 and 1 but would give 255 for 2 and 0.
#define COMPARE(label, T, expression)        \
   L_##label : {                             \
      T x = GET(T, ip->b);                   \
      T y = GET(T, ip->c);                   \
      PUT(uint8_t, ip->a, (expression) ? 1 : 0); \
      NEXT();                                \
   }
// One use expands to four handlers whose labels end in 8, 16, 32 and 64. The 128-bit forms are
// listed separately because they take other expressions or types.
#define WIDTHS_8_TO_64(M, name, expression) \
   M(name##8, int8_t, expression) M(name##16, int16_t, expression) M(name##32, int32_t, expression) M(name##64, int64_t, expression)
// The unsigned types matter where the C++ operator itself depends on the sign: for the bytes 0xFF
// and 1, x < y is false as uint8_t (255 < 1) but true as int8_t (-1 < 1).
#define UWIDTHS_8_TO_64(M, name, expression) \
   M(name##8, uint8_t, expression) M(name##16, uint16_t, expression) M(name##32, uint32_t, expression) M(name##64, uint64_t, expression)

   DISPATCH();

   // ---- control flow, calls and returns ----------------------------------------------------------
L_Unreachable:
   // A default-constructed VMInstruction carries this opcode, so an instruction that was never
   // filled in raises an error here. The call must not return, as the next handler follows
   // directly.
   RuntimeException::throwAssertionFailed("An `Unreachable` instruction was executed.");
L_Br:
   JUMP(ip->a);
L_CondBr:
   // A nonzero byte takes the target in b, zero the one in c; both are explicit, so there is no
   // fall-through to the next instruction.
   JUMP(GET(uint8_t, ip->a) ? ip->b : ip->c);
L_TableSwitch : {
   // The subtraction is unsigned, so one comparison catches values on both sides of the range.
   // With first case 10 and 3 cases, 12 gives entry 2, while 9 wraps to 0xFFFFFFFF and is cut to
   // 3.
   uint32_t k = GET(uint32_t, ip->a) - ip->d;
   if (k >= ip->c) k = ip->c;
   // The table needs c + 1 entries: c for the cases and the last one, at index c, for values
   // outside them.
   JUMP(jumpTables[ip->b][k]);
}
// memmove allows the destination to be the same slot as the chosen source or to overlap it.
#define SELECT(label, bytes)                                                          \
   L_##label : {                                                                      \
      std::memmove(SLOT(ip->a), SLOT(GET(uint8_t, ip->b) ? ip->c : ip->d), bytes);    \
      NEXT();                                                                         \
   }
   // The 1-bit form moves a whole byte, just like the 8-bit form, since a flag occupies one byte
   // of its slot.
   SELECT(Select1, 1)
   SELECT(Select8, 1)
   SELECT(Select16, 2)
   SELECT(Select32, 4)
   SELECT(Select64, 8)
   SELECT(Select128, 16)
L_CallInternal : {
   // The list in the globals holds the count and then a slot and a size for each argument. For two
   // arguments it could read 2, 32, 4, 48, 8: 4 bytes from slot 32, then 8 bytes from slot 48.
   uint32_t list = ip->c;
   uint32_t count = LIST(list, 0);
   uint8_t* area = SLOT(ip->b);
   for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = LIST(list, 2 + 2 * i);
      // The arguments are packed one behind the other at slot b, in the form that the callee's
      // entry loop unpacks, so the sizes must agree with its VMArgument records. The area must not
      // cover the source slot of an argument still to be copied.
      std::memmove(area, SLOT(LIST(list, 1 + 2 * i)), size);
      area += size;
   }
   // The callee copies its arguments into its own registers before it runs and writes the result
   // only when it returns, so the result slot may overlap the argument area. An exception from the
   // callee passes through and leaves this activation too.
   run(ip->d, SLOT(ip->a), SLOT(ip->b));
   NEXT();
}
L_RetVoid:
   // The result buffer is not touched, so a caller of a function that returns nothing may not
   // expect a value there.
   return;
// The opcode alone fixes how many bytes go to the result buffer. For an internal call that buffer
// is a slot of the caller's frame, so a return wider than the slot would overwrite its neighbours.
#define RETURN(label, bytes)                          \
   L_##label:                                         \
   std::memcpy(result, SLOT(ip->a), bytes);           \
   return;
   // A 1-bit result is returned as a full byte; doubles and pointers travel as plain 8-byte
   // patterns, so no conversion takes place.
   RETURN(RetI1, 1)
   RETURN(RetI8, 1)
   RETURN(RetI16, 2)
   RETURN(RetI32, 4)
   RETURN(RetI64, 8)
   RETURN(RetF64, 8)
   RETURN(RetP, 8)
   RETURN(RetD128, 16)
   // One typed handler per signature: the loads, the native call and the store are fixed by the opcode.
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...)                                          \
   L_NativeCall##opcode:                                                                              \
   NativeCall<VMCallFamily::family, __VA_ARGS__>::execute(*ip, registers, globalsBase);              \
   NEXT();
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL

   // ---- memory ------------------------------------------------------------------------------------
#define STORE(label, bytes)                                                                 \
   L_##label : {                                                                            \
      std::memcpy(addressAt(POINTER(ip->a) + signExtend32(ip->c)), SLOT(ip->b), bytes);    \
      NEXT();                                                                               \
   }
   STORE(Store1, 1)
   STORE(Store8, 1)
   STORE(Store16, 2)
   STORE(Store32, 4)
   STORE(Store64, 8)
   STORE(Store128, 16)
#define ATOMIC_STORE(label, T)                                                                       \
   L_##label : {                                                                                     \
      __atomic_store_n(reinterpret_cast<T*>(addressAt(POINTER(ip->a) + signExtend32(ip->c))),       \
                       GET(T, ip->b), __ATOMIC_SEQ_CST);                                             \
      NEXT();                                                                                        \
   }
   ATOMIC_STORE(AtomicStore1, uint8_t)
   ATOMIC_STORE(AtomicStore8, uint8_t)
   ATOMIC_STORE(AtomicStore16, uint16_t)
   ATOMIC_STORE(AtomicStore32, uint32_t)
   ATOMIC_STORE(AtomicStore64, uint64_t)
// base + index × scale, the index a signed 32- or 64-bit slot and the scale sign-extended.
#define INDEXED(base, indexType) \
   addressAt(POINTER(base) + static_cast<uint64_t>(static_cast<int64_t>(GET(indexType, ip->c))) * signExtend32(ip->d))
#define INDEXED_STORE(label, bytes, indexType)                        \
   L_##label : {                                                      \
      std::memcpy(INDEXED(ip->a, indexType), SLOT(ip->b), bytes);     \
      NEXT();                                                         \
   }
   INDEXED_STORE(Store1Ind32, 1, int32_t)
   INDEXED_STORE(Store1Ind64, 1, int64_t)
   INDEXED_STORE(Store8Ind32, 1, int32_t)
   INDEXED_STORE(Store8Ind64, 1, int64_t)
   INDEXED_STORE(Store16Ind32, 2, int32_t)
   INDEXED_STORE(Store16Ind64, 2, int64_t)
   INDEXED_STORE(Store32Ind32, 4, int32_t)
   INDEXED_STORE(Store32Ind64, 4, int64_t)
   INDEXED_STORE(Store64Ind32, 8, int32_t)
   INDEXED_STORE(Store64Ind64, 8, int64_t)
   INDEXED_STORE(Store128Ind32, 16, int32_t)
   INDEXED_STORE(Store128Ind64, 16, int64_t)
#define COPY(label, bytes)                                  \
   L_##label : {                                            \
      std::memmove(SLOT(ip->a), SLOT(ip->b), bytes);        \
      NEXT();                                               \
   }
   COPY(Copy1, 1)
   COPY(Copy8, 1)
   COPY(Copy16, 2)
   COPY(Copy32, 4)
   COPY(Copy64, 8)
   COPY(Copy128, 16)
L_Construct128 : {
   // Both halves are read before either is written, so the destination may overlap the slots they
   // come from.
   uint64_t low = GET(uint64_t, ip->b);
   uint64_t high = GET(uint64_t, ip->c);
   PUT(uint64_t, ip->a, low);
   PUT(uint64_t, ip->a + 8, high);
   NEXT();
}
// The displacement in c is signed: 0xFFFFFFF8 addresses 8 bytes before the pointer. memcpy lets
// the address be unaligned, unlike the atomic forms, which need one aligned for their type.
#define LOAD(label, bytes)                                                                  \
   L_##label : {                                                                            \
      std::memcpy(SLOT(ip->a), addressAt(POINTER(ip->b) + signExtend32(ip->c)), bytes);    \
      NEXT();                                                                               \
   }
   // This form copies the byte as it lies in memory, whereas AtomicLoad1 keeps only its lowest
   // bit.
   LOAD(Load1, 1)
   LOAD(Load8, 1)
   LOAD(Load16, 2)
   LOAD(Load32, 4)
   LOAD(Load64, 8)
   LOAD(Load128, 16)
#define ATOMIC_LOAD(label, T, mask)                                                                        \
   L_##label : {                                                                                           \
      T value = __atomic_load_n(reinterpret_cast<T*>(addressAt(POINTER(ip->b) + signExtend32(ip->c))),     \
                                __ATOMIC_SEQ_CST);                                                         \
      PUT(T, ip->a, value & (mask));                                                                       \
      NEXT();                                                                                              \
   }
   ATOMIC_LOAD(AtomicLoad1, uint8_t, 1)
   ATOMIC_LOAD(AtomicLoad8, uint8_t, ~uint8_t{0})
   ATOMIC_LOAD(AtomicLoad16, uint16_t, ~uint16_t{0})
   ATOMIC_LOAD(AtomicLoad32, uint32_t, ~uint32_t{0})
   ATOMIC_LOAD(AtomicLoad64, uint64_t, ~uint64_t{0})
#define INDEXED_LOAD(label, bytes, indexType)                         \
   L_##label : {                                                      \
      std::memcpy(SLOT(ip->a), INDEXED(ip->b, indexType), bytes);     \
      NEXT();                                                         \
   }
   INDEXED_LOAD(Load1Ind32, 1, int32_t)
   INDEXED_LOAD(Load1Ind64, 1, int64_t)
   INDEXED_LOAD(Load8Ind32, 1, int32_t)
   INDEXED_LOAD(Load8Ind64, 1, int64_t)
   INDEXED_LOAD(Load16Ind32, 2, int32_t)
   INDEXED_LOAD(Load16Ind64, 2, int64_t)
   INDEXED_LOAD(Load32Ind32, 4, int32_t)
   INDEXED_LOAD(Load32Ind64, 4, int64_t)
   INDEXED_LOAD(Load64Ind32, 8, int32_t)
   INDEXED_LOAD(Load64Ind64, 8, int64_t)
   INDEXED_LOAD(Load128Ind32, 16, int32_t)
   INDEXED_LOAD(Load128Ind64, 16, int64_t)
L_CLoad8:
   // The literal sits in b and is cut to the width of the opcode: 0x1FF stored by CLoad8 becomes
   // 0xFF.
   PUT(uint8_t, ip->a, ip->b);
   NEXT();
L_CLoad16:
   PUT(uint16_t, ip->a, ip->b);
   NEXT();
L_CLoad32:
   PUT(uint32_t, ip->a, ip->b);
   NEXT();
L_CLoad64:
   // A 64-bit literal does not fit one operand, so it is put together from c and d. For c = 1 and
   // d = 2 the value is 0x200000001.
   PUT(uint64_t, ip->a, ip->literal());
   NEXT();
L_Memcpy : {
   uint64_t length = GET(uint64_t, ip->c);
   // With length 0 the pointers are not used at all, so they may be null. Otherwise the two ranges
   // must not overlap, as memcpy requires.
   if (length) std::memcpy(addressAt(POINTER(ip->a)), addressAt(POINTER(ip->b)), length);
   NEXT();
}
L_Memset : {
   uint64_t length = GET(uint64_t, ip->c);
   // Only the low byte of the fill slot is read, while the length is a full 64-bit value.
   if (length) std::memset(addressAt(POINTER(ip->a)), GET(uint8_t, ip->b), length);
   NEXT();
}
L_Gep:
   PUT(uint64_t, ip->a, POINTER(ip->b) + signExtend32(ip->c));
   NEXT();
L_Gep32:
   // The index is widened with its sign before the multiplication: index -1 with scale 8 gives the
   // base minus 8. Widened as unsigned, it would point almost 32 GiB ahead.
   PUT(uint64_t, ip->a,
       POINTER(ip->b) + static_cast<uint64_t>(static_cast<int64_t>(GET(int32_t, ip->c))) * signExtend32(ip->d));
   NEXT();
L_Gep64:
   // The index already has 64 bits, so it needs no widening; the product modulo 2^64 is the same
   // for signed and unsigned operands, and -1 times 8 still gives -8.
   PUT(uint64_t, ip->a, POINTER(ip->b) + GET(uint64_t, ip->c) * signExtend32(ip->d));
   NEXT();
L_RegPtr:
   // Turns a slot into a real address, which lets loads, stores and called code reach memory
   // inside the frame. The address is valid only until this activation ends, because the register
   // file goes with it.
   PUT(uint64_t, ip->a, reinterpret_cast<uintptr_t>(registers) + ip->b);
   NEXT();
L_ConstPtr:
   // The code carries an offset, not an address, so the globals buffer may move while it is being
   // built; the address is formed here from the buffer's current place.
   PUT(uint64_t, ip->a, reinterpret_cast<uintptr_t>(globalsBase) + ip->b);
   NEXT();

   // ---- floating point ----------------------------------------------------------------------------
   BINARY(FAdd64, double, x + y)
   BINARY(FSub64, double, x - y)
   BINARY(FMul64, double, x * y)
   BINARY(FDiv64, double, x / y)
   BINARY(FRem64, double, std::fmod(x, y))
   UNARY(Exp64, double, double, std::exp(x))
   UNARY(SqrtF64, double, double, std::sqrt(x))
   UNARY(FloorF64, double, double, std::floor(x))
   UNARY(NegF64, double, double, negate(x))
   UNARY(IsNanF64, double, uint8_t, std::isnan(x) ? 1 : 0)
   UNARY(LogF64, double, double, std::log(x))
   UNARY(CeilF64, double, double, std::ceil(x))
   UNARY(SinF64, double, double, std::sin(x))
   UNARY(CosF64, double, double, std::cos(x))
   UNARY(NearbyIntF64, double, double, std::nearbyint(x))
   UNARY(TruncF64, double, double, std::trunc(x))

   // ---- integer arithmetic ------------------------------------------------------------------------
   WIDTHS_8_TO_64(BINARY, Add, arithmetic::wrappingAdd(x, y))
   BINARY(Add128, UInt128, x + y)
   WIDTHS_8_TO_64(BINARY, Sub, arithmetic::wrappingSub(x, y))
   BINARY(Sub128, UInt128, x - y)
   WIDTHS_8_TO_64(BINARY, Mul, arithmetic::wrappingMul(x, y))
   BINARY(Mul128, UInt128, x * y)
   WIDTHS_8_TO_64(BINARY, UDiv, checkedUnsignedDivide(x, y))
   BINARY(UDiv128, UInt128, unsignedDivide128(x, y))
   WIDTHS_8_TO_64(BINARY, SDiv, checkedSignedDivide(x, y))
   BINARY(SDiv128, UInt128, signedDivide128(x, y))
   WIDTHS_8_TO_64(BINARY, URem, checkedUnsignedRemainder(x, y))
   BINARY(URem128, UInt128, unsignedRemainder128(x, y))
   WIDTHS_8_TO_64(BINARY, SRem, checkedSignedRemainder(x, y))
   BINARY(SRem128, UInt128, signedRemainder128(x, y))
// The count is the low byte of its slot.
#define SHIFT(label, T, expression)                                \
   L_##label : {                                                   \
      T x = GET(T, ip->b);                                         \
      T count = static_cast<T>(GET(uint8_t, ip->c));               \
      PUT(T, ip->a, (expression));                                 \
      NEXT();                                                      \
   }
   WIDTHS_8_TO_64(SHIFT, AShr, arithmetic::shiftRightArithmetic(x, count))
   SHIFT(AShr128, UInt128, shiftRightArithmetic128(x, static_cast<uint8_t>(count)))
   WIDTHS_8_TO_64(SHIFT, LShr, arithmetic::shiftRightLogical(x, count))
   SHIFT(LShr128, UInt128, shiftRightLogical128(x, static_cast<uint8_t>(count)))
   WIDTHS_8_TO_64(SHIFT, Shl, arithmetic::shiftLeft(x, count))
   SHIFT(Shl128, UInt128, shiftLeft128(x, static_cast<uint8_t>(count)))
L_LongMulDiv : {
   auto quotient = arithmetic::longMulDiv(GET(int64_t, ip->b), GET(int64_t, ip->c), GET(int64_t, ip->d));
   // An empty result stands for a zero divisor and becomes the division error. This form stores
   // the value without looking at fits; LongMulDivBr is the one that branches on it.
   if (!quotient) RuntimeException::throwDiv0();
   PUT(int64_t, ip->a, quotient->value);
   NEXT();
}
L_LongMulDivBr : {
   // The destination and the two targets use up a, b and c, so the three input slots come from an
   // operand list in the globals.
   uint32_t list = ip->d;
   auto quotient = arithmetic::longMulDiv(GET(int64_t, LIST(list, 0)), GET(int64_t, LIST(list, 1)),
                                          GET(int64_t, LIST(list, 2)));
   if (!quotient) RuntimeException::throwDiv0();
   PUT(int64_t, ip->a, quotient->value);
   // The value is stored on both paths before the jump: b is the target when the quotient fits, c
   // when it does not.
   JUMP(quotient->fits ? ip->b : ip->c);
}

   // ---- overflow-checked arithmetic: the wrapped result always, and the overflow as a branch or a flag
#define OVERFLOW_BRANCH(label, T, builtin)                                  \
   L_##label : {                                                            \
      T wrapped;                                                            \
      bool overflow = builtin(GET(T, LIST(ip->d, 0)), GET(T, LIST(ip->d, 1)), &wrapped); \
      PUT(T, ip->a, wrapped);                                               \
      JUMP(overflow ? ip->c : ip->b);                                       \
   }
// The wrapped value is stored first and the flag second, so a and d must be separate slots.
// SAdd8Overflow on 127 and 1 stores -128 and flag 1; USub8Overflow on 3 and 5 stores 254 and flag
// 1.
#define OVERFLOW_FLAG(label, T, builtin)                                    \
   L_##label : {                                                            \
      T wrapped;                                                            \
      bool overflow = builtin(GET(T, ip->b), GET(T, ip->c), &wrapped);      \
      PUT(T, ip->a, wrapped);                                               \
      PUT(uint8_t, ip->d, overflow ? 1 : 0);                                \
      NEXT();                                                               \
   }
   // The branch forms read their two input slots from a list, because b and c hold the targets: b
   // without overflow, c with it. SAddBranch8 on 100 and 100 stores 200 wrapped to -56 and jumps
   // to c, where the code can still read that wrapped value. The signed and unsigned forms share
   // the same builtins; the type of the operands and of the result decides what counts as
   // overflow.
   OVERFLOW_BRANCH(SAddBranch8, int8_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(SAddBranch16, int16_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(SAddBranch32, int32_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(SAddBranch64, int64_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(UAddBranch8, uint8_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(UAddBranch16, uint16_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(UAddBranch32, uint32_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(UAddBranch64, uint64_t, __builtin_add_overflow)
   OVERFLOW_BRANCH(SSubBranch8, int8_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(SSubBranch16, int16_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(SSubBranch32, int32_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(SSubBranch64, int64_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(USubBranch8, uint8_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(USubBranch16, uint16_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(USubBranch32, uint32_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(USubBranch64, uint64_t, __builtin_sub_overflow)
   OVERFLOW_BRANCH(SMulBranch8, int8_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(SMulBranch16, int16_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(SMulBranch32, int32_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(SMulBranch64, int64_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(UMulBranch8, uint8_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(UMulBranch16, uint16_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(UMulBranch32, uint32_t, __builtin_mul_overflow)
   OVERFLOW_BRANCH(UMulBranch64, uint64_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(SAdd8Overflow, int8_t, __builtin_add_overflow)
   OVERFLOW_FLAG(SAdd16Overflow, int16_t, __builtin_add_overflow)
   OVERFLOW_FLAG(SAdd32Overflow, int32_t, __builtin_add_overflow)
   OVERFLOW_FLAG(SAdd64Overflow, int64_t, __builtin_add_overflow)
   OVERFLOW_FLAG(UAdd8Overflow, uint8_t, __builtin_add_overflow)
   OVERFLOW_FLAG(UAdd16Overflow, uint16_t, __builtin_add_overflow)
   OVERFLOW_FLAG(UAdd32Overflow, uint32_t, __builtin_add_overflow)
   OVERFLOW_FLAG(UAdd64Overflow, uint64_t, __builtin_add_overflow)
   OVERFLOW_FLAG(SSub8Overflow, int8_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(SSub16Overflow, int16_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(SSub32Overflow, int32_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(SSub64Overflow, int64_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(USub8Overflow, uint8_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(USub16Overflow, uint16_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(USub32Overflow, uint32_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(USub64Overflow, uint64_t, __builtin_sub_overflow)
   OVERFLOW_FLAG(SMul8Overflow, int8_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(SMul16Overflow, int16_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(SMul32Overflow, int32_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(SMul64Overflow, int64_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(UMul8Overflow, uint8_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(UMul16Overflow, uint16_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(UMul32Overflow, uint32_t, __builtin_mul_overflow)
   OVERFLOW_FLAG(UMul64Overflow, uint64_t, __builtin_mul_overflow)

   // ---- bit operations: the 1-bit forms work on the whole byte -------------------------------------
   BINARY(And1, uint8_t, x & y)
   UWIDTHS_8_TO_64(BINARY, And, x & y)
   BINARY(Or1, uint8_t, x | y)
   UWIDTHS_8_TO_64(BINARY, Or, x | y)
   BINARY(Xor1, uint8_t, x ^ y)
   UWIDTHS_8_TO_64(BINARY, Xor, x ^ y)
   UNARY(BitNot1, uint8_t, uint8_t, x ^ 1)
#define SAME_UNARY(label, T, expression) UNARY(label, T, T, expression)
#define FLAG_UNARY(label, T, expression) UNARY(label, T, uint8_t, (expression) ? 1 : 0)
   UWIDTHS_8_TO_64(SAME_UNARY, BitNot, ~x)
   WIDTHS_8_TO_64(SAME_UNARY, BSwap, arithmetic::byteSwap(x))
   WIDTHS_8_TO_64(SAME_UNARY, Ctlz, arithmetic::countLeadingZeros(x))
   UWIDTHS_8_TO_64(FLAG_UNARY, IsZero, x == 0)
   UWIDTHS_8_TO_64(FLAG_UNARY, IsNotZero, x != 0)
   WIDTHS_8_TO_64(SAME_UNARY, Neg, arithmetic::wrappingNeg(x))
   BINARY(Crc32, uint64_t, crc32Of(x, y))

   // ---- comparisons -------------------------------------------------------------------------------
   BINARY(ICmpEq1, uint8_t, 1 - (x ^ y))
   UWIDTHS_8_TO_64(COMPARE, ICmpEq, x == y)
   COMPARE(ICmpEq128, UInt128, x == y)
   BINARY(ICmpNe1, uint8_t, x ^ y)
   UWIDTHS_8_TO_64(COMPARE, ICmpNe, x != y)
   COMPARE(ICmpNe128, UInt128, x != y)
   COMPARE(ICmpUlt1, uint8_t, x < y)
   UWIDTHS_8_TO_64(COMPARE, ICmpUlt, x < y)
   COMPARE(ICmpUle1, uint8_t, x <= y)
   UWIDTHS_8_TO_64(COMPARE, ICmpUle, x <= y)
   WIDTHS_8_TO_64(COMPARE, ICmpSlt, x < y)
   WIDTHS_8_TO_64(COMPARE, ICmpSle, x <= y)
   COMPARE(FCmpOrdEq64, double, orderedEqual(x, y))
   COMPARE(FCmpOrdLt64, double, orderedLess(x, y))
   COMPARE(FCmpOrdLe64, double, orderedLessEqual(x, y))
   COMPARE(FCmpUnoLt64, double, unorderedLess(x, y))
   COMPARE(FCmpUnoLe64, double, unorderedLessEqual(x, y))
   COMPARE(FCmpUnoNe64, double, unorderedNotEqual(x, y))

   // ---- conversions -------------------------------------------------------------------------------
   UNARY(Trunc8_1, uint8_t, uint8_t, x & 1)
   UNARY(Trunc16_1, uint16_t, uint8_t, x & 1)
   UNARY(Trunc16_8, uint16_t, uint8_t, x)
   UNARY(Trunc32_1, uint32_t, uint8_t, x & 1)
   UNARY(Trunc32_8, uint32_t, uint8_t, x)
   UNARY(Trunc32_16, uint32_t, uint16_t, x)
   UNARY(Trunc64_1, uint64_t, uint8_t, x & 1)
   UNARY(Trunc64_8, uint64_t, uint8_t, x)
   UNARY(Trunc64_16, uint64_t, uint16_t, x)
   UNARY(Trunc64_32, uint64_t, uint32_t, x)
   UNARY(ZExt1_8, uint8_t, uint8_t, x)
   UNARY(ZExt1_16, uint8_t, uint16_t, x)
   UNARY(ZExt1_32, uint8_t, uint32_t, x)
   UNARY(ZExt1_64, uint8_t, uint64_t, x)
   UNARY(ZExt8_16, uint8_t, uint16_t, x)
   UNARY(ZExt8_32, uint8_t, uint32_t, x)
   UNARY(ZExt8_64, uint8_t, uint64_t, x)
   UNARY(ZExt16_32, uint16_t, uint32_t, x)
   UNARY(ZExt16_64, uint16_t, uint64_t, x)
   UNARY(ZExt32_64, uint32_t, uint64_t, x)
   // A 1-bit value extends to 0 or all ones: 0 minus the byte.
   UNARY(SExt1_8, uint8_t, int8_t, -static_cast<int64_t>(x))
   UNARY(SExt1_16, uint8_t, int16_t, -static_cast<int64_t>(x))
   UNARY(SExt1_32, uint8_t, int32_t, -static_cast<int64_t>(x))
   UNARY(SExt1_64, uint8_t, int64_t, -static_cast<int64_t>(x))
   UNARY(SExt8_16, int8_t, int16_t, x)
   UNARY(SExt8_32, int8_t, int32_t, x)
   UNARY(SExt8_64, int8_t, int64_t, x)
   UNARY(SExt16_32, int16_t, int32_t, x)
   UNARY(SExt16_64, int16_t, int64_t, x)
   UNARY(SExt32_64, int32_t, int64_t, x)
   UNARY(F64ToSI8, double, int8_t, arithmetic::doubleToSigned<int8_t>(x))
   UNARY(F64ToSI16, double, int16_t, arithmetic::doubleToSigned<int16_t>(x))
   UNARY(F64ToSI32, double, int32_t, arithmetic::doubleToSigned<int32_t>(x))
   UNARY(F64ToSI64, double, int64_t, arithmetic::doubleToSigned<int64_t>(x))
   UNARY(SI8ToF64, int8_t, double, x)
   UNARY(SI16ToF64, int16_t, double, x)
   UNARY(SI32ToF64, int32_t, double, x)
   UNARY(SI64ToF64, int64_t, double, x)

   // ---- atomics, sequentially consistent ----------------------------------------------------------
#define ATOMIC_RMW(label, T, builtin)                                                                     \
   L_##label:                                                                                             \
   PUT(T, ip->a, builtin(reinterpret_cast<T*>(addressAt(POINTER(ip->b))), GET(T, ip->c), __ATOMIC_SEQ_CST)); \
   NEXT();
   ATOMIC_RMW(AtomicRmwAdd8SeqCst, uint8_t, __atomic_fetch_add)
   ATOMIC_RMW(AtomicRmwAdd16SeqCst, uint16_t, __atomic_fetch_add)
   ATOMIC_RMW(AtomicRmwAdd32SeqCst, uint32_t, __atomic_fetch_add)
   ATOMIC_RMW(AtomicRmwAdd64SeqCst, uint64_t, __atomic_fetch_add)
   ATOMIC_RMW(AtomicRmwXchg8SeqCst, uint8_t, __atomic_exchange_n)
   ATOMIC_RMW(AtomicRmwXchg16SeqCst, uint16_t, __atomic_exchange_n)
   ATOMIC_RMW(AtomicRmwXchg32SeqCst, uint32_t, __atomic_exchange_n)
   ATOMIC_RMW(AtomicRmwXchg64SeqCst, uint64_t, __atomic_exchange_n)
#define ATOMIC_CMPXCHG(label, T)                                                                          \
   L_##label : {                                                                                          \
      T expected = GET(T, ip->c);                                                                         \
      bool exchanged = __atomic_compare_exchange_n(reinterpret_cast<T*>(addressAt(POINTER(ip->b))), &expected, \
                                                   GET(T, ip->d), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
      PUT(uint8_t, ip->a, exchanged ? 1 : 0);                                                             \
      NEXT();                                                                                             \
   }
   ATOMIC_CMPXCHG(AtomicCmpXchg8StrongSeqSeq, uint8_t)
   ATOMIC_CMPXCHG(AtomicCmpXchg16StrongSeqSeq, uint16_t)
   ATOMIC_CMPXCHG(AtomicCmpXchg32StrongSeqSeq, uint32_t)
   ATOMIC_CMPXCHG(AtomicCmpXchg64StrongSeqSeq, uint64_t)
}

}
