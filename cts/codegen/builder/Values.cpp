// The value handles: their type checks, constants and constant tests, and the operations each class emits.
#include "cts/codegen/builder/Values.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"

#include <chrono>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

namespace norda::codegen::values {

namespace {

ir::IRCodegen& builderOf(const RawValue& value) { return value.codegen->getIRBuilder(); }

// The generator emitted a value where another type was due: a defect to report, not an error of the query.
void reportTypeMismatch(const RawValue& value, const std::string& expected, const std::string& actualType) {
   {
      // The inner block ends the life of the log object before the flush below runs. The printing
      // is done only when the log is active, while the flush is reached either way.
      logging::Log log(logging::Level::fatal, "type-mismatch");
      if (log.active) {
         ir::IRCodegen& ir = builderOf(value);
         std::ostringstream printed;
         // Globals and instructions have separate printers, so the opcode decides which one
         // describes the offending value.
         if (ir::IRContainer::isGlobalValue(ir.opcodeOf(value.value)))
            ir.printValue(value.value, printed);
         else
            ir.printInstruction(value.value, printed);
         log.writer().objectEntry("expected");
         log.writer().stringValue(expected);
         log.writer().objectEntry("actual-type");
         log.writer().stringValue(actualType);
         log.writer().objectEntry("actual-value");
         log.writer().stringValue(printed.str());
      }
   }
   logging::flushLogger(std::chrono::milliseconds(5000));
}

// The range test relies on the integer kinds being numbered without gaps or strangers from Int1 up
// to Int64. A kind inserted between them would count as an integer here and in the constant tests
// below.
bool isIntegerKind(uint8_t kind) { return kind >= ir::Type::Int1 && kind <= ir::Type::Int64; }

}

// Only the basic kind is compared, because that is all the builder is asked about a raw value. For
// an expected pointer any Ptr passes, whatever it points to: a pointer to Double is accepted where
// a pointer to Int32 is due.
void RawValue::checkType(const ir::Type& expected) const {
   uint8_t kind = builderOf(*this).kindOf(value);
   bool matches = expected.isPointer() ? kind == ir::Type::Ptr : kind == expected.getKind();
   if (!matches) reportTypeMismatch(*this, expected.toString(), ir::getBasicTypeName(kind));
}

// The bits come back as an unsigned word whatever the signedness of the handle, so a caller with a
// signed type has to convert them itself. Null pointer constants and floating-point constants
// yield nothing.
std::optional<uint64_t> RawValue::getConstantInteger() const {
   if (value == ir::IRValue::None) return std::nullopt;
   ir::IRCodegen& ir = builderOf(*this);
   if (!ir.isConstant(value) || !isIntegerKind(ir.kindOf(value))) return std::nullopt;
   return ir.record(value).constantBits();
}

// Unlike getConstantInteger this also accepts a null pointer constant. A constant floating-point
// 0.0 is not reported as zero, and neither is None, which is an absent value rather than a zero
// one.
bool RawValue::isConstantZero() const {
   if (value == ir::IRValue::None) return false;
   ir::IRCodegen& ir = builderOf(*this);
   if (!ir.isConstant(value)) return false;
   uint8_t kind = ir.kindOf(value);
   return (isIntegerKind(kind) || kind == ir::Type::Ptr) && ir.record(value).constantBits() == 0;
}

// An RTValue carries its full IR type, so this comparison is stricter than checkType, which sees
// only the kind of the value.
RawValue RTValue::checkedAs(const ir::Type& expected) const {
   if (!(type == expected)) reportTypeMismatch(getRawValue(), expected.toString(), type.toString());
   return getRawValue();
}

// Compares the raw values only; the types of the two sides are not checked against each other.
UInt1 RTValue::eq(const RTValue& other) const { return {codegen, builderOf(getRawValue()).eq(value, other.value)}; }

// The leading 0 of the path stays at the object the pointer addresses, and the second index picks
// the member: field 2 is the path {0, 2}. The result carries the member's type, which a following
// load or store then uses for its access.
RTPtr RTPtr::getFieldPtr(uint32_t index, std::string_view name) const {
   ir::IRCodegen& ir = codegen->getIRBuilder();
   const ir::IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(index))};
   return {codegen, ir.gep(type, value, path, name), type.getMemberType(index)};
}

