// The IR builder's instruction emitters: identities on constant operands, constant folding with the
// run-time arithmetic, and the records of everything that is left.
#include "infra/util/RuntimeException.hpp"
#include "ir/Arithmetic.hpp"
#include "ir/IRCodegen.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace norda::codegen::ir {

namespace {
// Passed as the first argument of each LocalizedString that raiseInternal throws from
// setPhiIncoming and call.
constexpr char modulePath[] = "norda/ir/IRCodegen";

// Reports misuse of the builder, such as a bad phi position or a wrong argument count, under
// SQLSTATE XX000 (internal error). Since it does not return, callers can put it behind a plain if
// and go on with checked values.
[[noreturn]] void raiseInternal(LocalizedString&& message) {
   throw RuntimeException(makeSqlstate("XX000"), std::move(message));
}

// Relies on the kinds from Int1 to Int64 being numbered without gaps. Int1 counts as an integer
// here, while isConstantOf leaves it out.
bool isIntegerKind(uint8_t kind) { return kind >= Type::Int1 && kind <= Type::Int64; }
}

// ---- folders -------------------------------------------------------------------------------------

class IRCodegen::BinaryFolder {
   public:
   // An empty result means "not folded" and is no error: foldOrEmit then emits the instruction, so
   // the operation happens at run time. A filled result is the handle of a constant that replaces
   // the instruction.
   virtual std::optional<IRValue> fold(IRCodegen& codegen, IRValue a, IRValue b) const = 0;

   protected:
   // Protected and not virtual: folders live as temporaries for one call and cannot be deleted
   // through the base class.
   ~BinaryFolder() = default;
};

// Comparison chooses the type the evaluators write: bool for comparisons, whose result becomes an
// Int1 constant, or the operand type for arithmetic, whose result keeps the operands' kind.
template <bool Comparison>
class IRCodegen::BinaryFolderIntLike : public IRCodegen::BinaryFolder {
   public:
   template <class T>
   using Result = std::conditional_t<Comparison, bool, T>;

   // Both operands must be integer constants of one kind; the evaluator of that kind may decline.
   std::optional<IRValue> fold(IRCodegen& codegen, IRValue a, IRValue b) const final {
      // The payload of a record begins at byte 6, after the common header, so a constant's value
      // is read from there, in the width of its kind.
      RecordView left = codegen.record(a), right = codegen.record(b);
      // Differing kinds are declined as well: shifting a constant Int64 by a constant Int8 count
      // is emitted, not computed here.
      if (left.opcode() != Opcode::Const || right.opcode() != Opcode::Const || left.kind() != right.kind())
         return std::nullopt;
      switch (left.kind()) {
         case Type::Int1: {
            // Left uninitialized on purpose: it is read only after the evaluator has returned
            // true, and an evaluator that returns true must have written it.
            Result<bool> result;
            if (!evalInt1(left.u8(6) != 0, right.u8(6) != 0, result)) return std::nullopt;
            return codegen.constInt1(result);
         }
         case Type::Int8: return finish(codegen, left, right, &BinaryFolderIntLike::evalInt8);
         case Type::Int16: return finish(codegen, left, right, &BinaryFolderIntLike::evalInt16);
         case Type::Int32: return finish(codegen, left, right, &BinaryFolderIntLike::evalInt32);
         case Type::Int64: return finish(codegen, left, right, &BinaryFolderIntLike::evalInt64);
         default: return std::nullopt;
      }
   }
   // Each evaluator returns true after writing result, or false to decline, in which case result
   // must not be used. Declining is how an operation keeps a case for the run time, such as a
   // division by zero.
   virtual bool evalInt1(bool a, bool b, Result<bool>& result) const = 0;
   virtual bool evalInt8(int8_t a, int8_t b, Result<int8_t>& result) const = 0;
   virtual bool evalInt16(int16_t a, int16_t b, Result<int16_t>& result) const = 0;
   virtual bool evalInt32(int32_t a, int32_t b, Result<int32_t>& result) const = 0;
   virtual bool evalInt64(int64_t a, int64_t b, Result<int64_t>& result) const = 0;

   protected:
   ~BinaryFolderIntLike() = default;

   private:
   // Common path of the widths above Int1. T is deduced from the evaluator passed in, so the case
   // label in fold and the evaluator must name the same width; otherwise the payload would be read
   // in the wrong size.
   template <class T>
   std::optional<IRValue> finish(IRCodegen& codegen, RecordView left, RecordView right,
                                 bool (BinaryFolderIntLike::*evaluate)(T, T, Result<T>&) const) const {
      Result<T> result;
      if (!(this->*evaluate)(left.read<T>(6), right.read<T>(6), result)) return std::nullopt;
      // Arithmetic results widen to int64_t on the way into integerConstant, which narrows them to
      // the kind again. An Int8 result of -3 travels as the 64-bit -3 and is stored as Int8 -3.
      if constexpr (Comparison)
         return codegen.constInt1(result);
      else
         return codegen.integerConstant(left.kind(), result);
   }
};

// Unlike the integer folder, this one gets its operation as a function pointer, because there is
// just one operand type and no need for an evaluator per width.
template <bool Comparison>
class IRCodegen::BinaryFolderDouble : public IRCodegen::BinaryFolder {
   public:
   using Result = std::conditional_t<Comparison, bool, double>;
   explicit BinaryFolderDouble(Result (*function)(double, double)) : function(function) {}

   // Both operands must be Float64 constants; folding never declines.
   std::optional<IRValue> fold(IRCodegen& codegen, IRValue a, IRValue b) const final {
      RecordView left = codegen.record(a), right = codegen.record(b);
      if (left.opcode() != Opcode::Const || right.opcode() != Opcode::Const || left.kind() != Type::Float64 ||
          right.kind() != Type::Float64)
         return std::nullopt;
      Result result;
      // The returned bool is not looked at, so an override of evalFloat64 must write result in
      // every case; it has no way to decline.
      evalFloat64(left.constantDouble(), right.constantDouble(), result);
      if constexpr (Comparison)
         return codegen.constInt1(result);
      else
         return codegen.constFloat64(result);
   }
   virtual bool evalFloat64(double a, double b, Result& result) const {
      result = function(a, b);
      return true;
   }

   protected:
   ~BinaryFolderDouble() = default;

   private:
   Result (*function)(double, double);
};

// Counterpart of BinaryFolder for one operand. neg and bitNot call fold directly and emit the
// unary record themselves if it returns nothing.
class IRCodegen::UnaryFolder {
   public:
   virtual std::optional<IRValue> fold(IRCodegen& codegen, IRValue a) const = 0;

   protected:
   ~UnaryFolder() = default;
};

// Works like BinaryFolderIntLike, but needs no Comparison parameter: the result has the operand's
// kind.
class IRCodegen::UnaryFolderIntLike : public IRCodegen::UnaryFolder {
   public:
   std::optional<IRValue> fold(IRCodegen& codegen, IRValue a) const final {
      RecordView operand = codegen.record(a);
      // Anything that is not a constant is declined before its kind is looked at; constants of
      // other kinds, such as Float64 or Ptr, end in the default case.
      if (operand.opcode() != Opcode::Const) return std::nullopt;
      switch (operand.kind()) {
         case Type::Int1: {
            bool result;
            if (!evalInt1(operand.u8(6) != 0, result)) return std::nullopt;
            return codegen.constInt1(result);
         }
         case Type::Int8: return finish(codegen, operand, &UnaryFolderIntLike::evalInt8);
         case Type::Int16: return finish(codegen, operand, &UnaryFolderIntLike::evalInt16);
         case Type::Int32: return finish(codegen, operand, &UnaryFolderIntLike::evalInt32);
         case Type::Int64: return finish(codegen, operand, &UnaryFolderIntLike::evalInt64);
         default: return std::nullopt;
      }
   }
   // The contract of the binary evaluators holds here too: write result and return true, or return
   // false and leave the operation to the run time.
   virtual bool evalInt1(bool a, bool& result) const = 0;
   virtual bool evalInt8(int8_t a, int8_t& result) const = 0;
   virtual bool evalInt16(int16_t a, int16_t& result) const = 0;
   virtual bool evalInt32(int32_t a, int32_t& result) const = 0;
   virtual bool evalInt64(int64_t a, int64_t& result) const = 0;

   protected:
   ~UnaryFolderIntLike() = default;

