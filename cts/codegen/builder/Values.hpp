// Handles of the values of generated code: the IR value and the code generator through which further code on
// it is emitted. The typed handles fix the IR kind, so that the operations emit the instruction their class
// stands for (a signed or an unsigned comparison, say) and mixing kinds is refused when the engine is built.
#pragma once

#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace norda::codegen {
class CodeGen;
}

namespace norda::codegen::values {

template <class T>
class Ptr;
template <uint8_t Kind, bool Signed>
class Integer;
using UInt1 = Integer<ir::Type::Int1, false>;
class Double;

// A value of generated code: the code generator that owns it and its IR value (None for no value, the empty
// handle of an absent optional value).
struct RawValue {
   CodeGen* codegen = nullptr;
   ir::IRValue value = ir::IRValue::None;

   // Whether the value's IR kind is the expected one; any pointer passes for a pointer type. A mismatch is a
   // defect of the generator: it is logged ("type-mismatch", level fatal, the log flushed) and generation
   // goes on unchanged.
   void checkType(const ir::Type& expected) const;
   // The value as a pointer to elements of T, after the kind check.
   template <class T>
   Ptr<T> asPtrTo() const;
   // An integer constant's bits zero-extended to 64 bits; nothing for any other value.
   std::optional<uint64_t> getConstantInteger() const;
   // Whether the value is an integer or pointer constant 0.
   bool isConstantZero() const;
};

// A value whose IR type is known only while code is generated.
struct RTValue {
   CodeGen* codegen = nullptr;
   ir::IRValue value = ir::IRValue::None;
   ir::Type type;

   const ir::Type& getType() const noexcept { return type; }
   RawValue getRawValue() const noexcept { return {codegen, value}; }
   // The value for a typed handle after the check that its type is the expected one (a mismatch is logged as
   // by RawValue::checkType).
   RawValue checkedAs(const ir::Type& expected) const;
   // Whether the other value of this type has the same bits: of integers, pointers and 16-byte values.
   UInt1 eq(const RTValue& other) const;
};

// A pointer whose pointee type is known only while code is generated: type is the pointee's.
struct RTPtr {
   CodeGen* codegen = nullptr;
   ir::IRValue value = ir::IRValue::None;
   ir::Type type;

   // The pointer's own type.
   ir::Type getType() const { return type.pointerTo(); }
   RawValue getRawValue() const noexcept { return {codegen, value}; }
   // The pointer as a run-time-typed value of its own type.
   RTValue asValue() const { return {codegen, value, getType()}; }
   // The pointer to member index of the pointee struct or class.
   RTPtr getFieldPtr(uint32_t index, std::string_view name = {}) const;
   // The pointer to element index of the pointee array.
   RTPtr arrayElementPtr(RawValue index) const;
   // The pointee, of a basic type; a stored value of another kind is logged as by RawValue::checkType.
   RTValue load(std::string_view name = {}) const;
   void store(RawValue stored) const;
};

// The handles of the integer kinds. Signedness belongs to the class only: it picks the IR operation.
template <uint8_t Kind, bool Signed>
class Integer : public RawValue {
   public:
   using Number = std::conditional_t<Kind == ir::Type::Int1, bool,
                                     std::conditional_t<Kind == ir::Type::Int8, uint8_t,
                                                        std::conditional_t<Kind == ir::Type::Int16, std::conditional_t<Signed, int16_t, uint16_t>,
                                                                           std::conditional_t<Kind == ir::Type::Int32, std::conditional_t<Signed, int32_t, uint32_t>,
                                                                                              std::conditional_t<Signed, int64_t, uint64_t>>>>>;

   Integer() noexcept = default;
   Integer(CodeGen* codegen, ir::IRValue value) noexcept : RawValue{codegen, value} {}
   // Takes a checked value over unchanged.
   explicit Integer(RawValue raw) noexcept : RawValue(raw) {}

   static ir::Type irType() noexcept { return ir::Type(static_cast<ir::Type::Kind>(Kind)); }
   static Integer constant(CodeGen& codegen, Number number);

