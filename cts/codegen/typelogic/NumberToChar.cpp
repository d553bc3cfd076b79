// to_char of numbers as calls of the run time's formatter, which runs only where neither operand is NULL: smallints
// as integers, numerics with their scale, doubles as they are.
#include "cts/codegen/typelogic/NumberToChar.hpp"

#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/numeric/NumberFormatting.hpp"

namespace norda::codegen::numbertochar {

namespace {

using ir::IRValue;
using stringoperands::raw;
using stringoperands::textOf;
using Value = TypeLogic::Value;

struct Formatting {
   using T = norda::NumberFormatting;
   // They raise for pattern elements they do not support and allocate: no flags.
   NORDA_RUNTIME_FUNCTION_PROXY(CintegerToChar, &T::integerToChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinteger32ToChar, &T::integer32ToChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnumericToChar, &T::numericToChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdoubleToChar, &T::doubleToChar, 0);
};

// The tag picks the run-time function while this program is compiled, so each instance emits only
// its own call. The last branch takes any tag not named before it and treats the value as an
// integer; a new number type that is not one needs its own branch.
template <TypeTag tag>
struct ToChar final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      // The result is nullable exactly when a null flag exists; with neither operand carrying one,
      // null stays None and the type says not null.
      Type type(TypeTag::Varchar, null != IRValue::None);
      // The pattern's text, the widening and the call are all emitted inside the lambda, so they
      // run only on the path where both operands are present.
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         values::RawValue pattern = textOf(codegen, right), temporary = raw(codegen, builder.constInt1(false));
         if constexpr (tag == TypeTag::Double) {
            return Formatting::CdoubleToChar::call(codegen.emitStringAllocator(), pattern, raw(codegen, left.value), temporary).value;
         } else if constexpr (tag == TypeTag::Numeric) {
            IRValue scaled = builder.constructD128(left.value, builder.constInt64(0));
            // The value holds only the scaled integer, so the scale must come from the type: 12.34
            // as numeric(10,2) arrives as 1234 with scale 2.
            IRValue scale = builder.constInt32(static_cast<int32_t>(left.type.getSecondModifier()));
            return Formatting::CnumericToChar::call(codegen.emitStringAllocator(), raw(codegen, scaled), raw(codegen, scale), pattern, temporary).value;
         } else if constexpr (tag == TypeTag::BigInt) {
            return Formatting::CintegerToChar::call(codegen.emitStringAllocator(), raw(codegen, left.value), pattern, temporary).value;
         } else {
            // Smallint and integer share this branch. The extension must keep the sign: a 32-bit
            // -5 extended with zeros would be formatted as 4294967291. A value already held in 64
            // bits passes unchanged.
            IRValue wide = builder.kindOf(left.value) == ir::Type::Int64 ? left.value : builder.sext(left.value, ir::Type::Int64);
            return Formatting::Cinteger32ToChar::call(codegen.emitStringAllocator(), raw(codegen, wide), pattern, temporary).value;
         }
      });
      return {value, null, type};
   }
};

template <TypeTag tag>
const ToChar<tag> toChar;

// The four pattern types share one object, because textOf reads the pattern by its own type.
template <TypeTag tag>
constexpr TypeLogic::BinaryEntry entriesOf[] = {{functionnumbers::ToChar, TypeTag::Char, &toChar<tag>},
                                                {functionnumbers::ToChar, TypeTag::Varchar, &toChar<tag>},
                                                {functionnumbers::ToChar, TypeTag::Clob, &toChar<tag>},
                                                {functionnumbers::ToChar, TypeTag::Char1, &toChar<tag>}};

}

// The spans point at arrays of static storage, so they stay valid after the return.
std::span<const TypeLogic::BinaryEntry> entries(TypeTag number) {
   switch (number) {
      case TypeTag::SmallInt: return entriesOf<TypeTag::SmallInt>;
      case TypeTag::Integer: return entriesOf<TypeTag::Integer>;
      case TypeTag::BigInt: return entriesOf<TypeTag::BigInt>;
      case TypeTag::Numeric: return entriesOf<TypeTag::Numeric>;
      case TypeTag::Double: return entriesOf<TypeTag::Double>;
      default: return {};
   }
}

}