   private:
   // Dispatches through the virtual evaluator of width T; the operand's kind is reused for the new
   // constant.
   template <class T>
   std::optional<IRValue> finish(IRCodegen& codegen, RecordView operand,
                                 bool (UnaryFolderIntLike::*evaluate)(T, T&) const) const {
      T result;
      if (!(this->*evaluate)(operand.read<T>(6), result)) return std::nullopt;
      return codegen.integerConstant(operand.kind(), result);
   }
};

namespace {

using IntFolder = IRCodegen::BinaryFolderIntLike<false>;
using ComparisonFolder = IRCodegen::BinaryFolderIntLike<true>;

// Integer operations folded for Int8 … Int64; Int1 declines.
template <class Operation>
class BinaryIntFolder : public IntFolder {
   public:
   // Declining here means that, for instance, an Add of two Int1 constants still becomes an Add
   // record.
   bool evalInt1(bool, bool, bool&) const override { return false; }
   bool evalInt8(int8_t a, int8_t b, int8_t& r) const override { return apply(a, b, r); }
   bool evalInt16(int16_t a, int16_t b, int16_t& r) const override { return apply(a, b, r); }
   bool evalInt32(int32_t a, int32_t b, int32_t& r) const override { return apply(a, b, r); }
   bool evalInt64(int64_t a, int64_t b, int64_t& r) const override { return apply(a, b, r); }

   private:
   // Operation is an empty functor from ops, created on the spot. It is instantiated once per
   // width, so the result is computed at the width of the operands and not at 64 bits.
   template <class T>
   static bool apply(T a, T b, T& result) {
      result = Operation{}(a, b);
      return true;
   }
};

// Bit operations, also on Int1.
template <class Operation>
class BinaryIntOrBoolFolder : public BinaryIntFolder<Operation> {
   public:
   // Widens the truth values to 0 and 1 so that the integer functors can be reused, then maps
   // back. With Xor, true and true give 1 ^ 1 = 0, hence false.
   bool evalInt1(bool a, bool b, bool& result) const override {
      result = Operation{}(static_cast<uint8_t>(a), static_cast<uint8_t>(b)) != 0;
      return true;
   }
};

// Unsigned-reading operations (crc32, lshr); the arithmetic itself reads the operands unsigned.
template <class Operation>
class BinaryUIntFolder : public BinaryIntFolder<Operation> {};

// Division and remainder: the evaluator declines a zero divisor, which the run time reports.
template <class Operation>
class BinaryIntFolderCheck : public IntFolder {
   public:
   // Dividing truth values has no evaluator, so an Int1 division is emitted even if both operands
   // are constants.
   bool evalInt1(bool, bool, bool&) const override { return false; }
   bool evalInt8(int8_t a, int8_t b, int8_t& r) const override { return apply(a, b, r); }
   bool evalInt16(int16_t a, int16_t b, int16_t& r) const override { return apply(a, b, r); }
   bool evalInt32(int32_t a, int32_t b, int32_t& r) const override { return apply(a, b, r); }
   bool evalInt64(int64_t a, int64_t b, int64_t& r) const override { return apply(a, b, r); }

   private:
   // Operation returns an optional here. An empty one becomes false, fold returns nothing, and
   // foldOrEmit writes the division record, so the error is raised only if the instruction is
   // reached at run time.
   template <class T>
   static bool apply(T a, T b, T& result) {
      std::optional<T> value = Operation{}(a, b);
      if (!value) return false;
      result = *value;
      return true;
   }
};

// Adds no behaviour of its own: signedness lies in the Operation, UDiv or URem, which receives the
// same signed operand types as SDiv and SRem.
template <class Operation>
class BinaryUIntFolderCheck : public BinaryIntFolderCheck<Operation> {};

// Signed comparisons; Int1 declines.
template <class Operation>
class CompIntFolder : public ComparisonFolder {
   public:
   bool evalInt1(bool, bool, bool&) const override { return false; }
   bool evalInt8(int8_t a, int8_t b, bool& r) const override { return apply(a, b, r); }
   bool evalInt16(int16_t a, int16_t b, bool& r) const override { return apply(a, b, r); }
   bool evalInt32(int32_t a, int32_t b, bool& r) const override { return apply(a, b, r); }
   bool evalInt64(int64_t a, int64_t b, bool& r) const override { return apply(a, b, r); }

   private:
   // Operands stay signed, so Less on the Int8 values -1 and 1 yields true; CompUIntOrBoolFolder
   // yields false for the same bits.
   template <class T>
   static bool apply(T a, T b, bool& result) {
      result = Operation{}(a, b);
      return true;
   }
};

// Equality and unsigned comparisons; on Int1 false is less than true.
template <class Operation>
class CompUIntOrBoolFolder : public ComparisonFolder {
   public:
   // As uint8_t, false is 0 and true is 1, which gives the order between the two for the
   // comparisons.
   bool evalInt1(bool a, bool b, bool& r) const override { return apply<uint8_t>(a, b, r); }
   bool evalInt8(int8_t a, int8_t b, bool& r) const override { return apply<uint8_t>(a, b, r); }
   bool evalInt16(int16_t a, int16_t b, bool& r) const override { return apply<uint16_t>(a, b, r); }
   bool evalInt32(int32_t a, int32_t b, bool& r) const override { return apply<uint32_t>(a, b, r); }
   bool evalInt64(int64_t a, int64_t b, bool& r) const override { return apply<uint64_t>(a, b, r); }

   private:
   // U stands first because callers name it, while T is deduced. The cast to U makes the
   // comparison unsigned: the Int8 pair -1 and 1 is compared as 255 and 1, so Less gives false.
   // For Equal and NotEqual the cast does not change the outcome.
   template <class U, class T>
   static bool apply(T a, T b, bool& result) {
      result = Operation{}(static_cast<U>(a), static_cast<U>(b));
      return true;
   }
};

// The base has a protected destructor and so cannot be created as a temporary; this final class
// can. It takes over the constructor with the function pointer.
class BinaryDoubleFolder final : public IRCodegen::BinaryFolderDouble<false> {
   public:
   using BinaryFolderDouble::BinaryFolderDouble;
};

// Same device for comparisons: the function returns bool and the folded result is an Int1
// constant.
class CompDoubleFolder final : public IRCodegen::BinaryFolderDouble<true> {
   public:
   using BinaryFolderDouble::BinaryFolderDouble;
};

// Int1 declines, so neg of an Int1 constant is emitted as a record.
template <class Operation>
class UnaryIntFolder : public IRCodegen::UnaryFolderIntLike {
   public:
   bool evalInt1(bool, bool&) const override { return false; }
   bool evalInt8(int8_t a, int8_t& r) const override { return apply(a, r); }
   bool evalInt16(int16_t a, int16_t& r) const override { return apply(a, r); }
   bool evalInt32(int32_t a, int32_t& r) const override { return apply(a, r); }
   bool evalInt64(int64_t a, int64_t& r) const override { return apply(a, r); }