   UInt1 eq(Integer other) const;
   UInt1 neq(Integer other) const;
   UInt1 slt(Integer other) const requires Signed;
   UInt1 sle(Integer other) const requires Signed;
   UInt1 sgt(Integer other) const requires Signed;
   UInt1 sge(Integer other) const requires Signed;
   UInt1 ult(Integer other) const requires(!Signed);
   UInt1 ule(Integer other) const requires(!Signed);
   UInt1 ugt(Integer other) const requires(!Signed);
   UInt1 uge(Integer other) const requires(!Signed);
   UInt1 isZero() const;
   UInt1 isNotZero() const;

   Integer add(Integer other, std::string_view name = {}) const;
   Integer sub(Integer other, std::string_view name = {}) const;
   Integer mul(Integer other, std::string_view name = {}) const;
   Integer sdiv(Integer other, std::string_view name = {}) const requires Signed;
   Integer srem(Integer other) const requires Signed;
   Integer udiv(Integer other, std::string_view name = {}) const requires(!Signed);
   Integer urem(Integer other) const requires(!Signed);
   Integer neg() const requires Signed;
   // The arithmetic that leaves through the overflow block of the code generator, which raises "numeric
   // overflow" (22003); code emitted afterwards continues in a new block "cont".
   Integer addChecked(Integer other, std::string_view name = {}) const requires Signed;
   Integer subChecked(Integer other, std::string_view name = {}) const requires Signed;
   Integer mulChecked(Integer other, std::string_view name = {}) const requires Signed;
   // This times b divided by c, the product exact; leaves through the overflow block when the quotient does not fit.
   Integer mulDivChecked(Integer b, Integer c) const requires(Signed && Kind == ir::Type::Int64);
   // The same without the test: a quotient that does not fit wraps.
   Integer mulDiv(Integer b, Integer c) const requires(Signed && Kind == ir::Type::Int64);
   // The wrapped result and whether the operation overflowed, for the caller to decide on.
   std::pair<Integer, UInt1> addWithOverflow(Integer other, std::string_view name = {}) const requires(Signed && Kind == ir::Type::Int64);
   std::pair<Integer, UInt1> mulWithOverflow(Integer other, std::string_view name = {}) const requires(Kind == ir::Type::Int64);
   // The double nearest to the value.
   Double toDouble(std::string_view name = {}) const requires Signed;
   // The value limited to lo..hi, and whether it lay outside.
   std::pair<Integer, UInt1> clamp(Integer lo, Integer hi) const requires(Signed && Kind == ir::Type::Int64);

   Integer bitNot(std::string_view name = {}) const;
   Integer bitAnd(Integer other, std::string_view name = {}) const;
   Integer bitOr(Integer other, std::string_view name = {}) const;
   Integer bitXor(Integer other) const;
   Integer shl(Integer count) const;
   Integer ashr(Integer count) const requires Signed;
   Integer lshr(Integer count) const;
   // The bytes in reverse order.
   Integer bswap(std::string_view name = {}) const requires(Kind != ir::Type::Int1);
   // One CRC-32C step of the 8 bytes of data onto the running CRC in this value's low half, as the processor's
   // instruction computes it; the result's high half is 0.
   Integer crc32(Integer data, std::string_view name = {}) const requires(!Signed && Kind == ir::Type::Int64);