// The same two-step path as for a field, but the second index may be a value known only at run
// time. No bounds check is emitted, so the caller must keep the index within the array.
RTPtr RTPtr::arrayElementPtr(RawValue index) const {
   ir::IRCodegen& ir = codegen->getIRBuilder();
   const ir::IRValue path[] = {ir.constInt32(0), index.value};
   return {codegen, ir.gep(type, value, path), type.getElementType()};
}

RTValue RTPtr::load(std::string_view name) const {
   return {codegen, codegen->getIRBuilder().load(type, value, {}, name), type};
}

// The check comes before the store is emitted, so a mismatch is reported with the value that
// caused it.
void RTPtr::store(RawValue stored) const {
   stored.checkType(type);
   codegen->getIRBuilder().store(type, value, stored.value, {});
}

// The builder's constants take signed numbers, so unsigned ones pass through a cast that keeps
// their bits: 200 as UInt8 becomes int8_t -56, which is the same byte 0xC8. The signedness lives
// in the handle class alone, not in the IR value.
template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::constant(CodeGen& codegen, Number number) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue made;
   if constexpr (Kind == ir::Type::Int1) made = ir.constInt1(number);
   else if constexpr (Kind == ir::Type::Int8) made = ir.constInt8(static_cast<int8_t>(number));
   else if constexpr (Kind == ir::Type::Int16) made = ir.constInt16(static_cast<int16_t>(number));
   else if constexpr (Kind == ir::Type::Int32) made = ir.constInt32(static_cast<int32_t>(number));
   else made = ir.constInt64(static_cast<int64_t>(number));
   return {&codegen, made};
}

// The operations forward to the IR builder, which folds constants and identities.
#define NORDA_COMPARISON(NAME, OPERATION, CONSTRAINT)                                                  \
   template <uint8_t Kind, bool Signed>                                                                \
   UInt1 Integer<Kind, Signed>::NAME(Integer other) const CONSTRAINT {                                 \
      return {codegen, builderOf(*this).OPERATION(value, other.value)};                                \
   }
// This form lets the caller name the resulting IR value; the one below has no name parameter.
#define NORDA_BINARY(NAME, OPERATION, CONSTRAINT)                                                      \
   template <uint8_t Kind, bool Signed>                                                                \
   Integer<Kind, Signed> Integer<Kind, Signed>::NAME(Integer other, std::string_view name) const CONSTRAINT { \
      return {codegen, builderOf(*this).OPERATION(value, other.value, name)};                          \
   }
#define NORDA_UNNAMED_BINARY(NAME, OPERATION, CONSTRAINT)                                              \
   template <uint8_t Kind, bool Signed>                                                                \
   Integer<Kind, Signed> Integer<Kind, Signed>::NAME(Integer other) const CONSTRAINT {                 \
      return {codegen, builderOf(*this).OPERATION(value, other.value)};                                \
   }
#define NORDA_UNCONSTRAINED

// Operations whose meaning depends on the sign mostly exist for one signedness only, so using the
// wrong handle class fails to compile. Those constrained by neither clause serve both. One to
// watch is lshr, which signed handles have as well and which shifts in zeros: Int32 -1 shifted
// right by 28 gives 15, where ashr gives -1.
NORDA_COMPARISON(eq, eq, NORDA_UNCONSTRAINED)
NORDA_COMPARISON(neq, neq, NORDA_UNCONSTRAINED)
NORDA_COMPARISON(slt, slt, requires Signed)
NORDA_COMPARISON(sle, sle, requires Signed)
NORDA_COMPARISON(sgt, sgt, requires Signed)
NORDA_COMPARISON(sge, sge, requires Signed)
NORDA_COMPARISON(ult, ult, requires(!Signed))
NORDA_COMPARISON(ule, ule, requires(!Signed))
NORDA_COMPARISON(ugt, ugt, requires(!Signed))
NORDA_COMPARISON(uge, uge, requires(!Signed))
NORDA_BINARY(add, add, NORDA_UNCONSTRAINED)
NORDA_BINARY(sub, sub, NORDA_UNCONSTRAINED)
NORDA_BINARY(mul, mul, NORDA_UNCONSTRAINED)
NORDA_BINARY(sdiv, sdiv, requires Signed)
NORDA_BINARY(udiv, udiv, requires(!Signed))
NORDA_BINARY(bitAnd, bitAnd, NORDA_UNCONSTRAINED)
NORDA_BINARY(bitOr, bitOr, NORDA_UNCONSTRAINED)
NORDA_UNNAMED_BINARY(srem, srem, requires Signed)
NORDA_UNNAMED_BINARY(urem, urem, requires(!Signed))
NORDA_UNNAMED_BINARY(bitXor, bitXor, NORDA_UNCONSTRAINED)
NORDA_UNNAMED_BINARY(shl, shl, NORDA_UNCONSTRAINED)
NORDA_UNNAMED_BINARY(ashr, ashr, requires Signed)
NORDA_UNNAMED_BINARY(lshr, lshr, NORDA_UNCONSTRAINED)