   private:
   template <class T>
   static bool apply(T a, T& result) {
      result = Operation{}(a);
      return true;
   }
};

// The Int1 case negates logically and does not consult Operation, so this template suits only a
// complement. Applying ~ to a promoted bool would not do: ~1 is -2 and ~0 is -1, both of which
// convert back to true.
template <class Operation>
class UnaryIntOrBoolFolder : public UnaryIntFolder<Operation> {
   public:
   bool evalInt1(bool a, bool& result) const override {
      result = !a;
      return true;
   }
};

namespace ops {
using namespace arithmetic;
// Each functor forwards to the arithmetic namespace or to a built-in operator, with T being the
// exact operand width. Folding and execution must agree on every input, since whether an operation
// is folded depends only on its operands being constants.
struct Add {
   template <class T>
   T operator()(T a, T b) const { return wrappingAdd(a, b); }
};
struct Sub {
   template <class T>
   T operator()(T a, T b) const { return wrappingSub(a, b); }
};
struct Mul {
   template <class T>
   T operator()(T a, T b) const { return wrappingMul(a, b); }
};
struct Shl {
   template <class T>
   T operator()(T a, T b) const { return shiftLeft(a, b); }
};
// The two right shifts differ in the function they call and not in T: operands come in as signed
// types for LShr as well.
struct AShr {
   template <class T>
   T operator()(T a, T b) const { return shiftRightArithmetic(a, b); }
};
struct LShr {
   template <class T>
   T operator()(T a, T b) const { return shiftRightLogical(a, b); }
};
struct Crc32 {
   template <class T>
   T operator()(T a, T b) const { return crc32(a, b); }
};
// The operator promotes narrow operands to int; the cast brings the result back to the operand
// width.
struct And {
   template <class T>
   T operator()(T a, T b) const { return static_cast<T>(a & b); }
};
struct Or {
   template <class T>
   T operator()(T a, T b) const { return static_cast<T>(a | b); }
};
struct Xor {
   template <class T>
   T operator()(T a, T b) const { return static_cast<T>(a ^ b); }
};
// SDiv, SRem, UDiv and URem return an optional and therefore fit only BinaryIntFolderCheck and its
// derived template, whose apply tests for an empty result.
struct SDiv {
   template <class T>
   std::optional<T> operator()(T a, T b) const { return signedDivide(a, b); }
};
struct SRem {
   template <class T>
   std::optional<T> operator()(T a, T b) const { return signedRemainder(a, b); }
};
struct UDiv {
   template <class T>
   std::optional<T> operator()(T a, T b) const { return unsignedDivide(a, b); }
};
struct URem {
   template <class T>
   std::optional<T> operator()(T a, T b) const { return unsignedRemainder(a, b); }
};
struct Neg {
   template <class T>
   T operator()(T a) const { return wrappingNeg(a); }
};
// Promotion to int happens before ~, and the cast drops the extra high bits: for Int8, ~5 is -6,
// which fits the width again.
struct Not {
   template <class T>
   T operator()(T a) const { return static_cast<T>(~a); }
};
struct Equal {
   template <class T>
   bool operator()(T a, T b) const { return a == b; }
};
struct NotEqual {
   template <class T>
   bool operator()(T a, T b) const { return a != b; }
};
// The same functor serves slt and ult. CompIntFolder instantiates it with signed types and
// CompUIntOrBoolFolder with unsigned ones, which alone decides the order.
struct Less {
   template <class T>
   bool operator()(T a, T b) const { return a < b; }
};
struct LessEqual {
   template <class T>
   bool operator()(T a, T b) const { return a <= b; }
};
struct Greater {
   template <class T>
   bool operator()(T a, T b) const { return a > b; }
};
struct GreaterEqual {
   template <class T>
   bool operator()(T a, T b) const { return a >= b; }
};
}

// These plain functions give the double folders an address to call. The standard ones are
// overloaded for several types, so wrapping them also settles the choice of the double version.
double doubleAdd(double a, double b) { return a + b; }
double doubleSub(double a, double b) { return a - b; }
double doubleMul(double a, double b) { return a * b; }
// No zero check is needed as for integers: IEEE division gives an infinity for 1.0 ÷ 0.0 and NaN
// for 0.0 ÷ 0.0.
double doubleDiv(double a, double b) { return a / b; }
// The result of fmod has the sign of the dividend: -5.5 and 2.0 give -1.5.
double doubleRem(double a, double b) { return std::fmod(a, b); }
// Ordered comparisons are false as soon as one operand is NaN.
bool orderedEqual(double a, double b) { return a == b; }
// Unordered comparisons are true as soon as one operand is NaN, because the inner == is false
// then.
bool unorderedNotEqual(double a, double b) { return !(a == b); }
bool orderedLess(double a, double b) { return a < b; }
// Not the same as a < b: with a NaN operand a >= b is false and the negation makes the result
// true, whereas orderedLess returns false.
bool unorderedLess(double a, double b) { return !(a >= b); }
bool orderedLessEqual(double a, double b) { return a <= b; }
double exponential(double a) { return std::exp(a); }
double floorOf(double a) { return std::floor(a); }
double ceilingOf(double a) { return std::ceil(a); }
double truncationOf(double a) { return std::trunc(a); }
// Rounds by the current floating-point rounding mode. In the default mode ties go to the even
// neighbour, so 2.5 becomes 2.0 and 3.5 becomes 4.0.
double nearestOf(double a) { return std::nearbyint(a); }
double cosineOf(double a) { return std::cos(a); }
double sineOf(double a) { return std::sin(a); }

}

// ---- helpers -------------------------------------------------------------------------------------

bool IRCodegen::isConstantOf(IRValue value, int64_t number) const {
   RecordView view = record(value);
   return view.opcode() == Opcode::Const && view.kind() >= Type::Int8 && view.kind() <= Type::Int64 &&
          view.constantSigned() == number;
}

// Separate from isConstantOf because that one rejects Int1; the bit operations, which accept both,
// have to ask both.
bool IRCodegen::isInt1Constant(IRValue value, bool truth) const {
   RecordView view = record(value);
   return view.opcode() == Opcode::Const && view.kind() == Type::Int1 && (view.u8(6) != 0) == truth;
}

bool IRCodegen::isFloatConstant(IRValue value, double number) const {
   RecordView view = record(value);
   if (view.opcode() != Opcode::Const || view.kind() != Type::Float64) return false;
   // Bit equality: the identities that hold for one signed zero do not hold for the other.
   return view.u64(6) == std::bit_cast<uint64_t>(number);
}

// Narrows value to the width of kind by keeping its low bits: 300 becomes 44 as Int8, and 2
// becomes false as Int1. The default case takes every other kind as Int64, so callers must pass an
// integer kind.
IRValue IRCodegen::integerConstant(uint8_t kind, int64_t value) {
   switch (kind) {
      case Type::Int1: return constInt1((value & 1) != 0);
      case Type::Int8: return constInt8(static_cast<int8_t>(value));
      case Type::Int16: return constInt16(static_cast<int16_t>(value));
      case Type::Int32: return constInt32(static_cast<int32_t>(value));
      default: return constInt64(value);
   }
}

// Pattern of the emitters below: appendInstruction gets the payload size in bytes and reports the
// record's position through at, then the operands are written from byte 6 onwards. The size must
// cover every byte put afterwards; here that is one 4-byte value handle.
IRValue IRCodegen::emitUnary(Opcode opcode, uint8_t kind, IRValue a, std::string_view name) {
   uint32_t at;
   IRValue value = appendInstruction(opcode, kind, 4, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   return value;
}

// The operands lie at bytes 6 and 10. Other instructions with two operands, such as the atomics,
// share this layout, with the pointer in first place.
IRValue IRCodegen::emitBinary(Opcode opcode, uint8_t kind, IRValue a, IRValue b, std::string_view name) {
   uint32_t at;
   IRValue value = appendInstruction(opcode, kind, 8, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   put<uint32_t>(at, 10, static_cast<uint32_t>(b));
   return value;
}

IRValue IRCodegen::emitTernary(Opcode opcode, uint8_t kind, IRValue a, IRValue b, IRValue c, std::string_view name) {
   uint32_t at;
   IRValue value = appendInstruction(opcode, kind, 12, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   put<uint32_t>(at, 10, static_cast<uint32_t>(b));
   put<uint32_t>(at, 14, static_cast<uint32_t>(c));
   return value;
}

// Writes the handles as consecutive 4-byte fields. The caller must have included 4 bytes per value
// in the payload size of its record.
void IRCodegen::putValues(uint32_t position, uint32_t offset, std::span<const IRValue> values) {
   for (size_t i = 0; i < values.size(); ++i)
      put<uint32_t>(position, static_cast<uint32_t>(offset + 4 * i), static_cast<uint32_t>(values[i]));
}

// The kind argument is the result kind and is used only when a record is emitted: Int1 for
// comparisons, the first operand's kind for arithmetic. If folding succeeds, the name is dropped,
// because the result is then a constant.
IRValue IRCodegen::foldOrEmit(const BinaryFolder& folder, Opcode opcode, uint8_t kind, IRValue a, IRValue b,
                              std::string_view name) {
   if (std::optional<IRValue> folded = folder.fold(*this, a, b)) return *folded;
   return emitBinary(opcode, kind, a, b, name);
}

// ---- integer arithmetic --------------------------------------------------------------------------

IRValue IRCodegen::add(IRValue a, IRValue b, std::string_view name) {
   // The identities return an existing handle, so no record is added and name goes unused. They
   // work with one constant operand; foldOrEmit computes only if both are constant.
   if (isConstantOf(a, 0)) return b;
   if (isConstantOf(b, 0)) return a;
   return foldOrEmit(BinaryIntFolder<ops::Add>(), Opcode::Add, kindOf(a), a, b, name);
}

// 0 - b turns into a negation, which folds further if b is constant: sub(0, 5) ends as the
// constant -5.
IRValue IRCodegen::sub(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0)) return neg(b, name);
   if (isConstantOf(b, 0)) return a;
   return foldOrEmit(BinaryIntFolder<ops::Sub>(), Opcode::Sub, kindOf(a), a, b, name);
}

// For a zero factor the zero operand itself is returned, which already is a constant of the right
// kind. Dropping the other factor loses nothing, as its own record has already been emitted.
IRValue IRCodegen::mul(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 1)) return b;
   if (isConstantOf(b, 0)) return b;
   if (isConstantOf(b, 1)) return a;
   if (isConstantOf(a, 0)) return a;
   return foldOrEmit(BinaryIntFolder<ops::Mul>(), Opcode::Mul, kindOf(a), a, b, name);
}