   // The boolean operations: the handle itself, or false for the empty handle; the constant tests (false for
   // non-constants and the empty handle); the choice between two values.
   UInt1 valueOrFalse(CodeGen& codegen) const requires(Kind == ir::Type::Int1);
   // The same convention, the empty handle false: the negation (true for the empty handle), and the disjunction,
   // the other handle when either is empty (the empty handle when both are).
   UInt1 notOrTrue(CodeGen& codegen) const requires(Kind == ir::Type::Int1);
   UInt1 orOfPresent(UInt1 other) const requires(Kind == ir::Type::Int1);
   bool isConstantTrue() const requires(Kind == ir::Type::Int1);
   bool isConstantFalse() const requires(Kind == ir::Type::Int1);
   RawValue select(RawValue whenTrue, RawValue whenFalse) const requires(Kind == ir::Type::Int1);
   RTValue select(const RTValue& whenTrue, const RTValue& whenFalse) const requires(Kind == ir::Type::Int1);
};

using UInt8 = Integer<ir::Type::Int8, false>;
using Int16 = Integer<ir::Type::Int16, true>;
using UInt16 = Integer<ir::Type::Int16, false>;
using Int32 = Integer<ir::Type::Int32, true>;
using UInt32 = Integer<ir::Type::Int32, false>;
using Int64 = Integer<ir::Type::Int64, true>;
using UInt64 = Integer<ir::Type::Int64, false>;

// Conversions between the integer classes, from a handle of any of them: zero- and sign-extension to a wider
// kind and truncation to a narrower or equal one (the same kind emits nothing).
template <class Target>
Target zextTo(RawValue value, std::string_view name = {});
template <class Target>
Target sextTo(RawValue value, std::string_view name = {});
template <class Target>
Target truncTo(RawValue value, std::string_view name = {});
inline UInt1 truncToUInt1(RawValue value, std::string_view name = {}) { return truncTo<UInt1>(value, name); }
inline Int16 zextToInt16(RawValue value, std::string_view name = {}) { return zextTo<Int16>(value, name); }
inline Int16 sextToInt16(RawValue value, std::string_view name = {}) { return sextTo<Int16>(value, name); }
inline Int32 truncToInt32(RawValue value, std::string_view name = {}) { return truncTo<Int32>(value, name); }
inline UInt32 truncToUInt32(RawValue value, std::string_view name = {}) { return truncTo<UInt32>(value, name); }
inline Int64 zextToInt64(RawValue value, std::string_view name = {}) { return zextTo<Int64>(value, name); }
inline UInt64 zextToUInt64(RawValue value, std::string_view name = {}) { return zextTo<UInt64>(value, name); }

class Double : public RawValue {
   public:
   Double() noexcept = default;
   Double(CodeGen* codegen, ir::IRValue value) noexcept : RawValue{codegen, value} {}
   explicit Double(RawValue raw) noexcept : RawValue(raw) {}

   static ir::Type irType() noexcept { return ir::Type(ir::Type::Float64); }
   static Double constant(CodeGen& codegen, double number);
   // The quiet NaN 0x7FF8000000000000.
   static Double nan(CodeGen& codegen);

   // eq, lt and le are false when an operand is NaN, neq is true.
   UInt1 eq(Double other) const;
   UInt1 neq(Double other) const;
   UInt1 lt(Double other) const;
   UInt1 le(Double other) const;
   UInt1 isNaN() const;
   // True below lo, above hi, or for NaN.
   UInt1 isOutsideRange(double lo, double hi) const;

   // Whether the value is +infinity or -infinity (NaN is neither).
   UInt1 isInfinite() const;

   // The arithmetic of the machine; rem is the remainder of the quotient truncated toward zero.
   Double add(Double other, std::string_view name = {}) const;
   Double sub(Double other, std::string_view name = {}) const;
   Double mul(Double other, std::string_view name = {}) const;
   Double div(Double other, std::string_view name = {}) const;
   Double rem(Double other) const;
   // The bit pattern, for hashing and for comparisons of the stored bytes.
   Int64 bitsAsInt64(std::string_view name = {}) const;

   // The whole numbers below, above, toward zero and nearest (ties to even).
   Double floor() const;
   Double ceil() const;
   Double trunc() const;
   Double nearbyint() const;
};

// A 16-byte value: intervals, UUIDs, access-control items.
class Data128 : public RawValue {
   public:
   Data128() noexcept = default;
   Data128(CodeGen* codegen, ir::IRValue value) noexcept : RawValue{codegen, value} {}
   explicit Data128(RawValue raw) noexcept : RawValue(raw) {}