#undef NORDA_COMPARISON
#undef NORDA_BINARY
#undef NORDA_UNNAMED_BINARY
#undef NORDA_UNCONSTRAINED

template <uint8_t Kind, bool Signed>
UInt1 Integer<Kind, Signed>::isZero() const {
   return {codegen, builderOf(*this).isZero(value)};
}

template <uint8_t Kind, bool Signed>
UInt1 Integer<Kind, Signed>::isNotZero() const {
   return {codegen, builderOf(*this).isNotZero(value)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::neg() const requires Signed {
   return {codegen, builderOf(*this).neg(value)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::bitNot(std::string_view name) const {
   return {codegen, builderOf(*this).bitNot(value, name)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::bswap(std::string_view name) const requires(Kind != ir::Type::Int1) {
   return {codegen, builderOf(*this).bswap(value, name)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::crc32(Integer data, std::string_view name) const requires(!Signed && Kind == ir::Type::Int64) {
   return {codegen, builderOf(*this).crc32(value, data.value, name)};
}

namespace {

// MulDiv is the one operation that reads the third operand of emitChecked; the others leave it at
// None.
enum class CheckedOperation : uint8_t { Add, Sub, Mul, MulDiv };

// Emits arithmetic that is also a branch: it ends the current block and goes on in "cont", or goes
// to the overflow block. The insertion block is therefore a different one afterwards. A caller
// that needs the current block, for instance as the source of a merge, must read it after this
// call and not before.
ir::IRValue emitChecked(CodeGen& codegen, CheckedOperation operation, ir::IRValue a, ir::IRValue b, std::string_view name,
                        ir::IRValue c = ir::IRValue::None) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The continuation block must exist before the operation is emitted, because its id is one of
   // the branch targets.
   BasicBlock next(codegen, "cont");
   ir::BlockId overflow = codegen.getOverflowBlock().getId();
   ir::IRValue result;
   switch (operation) {
      case CheckedOperation::Add: result = ir.saddBr(a, b, next.getId(), overflow, name); break;
      case CheckedOperation::Sub: result = ir.ssubBr(a, b, next.getId(), overflow, name); break;
      case CheckedOperation::Mul: result = ir.smulBr(a, b, next.getId(), overflow, name); break;
      case CheckedOperation::MulDiv: result = ir.longMulDivBr(a, b, c, next.getId(), overflow, name); break;
   }
   // The operation has ended the old block, so later code has to be placed in the continuation.
   // The result is used from there on, where no overflow happened.
   codegen.setInsertBlock(next.getId());
   return result;
}

}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::addChecked(Integer other, std::string_view name) const requires Signed {
   return {codegen, emitChecked(*codegen, CheckedOperation::Add, value, other.value, name)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::subChecked(Integer other, std::string_view name) const requires Signed {
   return {codegen, emitChecked(*codegen, CheckedOperation::Sub, value, other.value, name)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::mulChecked(Integer other, std::string_view name) const requires Signed {
   return {codegen, emitChecked(*codegen, CheckedOperation::Mul, value, other.value, name)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::mulDivChecked(Integer b, Integer c) const requires(Signed && Kind == ir::Type::Int64) {
   // The name is passed empty so that c can reach the trailing optional operand.
   return {codegen, emitChecked(*codegen, CheckedOperation::MulDiv, value, b.value, {}, c.value)};
}

template <uint8_t Kind, bool Signed>
Integer<Kind, Signed> Integer<Kind, Signed>::mulDiv(Integer b, Integer c) const requires(Signed && Kind == ir::Type::Int64) {
   // Without the overflow branch of mulDivChecked this is a plain value in the current block, and
   // the insertion point stays where it was.
   return {codegen, builderOf(*this).longMulDiv(value, b.value, c.value)};
}

template <uint8_t Kind, bool Signed>
std::pair<Integer<Kind, Signed>, UInt1> Integer<Kind, Signed>::addWithOverflow(Integer other, std::string_view name) const
   requires(Signed && Kind == ir::Type::Int64) {
   // Overflow is handed back as a bit instead of a branch. The caller decides what to do with it,
   // and no new block is begun.
   auto [result, overflow] = builderOf(*this).saddOverflow(value, other.value, name);
   return {Integer(codegen, result), UInt1(codegen, overflow)};
}

template <uint8_t Kind, bool Signed>
std::pair<Integer<Kind, Signed>, UInt1> Integer<Kind, Signed>::mulWithOverflow(Integer other, std::string_view name) const
   requires(Kind == ir::Type::Int64) {
   // The class's signedness picks the overflow rule. The product of 2^32 and 2^31 is 2^63, which
   // overflows as Int64 but fits as UInt64.
   auto [result, overflow] = Signed ? builderOf(*this).smulOverflow(value, other.value, name) : builderOf(*this).umulOverflow(value, other.value, name);
   return {Integer(codegen, result), UInt1(codegen, overflow)};
}

template <uint8_t Kind, bool Signed>
Double Integer<Kind, Signed>::toDouble(std::string_view name) const requires Signed {
   return {codegen, builderOf(*this).sint2fp(value, name)};
}

// Limits from above first, then from below, with selects instead of branches. The bit tells
// whether a bound was applied. For the range 0 to 100, 250 gives 100 and true, -5 gives 0 and
// true, and 100 itself gives 100 and false. The caller must pass lo <= hi; otherwise lo wins, as 7
// with lo 10 and hi 5 first becomes 5 and then 10.
template <uint8_t Kind, bool Signed>
std::pair<Integer<Kind, Signed>, UInt1> Integer<Kind, Signed>::clamp(Integer lo, Integer hi) const requires(Signed && Kind == ir::Type::Int64) {
   const UInt1 above = sgt(hi);
   const Integer limited(above.select(hi, *this));
   const UInt1 below = limited.slt(lo);
   return {Integer(below.select(lo, limited)), above.bitOr(below)};
}

// None stands for a flag that is absent, and absent reads as false here. The generator is a
// parameter so that the constant can be made without relying on the codegen of an absent handle.
template <uint8_t Kind, bool Signed>
UInt1 Integer<Kind, Signed>::valueOrFalse(CodeGen& generator) const requires(Kind == ir::Type::Int1) {
   if (value != ir::IRValue::None) return *this;
   return UInt1::constant(generator, false);
}

// The counterpart of valueOrFalse for a negated flag: an absent flag is false, so its negation is
// true. A present one is flipped by xor with 1, which turns 1 into 0 and 0 into 1.
template <uint8_t Kind, bool Signed>
UInt1 Integer<Kind, Signed>::notOrTrue(CodeGen& generator) const requires(Kind == ir::Type::Int1) {
   if (value == ir::IRValue::None) return UInt1::constant(generator, true);
   return bitXor(UInt1::constant(generator, true));
}

// With one side absent the other is returned as it is and no instruction is emitted. With both
// absent the result is None too, so the caller must still be ready for an absent flag.
template <uint8_t Kind, bool Signed>
UInt1 Integer<Kind, Signed>::orOfPresent(UInt1 other) const requires(Kind == ir::Type::Int1) {
   if (value == ir::IRValue::None) return other;
   if (other.value == ir::IRValue::None) return *this;
   return bitOr(other);
}

// False here does not mean that the value is false: a value known only at run time, or None, is
// neither constant true nor constant false.
template <uint8_t Kind, bool Signed>
bool Integer<Kind, Signed>::isConstantTrue() const requires(Kind == ir::Type::Int1) {
   std::optional<uint64_t> bits = getConstantInteger();
   return bits && *bits == 1;
}

template <uint8_t Kind, bool Signed>
bool Integer<Kind, Signed>::isConstantFalse() const requires(Kind == ir::Type::Int1) {
   std::optional<uint64_t> bits = getConstantInteger();
   return bits && *bits == 0;
}

// Both alternatives are values that have been computed already, and only the choice depends on the
// condition. Code that must not run in one of the cases needs a real branch instead.
template <uint8_t Kind, bool Signed>
RawValue Integer<Kind, Signed>::select(RawValue whenTrue, RawValue whenFalse) const requires(Kind == ir::Type::Int1) {
   return {codegen, builderOf(*this).select(value, whenTrue.value, whenFalse.value)};
}

// The result takes its type from whenTrue. The types are not compared, so both alternatives must
// have the same one.
template <uint8_t Kind, bool Signed>
RTValue Integer<Kind, Signed>::select(const RTValue& whenTrue, const RTValue& whenFalse) const requires(Kind == ir::Type::Int1) {
   return {codegen, builderOf(*this).select(value, whenTrue.value, whenFalse.value), whenTrue.type};
}

// The members are defined in this file, so other source files can link only against the
// combinations instantiated here. A new width or signedness needs its own line. Members whose
// requires clause fails for a combination are left out of its instantiation.
template class Integer<ir::Type::Int1, false>;
template class Integer<ir::Type::Int8, false>;
template class Integer<ir::Type::Int16, true>;
template class Integer<ir::Type::Int16, false>;
template class Integer<ir::Type::Int32, true>;
template class Integer<ir::Type::Int32, false>;
template class Integer<ir::Type::Int64, true>;
template class Integer<ir::Type::Int64, false>;

// The upper bits are filled with zeros whatever the signedness of the target: the byte 0xFF
// becomes 255 even as Int32. The source width comes from the value itself, the target width from
// the handle class.
template <class Target>
Target zextTo(RawValue value, std::string_view name) {
   return {value.codegen, builderOf(value).zext(value.value, Target::irType().getKind(), name)};
}

// The top bit of the source is repeated, even for an unsigned target: the byte 0xFF becomes -1 as
// Int32. An Int1 has only that one bit, so true becomes -1 and not 1; a flag meant as a number
// needs zextTo.
template <class Target>
Target sextTo(RawValue value, std::string_view name) {
   return {value.codegen, builderOf(value).sext(value.value, Target::irType().getKind(), name)};
}

// Keeps the low bits and drops the rest without a check: 300 becomes 44 as UInt8.
template <class Target>
Target truncTo(RawValue value, std::string_view name) {
   return {value.codegen, builderOf(value).trunc(value.value, Target::irType().getKind(), name)};
}

#define NORDA_CONVERSIONS(TARGET)                                      \
   template TARGET zextTo<TARGET>(RawValue, std::string_view);         \
   template TARGET sextTo<TARGET>(RawValue, std::string_view);         \
   template TARGET truncTo<TARGET>(RawValue, std::string_view);
// Every target gets all three conversions. The direction is not restricted by the types, so the
// caller has to choose the one that fits the width of its source.
NORDA_CONVERSIONS(UInt1)
NORDA_CONVERSIONS(UInt8)
NORDA_CONVERSIONS(Int16)
NORDA_CONVERSIONS(UInt16)
NORDA_CONVERSIONS(Int32)
NORDA_CONVERSIONS(UInt32)
NORDA_CONVERSIONS(Int64)
NORDA_CONVERSIONS(UInt64)
#undef NORDA_CONVERSIONS

Double Double::constant(CodeGen& codegen, double number) { return {&codegen, codegen.getIRBuilder().constFloat64(number)}; }

// The quiet NaN is made from fixed bits, with a clear sign and no further payload, so that each
// call gives the identical constant. The copy through memcpy keeps these bits as they are, where a
// cast would convert the number.
Double Double::nan(CodeGen& codegen) {
   const uint64_t bits = 0x7FF8000000000000ull;
   double quiet;
   std::memcpy(&quiet, &bits, sizeof(quiet));
   return constant(codegen, quiet);
}

// An ordered comparison: false as soon as either side is NaN, so NaN does not equal itself.
UInt1 Double::eq(Double other) const { return {codegen, builderOf(*this).fcmpOeq(value, other.value)}; }
// The unordered form, true when either side is NaN, which makes it the exact negation of eq.
UInt1 Double::neq(Double other) const { return {codegen, builderOf(*this).fcmpUneq(value, other.value)}; }
// Like le this is false with a NaN on either side. The negation of lt is therefore not "greater or
// equal" unless NaN has been ruled out.
UInt1 Double::lt(Double other) const { return {codegen, builderOf(*this).fcmpOlt(value, other.value)}; }
UInt1 Double::le(Double other) const { return {codegen, builderOf(*this).fcmpOle(value, other.value)}; }
UInt1 Double::isNaN() const { return {codegen, builderOf(*this).isNan(value)}; }

// Both comparisons are unordered and so true for NaN, which counts as outside. The bounds
// themselves are inside: for 0 to 10, the value 10 gives 0 for both tests, while 10.5 makes the
// second one true. With ordered comparisons NaN would pass as within the range.
UInt1 Double::isOutsideRange(double lo, double hi) const {
   ir::IRCodegen& ir = builderOf(*this);
   ir::IRValue below = ir.fcmpUlt(value, ir.constFloat64(lo));
   ir::IRValue above = ir.fcmpUlt(ir.constFloat64(hi), value);
   return {codegen, ir.bitOr(below, above)};
}

// Tests for both signs of infinity. The equality is ordered, so NaN gives false.
UInt1 Double::isInfinite() const {
   const double infinity = std::numeric_limits<double>::infinity();
   return eq(constant(*codegen, infinity)).bitOr(eq(constant(*codegen, -infinity)));
}

Double Double::add(Double other, std::string_view name) const { return {codegen, builderOf(*this).fadd(value, other.value, name)}; }
Double Double::sub(Double other, std::string_view name) const { return {codegen, builderOf(*this).fsub(value, other.value, name)}; }
Double Double::mul(Double other, std::string_view name) const { return {codegen, builderOf(*this).fmul(value, other.value, name)}; }
Double Double::div(Double other, std::string_view name) const { return {codegen, builderOf(*this).fdiv(value, other.value, name)}; }
Double Double::rem(Double other) const { return {codegen, builderOf(*this).frem(value, other.value)}; }

// Reinterprets the bits and does not convert the number: 1.0 becomes 0x3FF0000000000000, not 1.
Int64 Double::bitsAsInt64(std::string_view name) const { return {codegen, builderOf(*this).fpBitcast(value, ir::Type::Int64, name)}; }

Double Double::floor() const { return {codegen, builderOf(*this).ffloor(value)}; }
Double Double::ceil() const { return {codegen, builderOf(*this).fceil(value)}; }
Double Double::trunc() const { return {codegen, builderOf(*this).ftrunc(value)}; }
Double Double::nearbyint() const { return {codegen, builderOf(*this).fnearbyint(value)}; }

Data128 Data128::constant(CodeGen& codegen, data128_t bytes) { return {&codegen, codegen.getIRBuilder().constData128(bytes)}; }

// The low half comes first and is the one getHalf returns for index 0. Both halves must belong to
// the same generator, which is taken from low.
Data128 Data128::fromHalves(RawValue low, RawValue high, std::string_view name) {
   return {low.codegen, builderOf(low).constructD128(low.value, high.value, name)};
}

UInt64 Data128::getHalf(uint8_t index, std::string_view name) const { return {codegen, builderOf(*this).extractD128(value, index, name)}; }

// Text short enough to be inline is embedded as the two words and needs no memory at run time.
// Longer text is placed in a global constant, and the value joins the header word with the address
// of that global; the string's own second word, made from the caller's buffer, is not used. The
// length is narrowed to 32 bits, so the text must be shorter than 4 GiB.
RuntimeStringValue RuntimeStringValue::constant(CodeGen& codegen, std::string_view text) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   RuntimeString string = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
   if (string.isInline()) return {&codegen, ir.constData128(data128_t{string.words[0], string.words[1]})};
   return {&codegen, ir.hdrPtrConstant(string.words[0], codegen.createGlobalConstant(UInt8::irType(), text.data(), text.size(), "string").value)};
}

RuntimeStringValue RuntimeStringValue::empty(CodeGen& codegen) { return {&codegen, codegen.getIRBuilder().constData128(data128_t{0, 0})}; }

RuntimeStringValue RuntimeStringValue::marker(CodeGen& codegen) {
   RuntimeString marker = RuntimeString::nullMarker();
   return {&codegen, codegen.getIRBuilder().constData128(data128_t{marker.words[0], marker.words[1]})};
}

// Recognizes the two forms that constant() produces. For a long string the second word is the
// address of the bytes held for the global, so the words can be read as a RuntimeString at
// generation time. A string known only at run time yields nothing.
std::optional<data128_t> RuntimeStringValue::getConstant() const {
   if (value == ir::IRValue::None) return std::nullopt;
   ir::IRCodegen& ir = builderOf(*this);
   ir::RecordView view = ir.record(value);
   if (view.opcode() == ir::Opcode::HdrPtr) {
      const uint8_t* bytes = ir.record(view.headerPointer()).data();
      return data128_t{view.headerWord(), reinterpret_cast<uint64_t>(bytes)};
   }
   if (view.opcode() == ir::Opcode::Const && view.kind() == ir::Type::Data128) return view.constantData128();
   return std::nullopt;
}

UInt64 RuntimeStringValue::getHeader() const { return {codegen, builderOf(*this).extractD128(value, 0, "stringHeader")}; }

UInt64 RuntimeStringValue::getBody() const { return {codegen, builderOf(*this).extractD128(value, 1, "stringBody")}; }

// The length is the low 32 bits of the header. The upper half, where an inline string has its
// first characters, is dropped by the truncation.
UInt32 RuntimeStringValue::getLength() const { return truncTo<UInt32>(getHeader(), "stringLength"); }

// Only the header word is compared with the marker; the body plays no part.
UInt1 RuntimeStringValue::hasMarkerHeader() const {
   return getHeader().eq(UInt64::constant(*codegen, RuntimeString::nullMarkerWord));
}

// The body word of an out-of-line string can carry the temporary bit besides the address. It has
// to be cleared before the word is used as a pointer, or the access would go to a different
// address.
Ptr<UInt8> RuntimeStringValue::bodyPointer(UInt64 body) {
   UInt64 address = body.bitAnd(UInt64::constant(*body.codegen, ~RuntimeString::temporaryBit));
   return {body.codegen, builderOf(body).int2ptr(address.value)};
}

// Yields one pointer for both layouts by branching on the length, which must be the length of this
// very string. For an inline string the pointer leads into a stack copy, so it must not outlive
// the generated function's frame. Code goes on in the block where the branches merge, not in the
// one where the call began.
Ptr<UInt8> RuntimeStringValue::getCharacters(UInt32 length) const {
   IfBuilder isInline(length.ule(UInt32::constant(*codegen, RuntimeString::maxInlineLength)));
   // Inline characters follow the 4 bytes of the length in the value itself.
   Ptr<RuntimeStringValue> copy(codegen->createAlloca(irType(), "stackRuntimeString").asValue().checkedAs(Ptr<RuntimeStringValue>::irType()));
   // An inline string has no address of its own, so it is written to the stack slot first. This
   // store belongs to the inline branch alone.
   copy.store(*this);
   // The pointer is turned into a byte pointer before the offset, since offsets count elements: 4
   // steps of a 16-byte string value would move by 64 bytes instead of 4.
   Ptr<UInt8> inlineCharacters = copy.asPtrTo<UInt8>().offsetByConstant(4);
   isInline.elseBranch();
   Ptr<UInt8> outOfLine = bodyPointer(getBody());
   // The values are given in branch order, the inline one first.
   return Ptr<UInt8>(isInline.mergeValue(inlineCharacters, outOfLine));
}

// Compares the two words, not the characters. Two long strings with equal text at different
// addresses are unequal here, so false does not prove that the texts differ.
UInt1 RuntimeStringValue::eq(RuntimeStringValue other) const { return {codegen, builderOf(*this).eq(value, other.value)}; }

template <class T>
Ptr<T> Ptr<T>::null(CodeGen& codegen) {
   return {&codegen, codegen.getIRBuilder().constPtr(nullptr)};
}

template <class T>
Ptr<T> Ptr<T>::namedNull(CodeGen& codegen) {
   return {&codegen, codegen.getIRBuilder().constPtr(nullptr, "null")};
}

// The address is one of the generating process and becomes part of the code. What it points to
// must live as long as that code can run, and the code cannot be used in another process.
template <class T>
Ptr<T> Ptr<T>::constant(CodeGen& codegen, const void* address) {
   return {&codegen, codegen.getIRBuilder().constPtr(address)};
}

template <class T>
Ptr<T> Ptr<T>::lambdaConstant(CodeGen& codegen, const void* address) {
   return {&codegen, codegen.getIRBuilder().constPtr(address, "lambda")};
}

template <class T>
UInt1 Ptr<T>::isZero() const {
   return {codegen, builderOf(*this).isZero(value)};
}

template <class T>
UInt1 Ptr<T>::isNotZero() const {
   return {codegen, builderOf(*this).isNotZero(value)};
}

template <class T>
UInt64 Ptr<T>::toInteger(std::string_view name) const {
   return {codegen, builderOf(*this).ptr2int(value, name)};
}

// The offset counts elements of T and not bytes: index 3 on a pointer to Int64 moves by 24 bytes.
template <class T>
Ptr<T> Ptr<T>::offsetBy(RawValue index, std::string_view name) const {
   ir::IRCodegen& ir = builderOf(*this);
   ir::IRValue position = index.value;
   // Narrow indexes are widened with zeros and so count as unsigned: an Int16 of -1 would move
   // 65535 elements forward. A signed narrow index has to be sign-extended by the caller first.
   if (uint8_t kind = ir.kindOf(position); kind == ir::Type::Int1 || kind == ir::Type::Int8 || kind == ir::Type::Int16)
      position = ir.zext(position, ir::Type::Int32);
   return {codegen, ir.gep(T::irType(), value, {&position, 1}, name)};
}

template <class T>
Ptr<T> Ptr<T>::offsetByConstant(int32_t count) const {
   return offsetBy(Int32::constant(*codegen, count));
}

template <class T>
T Ptr<T>::load(std::string_view name) const {
   return T(RawValue{codegen, builderOf(*this).load(T::irType(), value, {}, name)});
}

// Element 0 lies at the pointer itself, so it needs no index operand. Index 2 on a pointer to
// Int32 reads the 4 bytes at offset 8.
template <class T>
T Ptr<T>::loadElement(int32_t index) const {
   if (index == 0) return load();
   ir::IRValue position = builderOf(*this).constInt32(index);
   return T(RawValue{codegen, builderOf(*this).load(T::irType(), value, {&position, 1})});
}

template <class T>
void Ptr<T>::store(T stored) const {
   builderOf(*this).store(T::irType(), value, stored.value, {});
}

// Mirrors loadElement, with the same shortcut for element 0.
template <class T>
void Ptr<T>::storeElement(int32_t index, T stored) const {
   if (index == 0) return store(stored);
   ir::IRValue position = builderOf(*this).constInt32(index);
   builderOf(*this).store(T::irType(), value, stored.value, {&position, 1});
}

template <class T>
T Ptr<T>::loadAtomic() const {
   return T(RawValue{codegen, builderOf(*this).loadAtomic(T::irType(), value, {})});
}

template <class T>
void Ptr<T>::storeAtomic(T stored) const {
   builderOf(*this).storeAtomic(T::irType(), value, stored.value, {});
}

// No type is passed along, unlike for the loads and stores, so the width of the access has to
// follow from the operand. The same holds for exchange and compareExchange.
template <class T>
T Ptr<T>::atomicAdd(T added) const {
   return T(RawValue{codegen, builderOf(*this).atomicAdd(value, added.value)});
}

template <class T>
T Ptr<T>::exchange(T stored) const {
   return T(RawValue{codegen, builderOf(*this).atomicXchg(value, stored.value)});
}

// The result is a single bit and not the value found in memory. A loop that tries again must load
// the current value itself.
template <class T>
UInt1 Ptr<T>::compareExchange(T expected, T desired) const {
   return {codegen, builderOf(*this).atomicCmpXchg(value, expected.value, desired.value)};
}

// Instantiating the class compiles its unconstrained members, the atomic ones included, for each
// element type listed. A new element type needs a line here, and it must offer irType() and
// construction from a RawValue.
template class Ptr<UInt1>;
template class Ptr<UInt8>;
template class Ptr<Int32>;
template class Ptr<UInt32>;
template class Ptr<Int64>;
template class Ptr<UInt64>;
template class Ptr<Double>;
template class Ptr<Data128>;
template class Ptr<RuntimeStringValue>;
template class Ptr<Ptr<UInt8>>;

}