// A zero dividend is not an identity: a divisor that is zero at run time must still raise the
// division error.
IRValue IRCodegen::udiv(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(b, 1)) return a;
   return foldOrEmit(BinaryUIntFolderCheck<ops::UDiv>(), Opcode::UDiv, kindOf(a), a, b, name);
}

// Dividing by 1 is the only shortcut, as in udiv. Constant operands are folded unless the
// evaluator declines, as for a zero divisor; that division stays in the code and fails when
// executed.
IRValue IRCodegen::sdiv(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(b, 1)) return a;
   return foldOrEmit(BinaryIntFolderCheck<ops::SDiv>(), Opcode::SDiv, kindOf(a), a, b, name);
}

// Has no identities; a remainder by 1 is folded only if the dividend is constant too.
IRValue IRCodegen::urem(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(BinaryUIntFolderCheck<ops::URem>(), Opcode::URem, kindOf(a), a, b, name);
}

IRValue IRCodegen::srem(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(BinaryIntFolderCheck<ops::SRem>(), Opcode::SRem, kindOf(a), a, b, name);
}

// The result takes the kind of the running checksum, not that of the data. Folding also needs both
// to have one kind.
IRValue IRCodegen::crc32(IRValue crc, IRValue data, std::string_view name) {
   return foldOrEmit(BinaryUIntFolder<ops::Crc32>(), Opcode::Crc32, kindOf(crc), crc, data, name);
}

// Folds without foldOrEmit, which handles binary folders only.
IRValue IRCodegen::neg(IRValue a, std::string_view name) {
   if (std::optional<IRValue> folded = UnaryIntFolder<ops::Neg>().fold(*this, a)) return *folded;
   return emitUnary(Opcode::Neg, kindOf(a), a, name);
}

// On Int1 this is the logical not, so the constant true becomes false; on wider kinds all bits
// flip.
IRValue IRCodegen::bitNot(IRValue a, std::string_view name) {
   if (std::optional<IRValue> folded = UnaryIntOrBoolFolder<ops::Not>().fold(*this, a)) return *folded;
   return emitUnary(Opcode::BitNot, kindOf(a), a, name);
}

// Zero and false absorb the other operand, true leaves it unchanged. An integer with all bits set
// is not recognised as neutral, so bitAnd(x, -1) is emitted unless x is constant.
IRValue IRCodegen::bitAnd(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0) || isInt1Constant(a, false)) return a;
   if (isInt1Constant(b, true)) return a;
   if (isInt1Constant(b, false)) return b;
   if (isConstantOf(b, 0)) return b;
   if (isInt1Constant(a, true)) return b;
   return foldOrEmit(BinaryIntOrBoolFolder<ops::And>(), Opcode::BitAnd, kindOf(a), a, b, name);
}

// Mirror image of bitAnd: zero and false are neutral here, true absorbs. Each test returns one of
// the two operands and creates nothing new.
IRValue IRCodegen::bitOr(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0) || isInt1Constant(a, false)) return b;
   if (isInt1Constant(b, true)) return b;
   if (isInt1Constant(b, false)) return a;
   if (isConstantOf(b, 0)) return a;
   if (isInt1Constant(a, true)) return a;
   return foldOrEmit(BinaryIntOrBoolFolder<ops::Or>(), Opcode::BitOr, kindOf(a), a, b, name);
}

// Only zero and false are neutral for exclusive or. With true the result would be the inverse of
// the other operand, so that case goes to the folder or into a record.
IRValue IRCodegen::bitXor(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0) || isInt1Constant(a, false)) return b;
   if (isConstantOf(b, 0) || isInt1Constant(b, false)) return a;
   return foldOrEmit(BinaryIntOrBoolFolder<ops::Xor>(), Opcode::BitXor, kindOf(a), a, b, name);
}

// Only a zero count is an identity. The result has the kind of the shifted value, and the count
// must have that same kind for two constants to be folded.
IRValue IRCodegen::shl(IRValue a, IRValue count, std::string_view name) {
   if (isConstantOf(count, 0)) return a;
   return foldOrEmit(BinaryIntFolder<ops::Shl>(), Opcode::LShl, kindOf(a), a, count, name);
}

IRValue IRCodegen::ashr(IRValue a, IRValue count, std::string_view name) {
   if (isConstantOf(count, 0)) return a;
   return foldOrEmit(BinaryIntFolder<ops::AShr>(), Opcode::AShr, kindOf(a), a, count, name);
}

IRValue IRCodegen::lshr(IRValue a, IRValue count, std::string_view name) {
   if (isConstantOf(count, 0)) return a;
   return foldOrEmit(BinaryUIntFolder<ops::LShr>(), Opcode::LShr, kindOf(a), a, count, name);
}

// A single byte reversed is itself. For the wider kinds a record is emitted even if the operand is
// constant.
IRValue IRCodegen::bswap(IRValue a, std::string_view name) {
   if (kindOf(a) == Type::Int8) return a;
   return emitUnary(Opcode::BSwap, kindOf(a), a, name);
}

// Constants are not folded; the count of leading zeros comes back in the operand's own kind.
IRValue IRCodegen::ctlz(IRValue a, std::string_view name) { return emitUnary(Opcode::Ctlz, kindOf(a), a, name); }

// Stands for a × b ÷ c. If one step drops out, the plain operation takes its place: longMulDiv(x,
// 1, 8) becomes sdiv(x, 8) and longMulDiv(x, y, 1) becomes mul(x, y), each with its own identities
// and folding. Otherwise the result is an Int64.
IRValue IRCodegen::longMulDiv(IRValue a, IRValue b, IRValue c, std::string_view name) {
   if (isConstantOf(b, 1)) return sdiv(a, c, name);
   if (isConstantOf(c, 1)) return mul(a, b, name);
   return emitTernary(Opcode::LongMulDiv, Type::Int64, a, b, c, name);
}

// ---- overflow-checked arithmetic -----------------------------------------------------------------

std::pair<IRValue, IRValue> IRCodegen::emitOverflowPair(Opcode opcode, IRValue a, IRValue b, std::string_view name) {
   // The Overflow record carries no operand and so names no arithmetic record. It has to follow
   // its arithmetic record directly, and no instruction may be put between the two.
   IRValue value = emitBinary(opcode, kindOf(a), a, b, name);
   std::string flagName;
   // The flag's name is built only if names are kept: "sum" gives "sum.overflow". An unnamed value
   // leaves the flag unnamed.
   if (keepNames && !name.empty()) flagName.append(name).append(".overflow");
   uint32_t at;
   IRValue flag = appendInstruction(Opcode::Overflow, Type::Int1, 0, flagName, at);
   return {value, flag};
}

// Adding zero cannot overflow, so the other operand is paired with a constant false, and a later
// branch on the flag can see that it is constant. Two nonzero constants are not folded; they
// become the record pair.
std::pair<IRValue, IRValue> IRCodegen::saddOverflow(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0)) return {b, constInt1(false)};
   if (isConstantOf(b, 0)) return {a, constInt1(false)};
   return emitOverflowPair(Opcode::SAddOf, a, b, name);
}

// A factor of 0 or 1 cannot overflow, and in both cases the product is one of the operands. With a
// = 0 it is a itself, with b = 1 it is a again, which is why one line covers both.
std::pair<IRValue, IRValue> IRCodegen::smulOverflow(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0) || isConstantOf(b, 1)) return {a, constInt1(false)};
   if (isConstantOf(b, 0) || isConstantOf(a, 1)) return {b, constInt1(false)};
   return emitOverflowPair(Opcode::SMulOf, a, b, name);
}

// The identities of smulOverflow hold without change for an unsigned reading; only the opcode
// differs.
std::pair<IRValue, IRValue> IRCodegen::umulOverflow(IRValue a, IRValue b, std::string_view name) {
   if (isConstantOf(a, 0) || isConstantOf(b, 1)) return {a, constInt1(false)};
   if (isConstantOf(b, 0) || isConstantOf(a, 1)) return {b, constInt1(false)};
   return emitOverflowPair(Opcode::UMulOf, a, b, name);
}