   static ir::Type irType() noexcept { return ir::Type(ir::Type::Data128); }
   static Data128 constant(CodeGen& codegen, data128_t bytes);
   static Data128 fromHalves(RawValue low, RawValue high, std::string_view name = {});
   // Half 0 is the low word.
   UInt64 getHalf(uint8_t index, std::string_view name = {}) const;
};

// A 16-byte run-time string: word 0 the header (the length in its low half), word 1 the body, which holds the
// bytes after the length for up to 12 of them and otherwise their address, its top bit a flag.
class RuntimeStringValue : public RawValue {
   public:
   RuntimeStringValue() noexcept = default;
   RuntimeStringValue(CodeGen* codegen, ir::IRValue value) noexcept : RawValue{codegen, value} {}
   explicit RuntimeStringValue(RawValue raw) noexcept : RawValue(raw) {}

   static ir::Type irType() noexcept { return ir::Type(ir::Type::Data128); }
   // Up to 12 bytes inline in a 16-byte constant, longer texts over a byte-string constant of the unit.
   static RuntimeStringValue constant(CodeGen& codegen, std::string_view text);
   // The null marker: header 0xFFFFFFFF00000000, body 0.
   static RuntimeStringValue marker(CodeGen& codegen);
   // The empty string: both words 0.
   static RuntimeStringValue empty(CodeGen& codegen);
   // The 16 bytes the value stands for when it is a string constant: the address of the bytes of a long one
   // lies inside the IR builder and stays valid while it lives.
   std::optional<data128_t> getConstant() const;

   UInt64 getHeader() const;
   UInt64 getBody() const;
   UInt32 getLength() const;
   UInt1 hasMarkerHeader() const;
   // The bytes a body word of an out-of-line string points to.
   static Ptr<UInt8> bodyPointer(UInt64 body);
   // The first character of the string of that length: in a stack copy of the value for an inline string, the
   // body's bytes otherwise.
   Ptr<UInt8> getCharacters(UInt32 length) const;
   // Equality of all 16 bytes.
   UInt1 eq(RuntimeStringValue other) const;
};

// A pointer to elements of T, whose IR type it passes with every access.
template <class T>
class Ptr : public RawValue {
   public:
   Ptr() noexcept = default;
   Ptr(CodeGen* codegen, ir::IRValue value) noexcept : RawValue{codegen, value} {}
   explicit Ptr(RawValue raw) noexcept : RawValue(raw) {}

   static ir::Type irType() { return T::irType().pointerTo(); }
   static Ptr null(CodeGen& codegen);
   // The address 0 named "null".
   static Ptr namedNull(CodeGen& codegen);
   // A fixed address, of a static object of the server that generated code reads or hands on.
   static Ptr constant(CodeGen& codegen, const void* address);
   // The address of a native callable, named "lambda".
   static Ptr lambdaConstant(CodeGen& codegen, const void* address);

   UInt1 isZero() const;
   UInt1 isNotZero() const;
   // The address as a number, for comparisons of positions and distances.
   UInt64 toInteger(std::string_view name = {}) const;
   // The pointer advanced by whole elements; a narrower unsigned index is zero-extended to 32 bits first.
   Ptr offsetBy(RawValue index, std::string_view name = {}) const;
   Ptr offsetByConstant(int32_t count) const;
   T load(std::string_view name = {}) const;
   // Element a: index 0 accesses the pointer itself, with no index.
   T loadElement(int32_t index) const;
   void store(T value) const;
   void storeElement(int32_t index, T value) const;

   // The atomic accesses of memory that worker threads share; the read-modify-write ones give the old value.
   T loadAtomic() const;
   void storeAtomic(T value) const;
   T atomicAdd(T value) const;
   T exchange(T value) const;
   // Whether the expected value was found and replaced by the desired one.
   UInt1 compareExchange(T expected, T desired) const;
};

template <class T>
Ptr<T> RawValue::asPtrTo() const {
   checkType(T::irType().pointerTo());
   return Ptr<T>(*this);
}

}
