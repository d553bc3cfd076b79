// The catalog functions over an object identifier. Each call runs only where the identifier is not NULL and
// is NULL for a NULL one; pg_get_indexdef names an index's key column; format_type reads a NULL type modifier as
// none given. col_description reads the comment on a column; the engine keeps no comments on other objects, so
// obj_description and shobj_description are NULL for every input. A privilege inquiry is NULL where an argument is, and where its identifier names
// nothing the statement reads.
#include "cts/codegen/typelogic/CatalogFunctionLogic.hpp"

#include "cts/codegen/proxy/CatalogFunctionsProxy.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/FrameBlock.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <cstddef>

namespace norda::codegen::catalogfunctions {

namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using stringoperands::lifetime;
using stringoperands::raw;
using stringoperands::textOf;

// pg_table_is_visible and pg_function_is_visible.
template <class Proxy>
struct IsVisible final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      // The result can be NULL exactly when the operand can; the run-time call adds no NULL of its
      // own.
      Type type(TypeTag::Bool, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] { return Proxy::call(raw(codegen, operand.value)).value; });
      return {value, operand.null, type};
   }
};

// pg_type_is_visible, a call of one argument among the n-ary functions.
template <class Proxy>
struct IsVisibleOfOne final : TypeLogic::NaryFunctionLogic {
   // Reads the first argument without checking the count, so the call must bring at least one. The
   // temporary IsVisible has no state and is needed only while the code is generated.
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override { return IsVisible<Proxy>().emitUnary(codegen, arguments[0]); }
};

// A body for NaryString: it reads the bare value and leaves the null indicator to the wrapper.
// Unlike the two bodies below, it passes no string allocator.
ir::IRValue tablespaceLocation(CodeGen& codegen, std::span<const Value> arguments) {
   return proxy::CatalogFunctions::CtablespaceLocation::call(raw(codegen, arguments[0].value)).value;
}

// Takes the index first and the key column second, both as raw values; the name is built with the
// string allocator.
ir::IRValue indexColumn(CodeGen& codegen, std::span<const Value> arguments) {
   return proxy::CatalogFunctions::CgetIndexColumn::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value),
      raw(codegen, arguments[1].value))
      .value;
}

ir::IRValue columnDescription(CodeGen& codegen, std::span<const Value> arguments) {
   return proxy::CatalogFunctions::CgetColumnDescription::call(codegen.emitStringAllocator(), raw(codegen, arguments[0].value),
      raw(codegen, arguments[1].value))
      .value;
}

// col_description, a binary function whose call the n-ary string body makes.
struct ColumnDescription final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      // Lines the two operands up in the order columnDescription indexes them, object before
      // column. The array only has to live until emitNary returns.
      const Value arguments[] = {left, right};
      return stringoperands::NaryString(columnDescription, TypeTag::Varchar, true).emitNary(codegen, arguments);
   }
};

struct GetUserById final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      // Only a NULL operand makes the result NULL. The call returns just a string, so it cannot
      // report an unknown user as NULL.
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
      // The nullability comes from the type identifier alone, since a NULL modifier still gives a
      // name.
      Type type(TypeTag::Varchar, left.type.isNullable());
      // One where a modifier is present: always without a null indicator, otherwise where the
      // indicator is zero.
      IRValue given = right.null == IRValue::None ? builder.constInt1(true) : builder.isZero(right.null);
      // A NULL modifier may come without any value at all; the zero gives the packing below an
      // operand, and given tells the run time that it does not count.
      IRValue modifier = right.value == IRValue::None ? builder.constInt32(0) : right.value;
      IRValue value = emitWhereNotNull(codegen, left.null, type, [&] {
         // The identifier fills the upper 32 bits and the modifier the lower 32: identifier 2 with
         // modifier 5 becomes 2 * 2^32 + 5 = 8589934597. The modifier must be zero-extended, as a
         // sign-extended -1 would set all the upper bits and wipe out the identifier.
         IRValue packed = builder.bitOr(builder.shl(builder.zext(left.value, ir::Type::Int64), builder.constInt64(32)),
                                       builder.zext(modifier, ir::Type::Int64));
         // The flag travels separately because each 32-bit pattern in packed can be a modifier,
         // which leaves none to mean NULL.
         return proxy::CatalogFunctions::CformatType::call(codegen.emitStringAllocator(), raw(codegen, packed), raw(codegen, given)).value;
      });
      return {value, left.null, type};
   }
};

struct NoDescription final : TypeLogic::BinaryFunctionLogic {
   // Neither operand is looked at. The value is undefined and must not be read; the constant null
   // indicator and the nullable type say so even when both operands are never NULL.
   Value emitBinary(CodeGen& codegen, const Value&, const Value&) const override {
      Type type(TypeTag::Varchar, true);
      return {SqlValue::makeUndefined(codegen, type).value, codegen.getIRBuilder().constInt1(true), type};
   }
};