// One record serves as the arithmetic and as the end of the block: operands at bytes 6 and 10,
// then the block to continue in at 14 and the one for overflow at 18. The returned value is the
// arithmetic result.
IRValue IRCodegen::emitBinaryBranch(Opcode opcode, IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock,
                                    std::string_view name) {
   uint32_t at;
   IRValue value = appendInstruction(opcode, kindOf(a), 16, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   put<uint32_t>(at, 10, static_cast<uint32_t>(b));
   put<uint32_t>(at, 14, continueBlock);
   put<uint32_t>(at, 18, overflowBlock);
   return value;
}

// Used where overflow is ruled out: the block ends with an unconditional branch, and the overflow
// block gets no edge from here. The caller receives a value just as if the checked instruction had
// been emitted.
IRValue IRCodegen::branchTo(BlockId target, IRValue result) {
   br(target);
   return result;
}

IRValue IRCodegen::saddBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name) {
   if (isConstantOf(a, 0)) return branchTo(continueBlock, b);
   if (isConstantOf(b, 0)) return branchTo(continueBlock, a);
   return emitBinaryBranch(Opcode::SAddBr, a, b, continueBlock, overflowBlock, name);
}

// 0 - b is not simplified as in sub, because negation can overflow: for the Int8 value -128 the
// result 128 does not fit.
IRValue IRCodegen::ssubBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name) {
   if (isConstantOf(b, 0)) return branchTo(continueBlock, a);
   return emitBinaryBranch(Opcode::SSubBr, a, b, continueBlock, overflowBlock, name);
}

// Shortcuts apply under the conditions of smulOverflow, but the result is a branch to
// continueBlock in place of a false flag.
IRValue IRCodegen::smulBr(IRValue a, IRValue b, BlockId continueBlock, BlockId overflowBlock, std::string_view name) {
   if (isConstantOf(a, 0) || isConstantOf(b, 1)) return branchTo(continueBlock, a);
   if (isConstantOf(b, 0) || isConstantOf(a, 1)) return branchTo(continueBlock, b);
   return emitBinaryBranch(Opcode::SMulBr, a, b, continueBlock, overflowBlock, name);
}

