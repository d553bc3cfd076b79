// The per-type logic of SQL types: the storage class and the input and output functions of each type's values,
// the operations code generation finds for a type (casts into it, comparisons, and unary, binary and n-ary
// functions, each an object that emits its code), and the adjustment of constants compared with its values.
#pragma once

#include "rts/types/InputErrorMode.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "ir/IRContainer.hpp"
#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"

#include <cstdint>
#include <span>

namespace norda::codegen {

// The code generator that the operations emit through; the emitters of the operation bases live beside it.
class CodeGen;

class TypeLogic {
   public:
   using OutputFormat = ValueOutputFormat;

   // An SQL value in generated code: its IR value, its null indicator (an Int1 value; None when the value is
   // never null) and its type. The IR value is meaningless where the indicator is true.
   struct Value {
      ir::IRValue value = ir::IRValue::None;
      ir::IRValue null = ir::IRValue::None;
      Type type;
   };

   // The comparisons, numbered as the algebra's comparison modes. Is and IsNot treat NULL as a value of its own.
   enum class ComparisonMode : uint8_t { Equal = 0, NotEqual, Is, IsNot, Less, LessOrEqual, Greater, GreaterOrEqual };

   // What a cast is given besides its source value: the target type, the error mode of casts from text and the
   // string allocator of the generated function (a pointer value).
   struct CastRequest {
      Value source;
      Type target;
      InputErrorMode mode = InputErrorMode::Raise;
      ir::IRValue stringAllocator = ir::IRValue::None;
   };

   // The operation objects live in static storage and are immutable; their emitters append at the code
   // generator's current block and may leave it at a new block.
   class CastLogic {
      public:
      virtual ~CastLogic() = default;
      // In Mask mode a cast that can fail sets failure to an Int1 value that is true when it failed.
      virtual Value emitCast(CodeGen& codegen, const CastRequest& request, ir::IRValue& failure) const = 0;
   };
   // Hands the value on as the target type.
   class IdentityCast final : public CastLogic {
      public:
      Value emitCast(CodeGen&, const CastRequest& request, ir::IRValue&) const override {
         return {request.source.value, request.source.null, request.target};
      }
   };
   static const IdentityCast identityCast;

   class ComparisonLogic {
      public:
      virtual ~ComparisonLogic() = default;
      // The Bool result of comparing left with right.
      virtual Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const = 0;
   };
   // A comparison whose result is NULL when an operand is (for Is and IsNot: equal when both are); the values
   // themselves are compared by emitValueComparison.
   class SimpleComparison : public ComparisonLogic {
      public:
      Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const final;
      // The Int1 result of comparing two values that are not NULL; Is and IsNot arrive as Equal and NotEqual.
      virtual ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const = 0;
   };

   class UnaryFunctionLogic {
      public:
      virtual ~UnaryFunctionLogic() = default;
      virtual Value emitUnary(CodeGen& codegen, const Value& operand) const = 0;
   };
   // A function whose result is NULL exactly when its operand is, computed by emitValue from the value.
   class SimpleUnaryFunction : public UnaryFunctionLogic {
      public:
      Value emitUnary(CodeGen& codegen, const Value& operand) const final;
      virtual ir::IRValue emitValue(CodeGen& codegen, ir::IRValue operand) const = 0;
      // The type of the result.
      virtual Type getResultType(Type operand) const = 0;
      // Whether emitValue's code may raise an error: then it runs only where the operand is not NULL, since a
      // NULL's value bytes are arbitrary.
      virtual bool canRaise() const { return false; }
   };

   // The operands arrive converted to the parameter types of the function (the left one the type whose list
   // holds the entry, the right one the entry's other tag).
   class BinaryFunctionLogic {
      public:
      virtual ~BinaryFunctionLogic() = default;
      virtual Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const = 0;
   };
   // A function whose result is NULL exactly when an operand is, computed by emitValue from the values. The
   // values' code runs only where neither operand is NULL, so its checks (overflow, division by zero) never
   // raise for the arbitrary bytes of a NULL.
   class SimpleBinaryFunction : public BinaryFunctionLogic {
      public:
      Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const final;
      virtual ir::IRValue emitValue(CodeGen& codegen, ir::IRValue left, ir::IRValue right) const = 0;
      virtual Type getResultType(Type left, Type right) const = 0;
   };

   class NaryFunctionLogic {
      public:
      virtual ~NaryFunctionLogic() = default;
      virtual Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const = 0;
   };

   // The entries of the lists.
   struct CastEntry {
      TypeTag source;
      const CastLogic* logic;
   };
   struct ComparisonEntry {
      TypeTag other;
      const ComparisonLogic* logic;
   };
   struct UnaryEntry {
      uint32_t operatorCode;
      const UnaryFunctionLogic* logic;
   };
   struct BinaryEntry {
      uint32_t key;
      TypeTag other;
      const BinaryFunctionLogic* logic;
   };
   struct NaryEntry {
      uint32_t functionId;
      const NaryFunctionLogic* logic;
   };

   TypeLogic() = default;
   // The lists refer to arrays in static storage.
   TypeLogic(std::span<const CastEntry> casts, std::span<const TypeTag> promotions, std::span<const ComparisonEntry> comparisons,
             std::span<const UnaryEntry> unaryFunctions, std::span<const BinaryEntry> binaryFunctions,
             std::span<const NaryEntry> naryFunctions)
      : casts(casts), promotions(promotions), comparisons(comparisons), unaryFunctions(unaryFunctions), binaryFunctions(binaryFunctions),
        naryFunctions(naryFunctions) {}
   virtual ~TypeLogic() = default;