// ([role,] object, privileges): the arguments go to the run time in one block in the frame, the role and the
// object each as text or as identifier.
struct HasPrivilege final : TypeLogic::NaryFunctionLogic {
   // The kind is fixed for each object and enters the generated code as a constant, so the four
   // inquiries share one body.
   explicit constexpr HasPrivilege(PrivilegeObjectKind kind) : kind(kind) {}

   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Joins the indicators of all arguments, so a NULL role, object or privilege list skips the
      // run-time call.
      IRValue null = IRValue::None;
      for (const Value& argument : arguments) null = values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, argument.null)).value;
      // Nullable even when no argument is, because the run time may not know the identifier.
      Type type(TypeTag::Bool, true);
      // The answer is an integer, not a boolean, as it has three outcomes: 0, 1 and 2.
      IRValue answer = emitWhereNotNull(codegen, null, Type(TypeTag::Integer, false), [&] {
         // The offsets and the size come from PrivilegeArguments, so the stores follow the layout
         // of that struct; a field added there needs a store here too.
         FrameBlock block(codegen, sizeof(PrivilegeArguments), "privilegearguments");
         const IRValue noText = builder.constructD128(builder.constInt64(0), builder.constInt64(0));
         // Computed while the code is generated, from the argument count and the static types, and
         // stored below as a constant.
         uint32_t flags = 0;
         // The text or the identifier of an argument, the other one empty; true for text.
         auto store = [&](const Value* argument, size_t textOffset, size_t oidOffset) {
            // Every type but Oid counts as text. An absent argument is not text either, so it gets
            // the empty text and identifier 0.
            const bool text = argument && argument->type.getTag() != TypeTag::Oid;
            // Both fields of the pair are written each time, so the one not in use never holds
            // what was in the frame before.
            block.store(textOffset, ir::Type::Data128, text ? textOf(codegen, *argument).value : noText);
            block.store(oidOffset, ir::Type::Int32, argument && !text ? argument->value : builder.constInt32(0));
            return text;
         };
         const bool withRole = arguments.size() == 3;
         // An omitted role and a role given as identifier 0 store the same fields; only this flag
         // tells them apart.
         if (withRole) flags |= privilegeRoleGiven;
         if (store(withRole ? &arguments[0] : nullptr, offsetof(PrivilegeArguments, role), offsetof(PrivilegeArguments, roleOid)))
            flags |= privilegeRoleByName;
         // Counted from the end, the object is at index 1 of three arguments and index 0 of two,
         // so the call must bring at least two.
         if (store(&arguments[arguments.size() - 2], offsetof(PrivilegeArguments, object), offsetof(PrivilegeArguments, objectOid)))
            flags |= privilegeObjectByName;
         block.store(offsetof(PrivilegeArguments, privileges), ir::Type::Data128, textOf(codegen, arguments.back()).value);
         block.store(offsetof(PrivilegeArguments, kind), ir::Type::Int32, builder.constInt32(static_cast<int32_t>(kind)));
         // Must come after both calls of store, whose results complete the flags.
         block.store(offsetof(PrivilegeArguments, flags), ir::Type::Int32, builder.constInt32(static_cast<int32_t>(flags)));
         return proxy::CatalogFunctions::ChasPrivilege::call(raw(codegen, block.address())).value;
      });
      // The run time answers 2 for an identifier that names nothing it may read.
      IRValue unknown = builder.eq(answer, builder.constInt32(2));
      // Answer 1 is true and 0 is false; 2 compares unequal to 1 but also sets the null indicator,
      // so it is NULL. Where an argument was NULL the answer is a placeholder, and the first
      // indicator keeps the result NULL whatever it compares to.
      return {builder.eq(answer, builder.constInt32(1)), values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, unknown)).value, type};
   }

   PrivilegeObjectKind kind;
};

// The lists below store the addresses of these objects, so they must live as long as the lists do.
const IsVisible<proxy::CatalogFunctions::CtableIsVisible> tableIsVisible;
const IsVisible<proxy::CatalogFunctions::CfunctionIsVisible> functionIsVisible;
const IsVisibleOfOne<proxy::CatalogFunctions::CtypeIsVisible> typeIsVisible;
const stringoperands::NaryString tablespaceLocationFunction{tablespaceLocation, TypeTag::Varchar};
const stringoperands::NaryString indexColumnFunction{indexColumn, TypeTag::Varchar, true};
const GetUserById getUserById;
const FormatType formatType;
const ColumnDescription columnDescriptionFunction;
const NoDescription noDescription;
const HasPrivilege databasePrivilege(PrivilegeObjectKind::Database), functionPrivilege(PrivilegeObjectKind::Function),
   schemaPrivilege(PrivilegeObjectKind::Schema), tablePrivilege(PrivilegeObjectKind::Table);

const TypeLogic::UnaryEntry unaryList[] = {{functionnumbers::PgTableIsVisible, &tableIsVisible},
                                           {functionnumbers::PgFunctionIsVisible, &functionIsVisible},
                                           {functionnumbers::PgGetUserById, &getUserById}};
// A binary entry is found by the type of its second argument as well as the function number: an
// integer modifier or column, or a catalog name as text.
const TypeLogic::BinaryEntry binaryList[] = {{functionnumbers::FormatType, TypeTag::Integer, &formatType},
                                             {functionnumbers::ColDescription, TypeTag::Integer, &columnDescriptionFunction},
                                             {functionnumbers::ObjDescription, TypeTag::Varchar, &noDescription},
                                             {functionnumbers::ShObjDescription, TypeTag::Varchar, &noDescription}};
// These entries carry no argument type, which is why HasPrivilege tells text from identifiers
// itself.
const TypeLogic::NaryEntry naryList[] = {{functionnumbers::HasDatabasePrivilege, &databasePrivilege},
                                         {functionnumbers::HasFunctionPrivilege, &functionPrivilege},
                                         {functionnumbers::HasSchemaPrivilege, &schemaPrivilege},
                                         {functionnumbers::HasTablePrivilege, &tablePrivilege},
                                         {functionnumbers::PgTypeIsVisible, &typeIsVisible},
                                         {functionnumbers::PgTablespaceLocation, &tablespaceLocationFunction},
                                         {functionnumbers::PgGetIndexColumn, &indexColumnFunction}};

}

// Views of the static lists, not copies, so they stay valid for the whole run of the program.
std::span<const TypeLogic::UnaryEntry> unaryFunctions() { return unaryList; }
std::span<const TypeLogic::BinaryEntry> binaryFunctions() { return binaryList; }
std::span<const TypeLogic::NaryEntry> naryFunctions() { return naryList; }

}
