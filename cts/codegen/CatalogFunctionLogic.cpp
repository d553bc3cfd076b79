// The catalog functions over an object identifier. Each call runs only where the identifier is not NULL and
// is NULL for a NULL one; format_type reads a NULL type modifier as none given. The engine keeps no comments on
// objects, so col_description, obj_description and shobj_description are NULL for every input.
#include "cts/codegen/CatalogFunctionLogic.hpp"

#include "cts/codegen/CatalogFunctionsProxy.hpp"
#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/StringOperands.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"

namespace norda::codegen::catalogfunctions {

namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using stringoperands::lifetime;
using stringoperands::raw;

// pg_table_is_visible and pg_function_is_visible.
template <class Proxy>
struct IsVisible final : TypeLogic::UnaryFunctionLogic {
   // Generates the code of catalog functions that take an object identifier, most of them by
   // calling the runtime. The unary and binary logic objects are stateless and are listed at the
   // end of the file under their function numbers, which is how the rest of the code generator
   // reaches them. Where a runtime call is made, it is guarded by the identifier's null flag, and
   // that same flag becomes the flag of the result.
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Bool, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return Proxy::call(raw(codegen, operand.value)).value; });
      return {value, operand.null, type};
   }
};

struct GetUserById final : TypeLogic::UnaryFunctionLogic {
   // The runtime builds the name as a string, so unlike the visibility tests this call also passes
   // the string allocator and a lifetime.
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Varchar, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] {
         return proxy::CatalogFunctions::CgetUserById::call(codegen.emitStringAllocator(), raw(codegen, operand.value), lifetime(codegen)).value;
      });
      return {value, operand.null, type};
   }
};

struct FormatType final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Only the identifier makes the result nullable; a NULL modifier still yields a type name.
      Type type(TypeTag::Varchar, left.type.isNullable());
      // No null flag means that the modifier cannot be NULL, so it counts as given. Otherwise
      // given is the inverse of the flag.
      IRValue given = right.null == IRValue::None ? builder.constInt1(true) : builder.isZero(right.null);
      // The packing below needs an operand even when the modifier has no value, and 0 fills the
      // place.
      IRValue modifier = right.value == IRValue::None ? builder.constInt32(0) : right.value;
      IRValue value = emitWhereNotNull(codegen, left.null, type, [&] {
         // The identifier takes the upper 32 bits and the modifier the lower: 23 and 5 give 23 *
         // 2^32 + 5 = 98784247813. Zero extension matters for a modifier of -1, whose sign bits
         // would otherwise overwrite the identifier.
         IRValue packed = builder.bitOr(builder.shl(builder.zext(left.value, ir::Type::Int64), builder.constInt64(32)),
                                       builder.zext(modifier, ir::Type::Int64));
         return proxy::CatalogFunctions::CformatType::call(codegen.emitStringAllocator(), raw(codegen, packed), raw(codegen, given)).value;
      });
      return {value, left.null, type};
   }
};

struct NoDescription final : TypeLogic::BinaryFunctionLogic {
   // Ignores both operands and makes no runtime call. The value is undefined, which is allowed
   // only because the null flag is constantly set.
   Value emitBinary(CodeGen& codegen, const Value&, const Value&) const override {
      Type type(TypeTag::Varchar, true);
      return {SqlValue::makeUndefined(codegen, type).value, codegen.getIRBuilder().constInt1(true), type};
   }
};

const IsVisible<proxy::CatalogFunctions::CtableIsVisible> tableIsVisible;
const IsVisible<proxy::CatalogFunctions::CfunctionIsVisible> functionIsVisible;
const GetUserById getUserById;
const FormatType formatType;
const NoDescription noDescription;

// The entries point to the constants above, which live as long as the program.
const TypeLogic::UnaryEntry unaryList[] = {{functionnumbers::PgTableIsVisible, &tableIsVisible},
                                           {functionnumbers::PgFunctionIsVisible, &functionIsVisible},
                                           {functionnumbers::PgGetUserById, &getUserById}};
// The type tag tells the second argument apart: an integer for format_type and col_description, a
// string for the other two.
const TypeLogic::BinaryEntry binaryList[] = {{functionnumbers::FormatType, TypeTag::Integer, &formatType},
                                             {functionnumbers::ColDescription, TypeTag::Integer, &noDescription},
                                             {functionnumbers::ObjDescription, TypeTag::Varchar, &noDescription},
                                             {functionnumbers::ShObjDescription, TypeTag::Varchar, &noDescription}};

}

std::span<const TypeLogic::UnaryEntry> unaryFunctions() { return unaryList; }
std::span<const TypeLogic::BinaryEntry> binaryFunctions() { return binaryList; }

}