   // The logic of the type's tag; tags without logic give one whose outputs are all null and whose lists are empty.
   static const TypeLogic& get(TypeTag tag);
   // Makes logic the logic of the tag, with the input and output functions the tag had. For the static
   // initialisers of the types' units: the table is read without locking once main has started.
   static void install(TypeTag tag, TypeLogic& logic);

   // Null when the type has no output function for the format.
   OutputFunction getOutput(OutputFormat format) const { return outputs[static_cast<unsigned>(format)]; }
   // Null when the type cannot be read from that binary form.
   InputFunction getInputPGBinaryFunction() const { return inputs[0]; }
   InputFunction getInputBinaryFunction() const { return inputs[1]; }
   // How input functions return a value of the tag: 1 one byte, 2 a 2-byte integer, 3 and 4 a
   // 4-byte integer, 5 and 6 an 8-byte integer, 7 a double, 8 a string, 9 16 bytes; 0 none.
   static uint8_t getStorageClass(TypeTag tag) { return static_cast<uint8_t>(Type(tag, false).getBasicType()); }

   // The cast into to from from, in to's cast list by from's tag; the identity cast when the list has none and the
   // types differ at most in nullability; else null.
   static const CastLogic* findCast(Type from, Type to);
   // The type that values of both types convert to, nullable when either is: the same tag with
   // merged modifiers, else the wider number or the wider string; false when there is none.
   static bool findCommonType(Type a, Type b, Type& common);
   // The type that two values compared for equality both convert to (join keys, the cases of a simple CASE): the
   // common type, but character(n) when exactly one of two strings is character(n) or character(1), without a
   // limit, so that the other side loses its trailing blanks as the comparison drops them and keeps every character.
   static bool findComparisonType(Type a, Type b, Type& common);
   // Null when the type has no such operation.
   const ComparisonLogic* findComparison(TypeTag other) const;
   const UnaryFunctionLogic* findUnaryFunction(uint32_t operatorCode) const;
   // The binary function of the number whose right operand has the other tag.
   const BinaryFunctionLogic* findBinaryFunction(uint32_t functionId, TypeTag other) const;
   // The n-ary function of the id in the n-ary lists of the tags 0 to 69 (the first tag's when several list it);
   // null when none does. The registry is built at the first lookup.
   static const NaryFunctionLogic* findNaryFunction(uint32_t functionId);
   // The n-ary function of the id in the first parameter type's own list (byte strings and strings share
   // ids), else the registry's.
   static const NaryFunctionLogic* findNaryFunction(uint32_t functionId, Type firstParameter);

   std::span<const CastEntry> getCasts() const { return casts; }
   std::span<const TypeTag> getPromotions() const { return promotions; }
   std::span<const ComparisonEntry> getComparisons() const { return comparisons; }
   std::span<const UnaryEntry> getUnaryFunctions() const { return unaryFunctions; }
   std::span<const BinaryEntry> getBinaryFunctions() const { return binaryFunctions; }
   std::span<const NaryEntry> getNaryFunctions() const { return naryFunctions; }

   // The side a constant is compared from: 0 "=" and its kin, 1 "<" and "<=", 2 ">" and ">=".
   enum class ComparisonDirection : uint8_t { Equality = 0, Less = 1, Greater = 2 };
   // What comparing a value of the target type with the constant comes down to.
   enum class AdjustOutcome : uint8_t { Unchanged = 0, AlwaysHolds = 1, NeverHolds = 2, Null = 3, Exact = 4, RoundedDown = 5, RoundedUp = 6 };
   // A constant as the compiler holds it: its data bytes, null flag and type.
   struct Constant {
      data128_t data;
      bool null = false;
      Type type;
   };
   // Converts the constant to the target type where the comparison allows: NULL is retyped (Null,
   // NeverHolds asPredicate, Exact for a NULL-safe equality with a nullable target); a constant of
   // the target type apart from nullability is retyped (Exact). Integer targets take integer,
   // numeric and finite double constants: out of range the comparison always or never holds, a
   // fraction is rounded down (Equality, Less) or up (Greater); a double that several bigints convert
   // to (from 2^53 to 2^63 in magnitude) is Unchanged beside a bigint. Date targets take timestamp constants:
   // midnight is its day (Exact), another instant rounds to the day before or after as a fraction
   // does. Anything else is Unchanged.
   static AdjustOutcome adjustConstantForComparison(ComparisonDirection direction, Constant& constant, Type target, bool nullSafe, bool asPredicate);

   OutputFunction outputs[3] = {nullptr, nullptr, nullptr};
   // PostgreSQL binary, then the engine's own binary form.
   InputFunction inputs[2] = {nullptr, nullptr};

   private:
   std::span<const CastEntry> casts;
   std::span<const TypeTag> promotions;
   std::span<const ComparisonEntry> comparisons;
   std::span<const UnaryEntry> unaryFunctions;
   std::span<const BinaryEntry> binaryFunctions;
   std::span<const NaryEntry> naryFunctions;
};

}