IRValue IRCodegen::longMulDivBr(IRValue a, IRValue b, IRValue c, BlockId continueBlock, BlockId overflowBlock,
                                std::string_view name) {
   // The identities that skip the division hold only for a divisor known to be neither zero
   // (the run time raises the division error) nor -1 (the minimum value overflows).
   RecordView divisor = record(c);
   // A divisor that is not constant never passes, even if a or b is a constant 0, since it might
   // turn out to be zero at run time. The -1 case matters with a factor of 1: the minimum Int64
   // divided by -1 is 2^63, one more than the maximum.
   bool safeDivisor = divisor.opcode() == Opcode::Const && isIntegerKind(divisor.kind()) &&
                      divisor.constantSigned() != 0 && divisor.constantSigned() != -1;
   if (safeDivisor) {
      // With the divisor known to be nonzero, a zero factor makes the whole result zero, and the
      // zero operand can be passed on.
      if (isConstantOf(a, 0)) return branchTo(continueBlock, a);
      if (isConstantOf(b, 0)) return branchTo(continueBlock, b);
      // 1 × b ÷ c is just b ÷ c. The division has to be emitted before br, which ends the block;
      // branchTo could be used only with the quotient computed beforehand.
      if (isConstantOf(a, 1)) {
         IRValue quotient = sdiv(b, c);
         br(continueBlock);
         return quotient;
      }
      if (isConstantOf(b, 1)) {
         IRValue quotient = sdiv(a, c);
         br(continueBlock);
         return quotient;
      }
   }
   // Without a division the product itself may still leave the range, so both target blocks are
   // handed on to smulBr.
   if (isConstantOf(c, 1)) return smulBr(a, b, continueBlock, overflowBlock, name);
   // Three operands at bytes 6, 10 and 14, then the two blocks at 18 and 22: five 4-byte fields,
   // hence the payload of 20.
   uint32_t at;
   IRValue value = appendInstruction(Opcode::LongMulDivBr, Type::Int64, 20, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   put<uint32_t>(at, 10, static_cast<uint32_t>(b));
   put<uint32_t>(at, 14, static_cast<uint32_t>(c));
   put<uint32_t>(at, 18, continueBlock);
   put<uint32_t>(at, 22, overflowBlock);
   return value;
}

// ---- comparisons ---------------------------------------------------------------------------------

IRValue IRCodegen::eq(IRValue a, IRValue b, std::string_view name) {
   // Equal handles mean the same value, so the answer is known without knowing the value itself.
   if (a == b) return constInt1(true);
   // Comparing with an integer zero becomes the one-operand IsZero, whose record needs one operand
   // fewer. If the other side is constant as well, isZero folds it, so no case is lost by asking
   // this first.
   if (isConstantOf(b, 0)) return isZero(a, name);
   if (isConstantOf(a, 0)) return isZero(b, name);
   return foldOrEmit(CompUIntOrBoolFolder<ops::Equal>(), Opcode::Eq, Type::Int1, a, b, name);
}

// Follows eq step by step with the opposite answers; the two should be changed together.
IRValue IRCodegen::neq(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(false);
   if (isConstantOf(b, 0)) return isNotZero(a, name);
   if (isConstantOf(a, 0)) return isNotZero(b, name);
   return foldOrEmit(CompUIntOrBoolFolder<ops::NotEqual>(), Opcode::Neq, Type::Int1, a, b, name);
}

// The signed comparisons answer equal handles by whether the relation includes equality: false for
// slt and sgt, true for sle and sge. The result kind is Int1 whatever the operands are.
IRValue IRCodegen::slt(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(false);
   return foldOrEmit(CompIntFolder<ops::Less>(), Opcode::Slt, Type::Int1, a, b, name);
}

IRValue IRCodegen::sle(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(true);
   return foldOrEmit(CompIntFolder<ops::LessEqual>(), Opcode::Sle, Type::Int1, a, b, name);
}

IRValue IRCodegen::sgt(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(false);
   return foldOrEmit(CompIntFolder<ops::Greater>(), Opcode::Sgt, Type::Int1, a, b, name);
}

IRValue IRCodegen::sge(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(true);
   return foldOrEmit(CompIntFolder<ops::GreaterEqual>(), Opcode::Sge, Type::Int1, a, b, name);
}

// The unsigned comparisons differ from the signed ones only in folder and opcode. For the Int8
// constants -1 and 1, ult folds to false (255 against 1), while slt folds to true. Int1 constants
// are folded here, but not by the signed group.
IRValue IRCodegen::ult(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(false);
   return foldOrEmit(CompUIntOrBoolFolder<ops::Less>(), Opcode::Ult, Type::Int1, a, b, name);
}

IRValue IRCodegen::ule(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(true);
   return foldOrEmit(CompUIntOrBoolFolder<ops::LessEqual>(), Opcode::Ule, Type::Int1, a, b, name);
}

IRValue IRCodegen::ugt(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(false);
   return foldOrEmit(CompUIntOrBoolFolder<ops::Greater>(), Opcode::Ugt, Type::Int1, a, b, name);
}

IRValue IRCodegen::uge(IRValue a, IRValue b, std::string_view name) {
   if (a == b) return constInt1(true);
   return foldOrEmit(CompUIntOrBoolFolder<ops::GreaterEqual>(), Opcode::Uge, Type::Int1, a, b, name);
}

// Also accepts pointers, so testing a constant null pointer folds to true. Constants of the
// remaining kinds, such as Float64, are not folded and get a record.
IRValue IRCodegen::isZero(IRValue a, std::string_view name) {
   RecordView view = record(a);
   if (view.opcode() == Opcode::Const && (isIntegerKind(view.kind()) || view.kind() == Type::Ptr))
      return constInt1(view.constantBits() == 0);
   return emitUnary(Opcode::IsZero, Type::Int1, a, name);
}

IRValue IRCodegen::isNotZero(IRValue a, std::string_view name) {
   RecordView view = record(a);
   if (view.opcode() == Opcode::Const && (isIntegerKind(view.kind()) || view.kind() == Type::Ptr))
      return constInt1(view.constantBits() != 0);
   return emitUnary(Opcode::IsNotZero, Type::Int1, a, name);
}

// ---- floating point ------------------------------------------------------------------------------
// Only exact identities apply: x + -0.0, x - +0.0, x × 1.0 and x ÷ 1.0 are x for every x, NaN,
// infinities and signed zeros included. x + 0.0, x × 0.0 and 0.0 ÷ x are not (-0.0 + 0.0 is +0.0,
// NaN × 0.0 is NaN, 0.0 ÷ 0.0 is NaN), so they are computed.

IRValue IRCodegen::fadd(IRValue a, IRValue b, std::string_view name) {
   // Only the negative zero is neutral here. isFloatConstant compares bits, so a constant +0.0
   // fails both tests and the sum is computed or emitted.
   if (isFloatConstant(a, -0.0)) return b;
   if (isFloatConstant(b, -0.0)) return a;
   return foldOrEmit(BinaryDoubleFolder(doubleAdd), Opcode::FAdd, kindOf(a), a, b, name);
}

IRValue IRCodegen::fsub(IRValue a, IRValue b, std::string_view name) {
   if (isFloatConstant(b, 0.0)) return a;
   // -0.0 - b equals the negation of b also for zeros: for b = +0.0 both give -0.0. Starting from
   // +0.0 it would not hold, since 0.0 - 0.0 is +0.0.
   if (isFloatConstant(a, -0.0)) return fneg(b, name);
   return foldOrEmit(BinaryDoubleFolder(doubleSub), Opcode::FSub, kindOf(a), a, b, name);
}

// The operand is returned as it stands, so a NaN or an infinity passes through unchanged.
IRValue IRCodegen::fmul(IRValue a, IRValue b, std::string_view name) {
   if (isFloatConstant(a, 1.0)) return b;
   if (isFloatConstant(b, 1.0)) return a;
   return foldOrEmit(BinaryDoubleFolder(doubleMul), Opcode::FMul, kindOf(a), a, b, name);
}

// Two constants are always folded here, a zero divisor included, as doubles have no division error
// to keep for the run time.
IRValue IRCodegen::fdiv(IRValue a, IRValue b, std::string_view name) {
   if (isFloatConstant(b, 1.0)) return a;
   return foldOrEmit(BinaryDoubleFolder(doubleDiv), Opcode::FDiv, kindOf(a), a, b, name);
}

IRValue IRCodegen::frem(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(BinaryDoubleFolder(doubleRem), Opcode::FRem, kindOf(a), a, b, name);
}

// Folds by calling evaluate while the code is being built, so evaluate must compute what the
// instruction computes when executed. Operands that are not Float64 constants go into the record
// unchecked.
IRValue IRCodegen::emitDoubleUnary(Opcode opcode, IRValue a, double (*evaluate)(double), std::string_view name) {
   RecordView view = record(a);
   if (view.opcode() == Opcode::Const && view.kind() == Type::Float64)
      return constFloat64(evaluate(view.constantDouble()));
   return emitUnary(opcode, Type::Float64, a, name);
}

// Uses the sign change and not 0.0 - x, which would turn +0.0 into +0.0 where -0.0 is due. The
// lambda captures nothing and so converts to the function pointer.
IRValue IRCodegen::fneg(IRValue a, std::string_view name) {
   return emitDoubleUnary(Opcode::FNeg, a, [](double x) { return -x; }, name);
}
IRValue IRCodegen::fexp(IRValue a, std::string_view name) { return emitDoubleUnary(Opcode::FExp, a, exponential, name); }
IRValue IRCodegen::ffloor(IRValue a, std::string_view name) { return emitDoubleUnary(Opcode::FFloor, a, floorOf, name); }
IRValue IRCodegen::fceil(IRValue a, std::string_view name) { return emitDoubleUnary(Opcode::FCeil, a, ceilingOf, name); }
IRValue IRCodegen::ftrunc(IRValue a, std::string_view name) {
   return emitDoubleUnary(Opcode::FTrunc, a, truncationOf, name);
}
IRValue IRCodegen::fnearbyint(IRValue a, std::string_view name) {
   return emitDoubleUnary(Opcode::FNearbyInt, a, nearestOf, name);
}
IRValue IRCodegen::fcos(IRValue a, std::string_view name) { return emitDoubleUnary(Opcode::FCos, a, cosineOf, name); }
IRValue IRCodegen::fsin(IRValue a, std::string_view name) { return emitDoubleUnary(Opcode::FSin, a, sineOf, name); }

// No shortcut for equal handles as in eq: a value that is NaN at run time is not equal to itself.
// The same goes for the other floating-point comparisons.
IRValue IRCodegen::fcmpOeq(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(CompDoubleFolder(orderedEqual), Opcode::FCmpOeq, Type::Int1, a, b, name);
}
// Comparing a value with itself is true here exactly if it is NaN.
IRValue IRCodegen::fcmpUneq(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(CompDoubleFolder(unorderedNotEqual), Opcode::FCmpUneq, Type::Int1, a, b, name);
}
IRValue IRCodegen::fcmpOlt(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(CompDoubleFolder(orderedLess), Opcode::FCmpOlt, Type::Int1, a, b, name);
}
// True for a NaN operand, unlike fcmpOlt; swapping one for the other changes which way a branch on
// NaN goes.
IRValue IRCodegen::fcmpUlt(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(CompDoubleFolder(unorderedLess), Opcode::FCmpUlt, Type::Int1, a, b, name);
}
IRValue IRCodegen::fcmpOle(IRValue a, IRValue b, std::string_view name) {
   return foldOrEmit(CompDoubleFolder(orderedLessEqual), Opcode::FCmpOle, Type::Int1, a, b, name);
}

// Emitted for constants too; there is no folding step.
IRValue IRCodegen::isNan(IRValue a, std::string_view name) { return emitUnary(Opcode::IsNan, Type::Int1, a, name); }

// ---- casts ---------------------------------------------------------------------------------------

IRValue IRCodegen::emitIntegerCast(Opcode opcode, IRValue a, uint8_t targetKind, bool signExtend,
                                   std::string_view name) {
   // Shared by the three integer casts. A cast to the kind the value already has returns the value
   // itself, whatever the opcode.
   RecordView view = record(a);
   if (view.kind() == targetKind) return a;
   if (view.opcode() == Opcode::Const && isIntegerKind(view.kind()) && isIntegerKind(targetKind)) {
      // Truncation keeps the low bits, also the one bit of Int1.
      int64_t value = signExtend ? view.constantSigned() : static_cast<int64_t>(view.constantBits());
      // Narrowing is left to integerConstant: truncating the Int32 constant 300 to Int8 gives 44.
      // The direction of the cast is not checked; the kinds alone decide the result.
      return integerConstant(targetKind, value);
   }
   return emitUnary(opcode, targetKind, a, name);
}

// Passes false for signExtend, which does not matter when narrowing because just the low bits
// survive.
IRValue IRCodegen::trunc(IRValue a, uint8_t targetKind, std::string_view name) {
   return emitIntegerCast(Opcode::Trunc, a, targetKind, false, name);
}

IRValue IRCodegen::zext(IRValue a, uint8_t targetKind, std::string_view name) {
   return emitIntegerCast(Opcode::ZExt, a, targetKind, false, name);
}

// The only cast that reads the constant as signed, so the Int8 constant -1 stays -1 in a wider
// kind.
IRValue IRCodegen::sext(IRValue a, uint8_t targetKind, std::string_view name) {
   return emitIntegerCast(Opcode::SExt, a, targetKind, true, name);
}

IRValue IRCodegen::fpBitcast(IRValue a, uint8_t targetKind, std::string_view name) {
   RecordView view = record(a);
   // Both kinds hold 8 bytes at the same place, so the bits can be read the same way and
   // rewrapped: the Float64 constant 1.0 turns into the Int64 0x3FF0000000000000. Other source or
   // target kinds fall through to the record.
   if (view.opcode() == Opcode::Const && (view.kind() == Type::Int64 || view.kind() == Type::Float64)) {
      uint64_t bits = view.u64(6);
      if (targetKind == Type::Int64) return constInt64(static_cast<int64_t>(bits));
      if (targetKind == Type::Float64) return constFloat64(std::bit_cast<double>(bits));
   }
   return emitUnary(Opcode::FpBitcast, targetKind, a, name);
}

IRValue IRCodegen::fp2sint(IRValue a, uint8_t targetKind, std::string_view name) {
   RecordView view = record(a);
   // The conversion first yields 64 bits, which integerConstant then cuts to the target's low
   // bits. A cast to Int1 is not folded.
   if (view.opcode() == Opcode::Const && view.kind() == Type::Float64 && targetKind >= Type::Int8 &&
       targetKind <= Type::Int64)
      return integerConstant(targetKind, static_cast<int64_t>(arithmetic::truncateModulo64(view.constantDouble())));
   return emitUnary(Opcode::Fp2SInt, targetKind, a, name);
}

IRValue IRCodegen::sint2fp(IRValue a, std::string_view name) {
   RecordView view = record(a);
   // Converts from the signed reading. Doubles hold integers exactly up to 2^53; beyond that the
   // value is rounded, for example 2^53 + 1 to 2^53 in the default rounding mode.
   if (view.opcode() == Opcode::Const && isIntegerKind(view.kind()))
      return constFloat64(static_cast<double>(view.constantSigned()));
   return emitUnary(Opcode::SInt2Fp, Type::Float64, a, name);
}

IRValue IRCodegen::ptr2int(IRValue a, std::string_view name) {
   RecordView view = record(a);
   // An Int64 constant is let through as well, since its payload has the same 8 bytes as that of a
   // pointer.
   if (view.opcode() == Opcode::Const && (view.kind() == Type::Ptr || view.kind() == Type::Int64))
      return constInt64(static_cast<int64_t>(view.u64(6)));
   return emitUnary(Opcode::Ptr2Int, Type::Int64, a, name);
}

IRValue IRCodegen::int2ptr(IRValue a, std::string_view name) {
   RecordView view = record(a);
   // Integer constants of any width are accepted; the address is taken from constantBits and not
   // from the signed value.
   if (view.opcode() == Opcode::Const && isIntegerKind(view.kind()))
      return constPtr(reinterpret_cast<const void*>(view.constantBits()));
   return emitUnary(Opcode::Int2Ptr, Type::Ptr, a, name);
}

// ---- Data128 -------------------------------------------------------------------------------------

IRValue IRCodegen::constructD128(IRValue low, IRValue high, std::string_view name) {
   RecordView lowView = record(low), highView = record(high);
   // Both halves must be constant; with just one constant half a record is emitted. The low half
   // is stored first, which extractD128 relies on when it reads byte 6 for low and byte 14 for
   // high.
   if (lowView.opcode() == Opcode::Const && lowView.kind() == Type::Int64 && highView.opcode() == Opcode::Const &&
       highView.kind() == Type::Int64)
      return constData128({lowView.u64(6), highView.u64(6)});
   return emitBinary(Opcode::ConstructD128, Type::Data128, low, high, name);
}

// half is 0 for the low 64 bits; any other value selects the high ones in a constant. An operand
// built by a ConstructD128 record is not looked through.
IRValue IRCodegen::extractD128(IRValue a, uint8_t half, std::string_view name) {
   RecordView view = record(a);
   if (view.opcode() == Opcode::Const && view.kind() == Type::Data128)
      return constInt64(static_cast<int64_t>(half ? view.u64(14) : view.u64(6)));
   // The payload is 5 bytes: the 4-byte operand and one byte for half.
   uint32_t at;
   IRValue value = appendInstruction(Opcode::ExtractD128, Type::Int64, 5, name, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(a));
   put<uint8_t>(at, 10, half);
   return value;
}

// ---- memory --------------------------------------------------------------------------------------

IRValue IRCodegen::createAlloca(const Type& type, std::string_view name, uint32_t elementCount, uint8_t alignment) {
   // The record stores an index and not the type, so the type has to be registered first.
   uint32_t typeIndex = registerType(type);
   // Zero asks for the type's own alignment, which is kept as an exponent: 3 gives 1 << 3 = 8
   // bytes. An explicit alignment is taken as a byte count.
   if (alignment == 0) alignment = static_cast<uint8_t>(1u << type.getSizeAndAlignment().alignment);
   FunctionInfo& owner = function(currentFunction());
   // Goes through appendRecord, not appendInstruction as the other emitters do, and is listed in
   // the function's allocas instead.
   uint32_t at = appendRecord(Opcode::Alloca, Type::Ptr, 9, name, owner.valueCount);
   put<uint32_t>(at, 6, typeIndex);
   put<uint32_t>(at, 10, elementCount);
   put<uint8_t>(at, 14, alignment);
   // A handle is the record's position plus one. setPhiIncoming and setBranchTarget undo this by
   // subtracting 1 to find the record again.
   auto value = IRValue{at + 1};
   owner.allocas.push_back(value);
   return value;
}

namespace {
// The addressed type's kind: constant indices select, others stand for an array element.
uint8_t addressedKind(const IRCodegen& codegen, const Type& type, std::span<const IRValue> indices) {
   // Collects the indices as numbers for getIndexedType, because the type reached can depend on
   // which struct member a constant selects.
   std::vector<uint64_t> path;
   path.reserve(indices.size());
   for (IRValue index : indices) {
      RecordView view = codegen.record(index);
      if (view.opcode() != Opcode::Const)
         path.push_back(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
      else if (isIntegerKind(view.kind()))
         path.push_back(view.constantBits());
   }
   // The walk starts from a pointer to type, so the first index belongs to that pointer and the
   // later ones lead into the type.
   Type addressed = type.pointerTo().getIndexedType(path);
   return addressed.isPointer() ? static_cast<uint8_t>(Type::Ptr) : static_cast<uint8_t>(addressed.getKind());
}
}

IRValue IRCodegen::emitAccess(Opcode opcode, const Type& type, IRValue base, std::span<const IRValue> indices,
                              std::string_view name) {
   // Must come before the record is written: the count is stored in a single byte, where 300 would
   // turn into 44.
   checkListLength(indices.size(), "indices in one address");
   uint32_t typeIndex = registerType(type);
   uint8_t kind = addressedKind(*this, type, indices);
   // An address computation yields a pointer whatever it points to, while a load yields the
   // addressed type's kind.
   if (opcode == Opcode::Gep) kind = Type::Ptr;
   uint32_t at;
   // Fixed part of 9 bytes: type index at 6, index count at 10, base at 11. The indices follow
   // from 15, so two of them make a payload of 17.
   IRValue value = appendInstruction(opcode, kind, 9 + 4 * indices.size(), name, at);
   put<uint32_t>(at, 6, typeIndex);
   put<uint8_t>(at, 10, static_cast<uint8_t>(indices.size()));
   put<uint32_t>(at, 11, static_cast<uint32_t>(base));
   putValues(at, 15, indices);
   return value;
}

IRValue IRCodegen::gep(const Type& type, IRValue base, std::span<const IRValue> indices, std::string_view name) {
   // One zero index does not move the address. Longer lists are emitted even if all their indices
   // are zero.
   if (indices.size() == 1 && isConstantOf(indices[0], 0)) return base;
   return emitAccess(Opcode::Gep, type, base, indices, name);
}

IRValue IRCodegen::load(const Type& type, IRValue base, std::span<const IRValue> indices, std::string_view name) {
   return emitAccess(Opcode::Load, type, base, indices, name);
}

IRValue IRCodegen::loadAtomic(const Type& type, IRValue base, std::span<const IRValue> indices,
                              std::string_view name) {
   return emitAccess(Opcode::LoadAtomic, type, base, indices, name);
}

// Same layout as emitAccess up to the base; the stored value follows at 15 and moves the indices
// to 19, which makes the fixed part 13 bytes. Readers of these records must tell the two forms
// apart by opcode.
void IRCodegen::emitStore(Opcode opcode, const Type& type, IRValue base, IRValue value,
                          std::span<const IRValue> indices) {
   checkListLength(indices.size(), "indices in one address");
   uint32_t typeIndex = registerType(type);
   // The record carries the kind of the memory written to, derived from type and indices; it is
   // not compared with the kind of value.
   uint8_t kind = addressedKind(*this, type, indices);
   uint32_t at;
   appendInstruction(opcode, kind, 13 + 4 * indices.size(), {}, at);
   put<uint32_t>(at, 6, typeIndex);
   put<uint8_t>(at, 10, static_cast<uint8_t>(indices.size()));
   put<uint32_t>(at, 11, static_cast<uint32_t>(base));
   put<uint32_t>(at, 15, static_cast<uint32_t>(value));
   putValues(at, 19, indices);
}

void IRCodegen::store(const Type& type, IRValue base, IRValue value, std::span<const IRValue> indices) {
   emitStore(Opcode::Store, type, base, value, indices);
}

void IRCodegen::storeAtomic(const Type& type, IRValue base, IRValue value, std::span<const IRValue> indices) {
   emitStore(Opcode::StoreAtomic, type, base, value, indices);
}

// The kind comes from value, since the pointer operand does not tell the width of the memory it
// addresses.
IRValue IRCodegen::atomicXchg(IRValue pointer, IRValue value, std::string_view name) {
   return emitBinary(Opcode::AtomicXchg, kindOf(value), pointer, value, name);
}

IRValue IRCodegen::atomicAdd(IRValue pointer, IRValue value, std::string_view name) {
   return emitBinary(Opcode::AtomicAdd, kindOf(value), pointer, value, name);
}

// The result is an Int1 and not the value found in memory, so the kind is fixed and does not
// follow the operands.
IRValue IRCodegen::atomicCmpXchg(IRValue pointer, IRValue expected, IRValue desired, std::string_view name) {
   return emitTernary(Opcode::AtomicCmpXchg, Type::Int1, pointer, expected, desired, name);
}

// ---- control flow and calls ----------------------------------------------------------------------

IRValue IRCodegen::br(BlockId target) {
   // The target sits at byte 6, where setBranchTarget can replace it later; that allows branching
   // to a block whose final target is not settled yet.
   uint32_t at;
   IRValue value = appendInstruction(Opcode::Br, Type::Void, 4, {}, at);
   put<uint32_t>(at, 6, target);
   return value;
}

// The targets lie at bytes 10 and 14, matching positions 0 and 1 in setBranchTarget. A constant
// condition is not simplified to a plain branch.
IRValue IRCodegen::condBr(IRValue condition, BlockId whenTrue, BlockId whenFalse) {
   uint32_t at;
   IRValue value = appendInstruction(Opcode::CondBr, Type::Void, 12, {}, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(condition));
   put<uint32_t>(at, 10, whenTrue);
   put<uint32_t>(at, 14, whenFalse);
   return value;
}

IRValue IRCodegen::switchOn(IRValue condition, BlockId defaultBlock,
                            std::span<const std::pair<IRValue, BlockId>> cases) {
   uint64_t count = cases.size();
   uint32_t at;
   // The payload is 8 bytes of count, 4 of condition, 4 of default block and 8 for each case.
   IRValue value = appendInstruction(Opcode::Switch, Type::Void, 16 + 8 * count, {}, at);
   put<uint64_t>(at, 6, count);
   put<uint32_t>(at, 14, static_cast<uint32_t>(condition));
   // All case values come first, then all blocks, then the default. With three cases the values
   // are at 18, 22 and 26, the blocks at 30, 34 and 38, and the default at 42.
   for (uint64_t i = 0; i < count; ++i) {
      put<uint32_t>(at, static_cast<uint32_t>(18 + 4 * i), static_cast<uint32_t>(cases[i].first));
      put<uint32_t>(at, static_cast<uint32_t>(18 + 4 * count + 4 * i), cases[i].second);
   }
   put<uint32_t>(at, static_cast<uint32_t>(18 + 8 * count), defaultBlock);
   return value;
}

// Both alternatives are values already emitted, so choosing one here does not skip the computation
// of the other. The kind is taken from whenTrue, so whenFalse must have the same one.
IRValue IRCodegen::select(IRValue condition, IRValue whenTrue, IRValue whenFalse, std::string_view name) {
   if (isInt1Constant(condition, true)) return whenTrue;
   if (isInt1Constant(condition, false)) return whenFalse;
   if (whenTrue == whenFalse) return whenTrue;
   return emitTernary(Opcode::Select, kindOf(whenTrue), condition, whenTrue, whenFalse, name);
}

// Reserves room for all entries but fills none, as incoming values of a loop often do not exist
// yet; setPhiIncoming writes them later. The number of entries is fixed from here on. The widening
// to 64 bits keeps 8 × entryCount from wrapping, which 2^29 entries would do in 32 bits.
IRValue IRCodegen::phi(uint8_t kind, uint32_t entryCount, std::string_view name) {
   uint32_t at;
   IRValue value = appendInstruction(Opcode::Phi, kind, 5 + 8 * uint64_t{entryCount}, name, at);
   put<uint32_t>(at, 6, entryCount);
   return value;
}

void IRCodegen::setPhiIncoming(IRValue phi, uint32_t position, IRValue value, BlockId block) {
   uint32_t at = static_cast<uint32_t>(phi) - 1;
   uint32_t count = record(phi).phiCount();
   // Without this check, position 2 of a phi with two entries would write its value to byte 19,
   // over the block of entry 0.
   if (position >= count)
      raiseInternal(LocalizedString(modulePath, "The phi has {0} entries; there is no entry {1}.", count, position));
   // Values come first, blocks after all of them: with two entries the values are at 11 and 15,
   // the blocks at 19 and 23.
   put<uint32_t>(at, 11 + 4 * position, static_cast<uint32_t>(value));
   put<uint32_t>(at, 11 + 4 * count + 4 * position, block);
}

// Meant for Br and CondBr only. In the checked arithmetic branches byte 10 holds the second
// operand, so patching one of them here would overwrite it. For Br the position is ignored; for
// CondBr 0 is the true target and any other number the false one.
void IRCodegen::setBranchTarget(IRValue branch, uint32_t position, BlockId block) {
   uint32_t at = static_cast<uint32_t>(branch) - 1;
   if (opcodeOf(branch) == Opcode::Br)
      put<uint32_t>(at, 6, block);
   else
      put<uint32_t>(at, position == 0 ? 10 : 14, block);
}

// The record takes the kind of the returned value; it is not checked against the function's result
// kind.
IRValue IRCodegen::ret(IRValue value) { return emitUnary(Opcode::Ret, kindOf(value), value, {}); }

IRValue IRCodegen::retVoid() {
   uint32_t at;
   return appendInstruction(Opcode::RetVoid, Type::Void, 0, {}, at);
}

IRValue IRCodegen::unreachable() {
   uint32_t at;
   return appendInstruction(Opcode::Unreachable, Type::Void, 0, {}, at);
}

IRValue IRCodegen::call(IRFunction callee, std::span<const IRValue> arguments) {
   checkFunction(callee);
   // As with address indices, the argument count has to fit the single byte at offset 10.
   checkListLength(arguments.size(), "arguments in one call");
   const FunctionInfo& target = function(callee);
   // Only the number of arguments is compared, not their kinds.
   if (arguments.size() != target.parameters.size())
      raiseInternal(LocalizedString(modulePath, "The call of {0} passes {1} arguments to its {2} parameters.",
                                    target.name, static_cast<uint64_t>(arguments.size()),
                                    static_cast<uint64_t>(target.parameters.size())));
   // Taken from the callee's declaration, so callers do not state it, in contrast to callLambda.
   uint8_t resultKind = target.resultKind;
   uint32_t at;
   IRValue value = appendInstruction(Opcode::Call, resultKind, 5 + 4 * arguments.size(), {}, at);
   put<uint32_t>(at, 6, static_cast<uint32_t>(callee));
   put<uint8_t>(at, 10, static_cast<uint8_t>(arguments.size()));
   putValues(at, 11, arguments);
   // Records the call edge in the calling function, not in the callee; a function that calls
   // itself lists itself.
   function(currentFunction()).callees.insert(callee);
   return value;
}

// The callee is a value known only at run time, so there is no declaration to check the arguments
// against, and the caller must state the result kind correctly. Count and callee are in the
// opposite order from call, at 6 and 7, but the arguments start at 11 in both.
IRValue IRCodegen::callLambda(IRValue callee, uint8_t resultKind, std::span<const IRValue> arguments) {
   checkListLength(arguments.size(), "arguments in one call");
   uint32_t at;
   IRValue value = appendInstruction(Opcode::CallLambda, resultKind, 5 + 4 * arguments.size(), {}, at);
   put<uint8_t>(at, 6, static_cast<uint8_t>(arguments.size()));
   put<uint32_t>(at, 7, static_cast<uint32_t>(callee));
   putValues(at, 11, arguments);
   return value;
}

// The intrinsic's number and the argument count take one byte each, so the arguments begin at 8
// already. The record's kind is Void.
IRValue IRCodegen::callIntrinsic(Intrinsic intrinsic, std::span<const IRValue> arguments) {
   checkListLength(arguments.size(), "arguments in one call");
   uint32_t at;
   IRValue value = appendInstruction(Opcode::CallIntrinsic, Type::Void, 2 + 4 * arguments.size(), {}, at);
   put<uint8_t>(at, 6, static_cast<uint8_t>(intrinsic));
   put<uint8_t>(at, 7, static_cast<uint8_t>(arguments.size()));
   putValues(at, 8, arguments);
   return value;
}

}
