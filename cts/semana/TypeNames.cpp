// Type names: the type-name forms of the grammar turned into types, with their modifiers checked.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// Turns a Type node of the parse tree into a Type value. analyzeTypeName drives the rest: it
// strips the SETOF, array and constant forms, maps most keyword types directly, sends NUMERIC and
// the character types through makeTypeWithModifiers and other names through lookupNamedType. The
// latter tries the built-in names, which again end in makeTypeWithModifiers, before the
// user-defined types of the catalog. The helpers return types that are not null, and
// analyzeTypeName makes its result nullable as its last step.
constexpr int64_t minPrecision = 1;
// Also the precision of NUMERIC written without modifiers, so a change here changes what the bare
// type means.
constexpr int64_t maxPrecision = 18;
constexpr int64_t minScale = 0;
// Longer character lengths are unbounded.
constexpr int64_t maxCharacterLength = 16000;

// The error carries no source position, as makeTypeWithModifiers gets plain values and no node to
// point at.
[[noreturn]] void throwTypeError(LocalizedString&& message) { throw RuntimeException(makeSqlstate("42601"), std::move(message)); }

// Keeps the written order and count, which makeTypeWithModifiers depends on: NUMERIC(10,2) gives
// {10, 2}, precision first.
std::vector<int64_t> collectTypeModifiers(const sqlparser::Node* list) {
   std::vector<int64_t> modifiers;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator))
      modifiers.push_back(ASTHelper::getIntegerConstant(ASTHelper::listValue(iterator)));
   return modifiers;
}

}

// The checks work on the 64-bit values before the casts narrow them, so an oversized modifier is
// refused or made unbounded instead of wrapping around. defaultLength counts only for character
// types written without a length.
Type SemanticAnalysis::Impl::makeTypeWithModifiers(TypeTag tag, const std::vector<int64_t>& modifiers, uint32_t defaultLength) {
   switch (tag) {
      case TypeTag::Numeric: {
         if (modifiers.size() > 2) throwTypeError(LocalizedString(semanticAnalysisModule, "NUMERIC may have at most two length modifiers"));
         // NUMERIC alone becomes (18,0) and NUMERIC(10) becomes (10,0).
         int64_t precision = modifiers.empty() ? maxPrecision : modifiers[0];
         int64_t scale = modifiers.size() == 2 ? modifiers[1] : 0;
         if (precision < minPrecision || precision > maxPrecision || scale < minScale)
            throwTypeError(LocalizedString(semanticAnalysisModule,
               "invalid NUMERIC modifiers '{0},{1}'. Precision must be between {2} and {3}. Scale must be >={4}.",
               std::to_string(precision), std::to_string(scale), std::to_string(minPrecision), std::to_string(maxPrecision),
               std::to_string(minScale)));
         // NUMERIC(3,3) passes and NUMERIC(2,3) fails. With the range check above this keeps the
         // scale between 0 and 18, so the casts below lose nothing.
         if (scale > precision)
            throwTypeError(LocalizedString(semanticAnalysisModule,
               "invalid NUMERIC modifiers '{0},{1}'. Precision must be greater than or equal to scale.", std::to_string(precision),
               std::to_string(scale)));
         return Type(TypeTag::Numeric, false, static_cast<uint32_t>(precision), static_cast<uint16_t>(scale));
      }
      case TypeTag::Char:
      case TypeTag::Varchar: {
         if (modifiers.size() > 1) throwTypeError(LocalizedString(semanticAnalysisModule, "invalid type modifier"));
         int64_t length = defaultLength;
         if (modifiers.size() == 1) {
            length = modifiers[0];
            if (length <= 0) throwTypeError(LocalizedString(semanticAnalysisModule, "length for type char must be at least 1"));
         } else if (length == 0 && tag == TypeTag::Char) {
            // CHAR without any length means one character, while VARCHAR without one stays at 0,
            // which is unbounded. A nonzero defaultLength is kept.
            length = 1;
         }
         // VARCHAR(16000) keeps its length and VARCHAR(16001) becomes 0. This has to follow the
         // step above: a default length of 20000 for CHAR, set to 0 first, would be taken for a
         // missing length and become 1.
         if (length > maxCharacterLength) length = 0;
         // A single character has a tag of its own, so code that looks for fixed-length characters
         // must expect Char1 besides Char. VARCHAR(1) stays a Varchar.
         if (tag == TypeTag::Char && length == 1) return Type(TypeTag::Char1, false);
         return Type(tag, false, static_cast<uint32_t>(length));
      }
      default:
         if (!modifiers.empty()) throwTypeError(LocalizedString(semanticAnalysisModule, "invalid type modifier"));
         return Type(tag, false);
   }
}

Type SemanticAnalysis::Impl::lookupNamedType(const QualifiedName& name, const std::vector<int64_t>& modifiers, const sqlparser::Node& node) {
   const auto& builtins = getBuiltinTypeNames();
   // A hit counts only if the name is unqualified or in pg_catalog. The same word behind another
   // schema or a database goes to the catalog lookup.
   auto found = builtins.find(name.name);
   // The built-in types live in the system schema, which every search path reads first.
   if (name.database.empty() && (name.schema.empty() || name.schema == "pg_catalog") && found != builtins.end()) {
      // bpchar without a length pads to no length at all, where character alone means character(1).
      if (name.name == "bpchar" && modifiers.empty()) return Type(TypeTag::Char, false, 0);
      return makeTypeWithModifiers(found->second, modifiers, 0);
   }
   // Declared to return a Type, though it throws, so that the exits below can be written as return
   // statements.
   auto notFound = [&]() -> Type {
      throwAtNode(node, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "type {0} does not exist", name.toString()));
   };
   // Without a session no catalog holds user-defined types.
   if (name.schema == "pg_catalog" || (!searchPath && (!transaction || !transaction->tryGetSession()))) return notFound();
   SchemaLookupResult user = lookupSchemaObject(name, NameClass::Type);
   if (!user.found() || user.entry.kind != SchemaEntryKind::Type) return notFound();
   const auto id = static_cast<SchemaObjectId>(user.entry.id);
   auto type = static_cast<const Schema*>(user.ns.catalog)->getLocked<UDT>(static_cast<Transaction&>(*transaction), id);
   // Checked after the lookup, so an unknown name written with modifiers is reported as unknown
   // and not for its modifiers.
   if (!modifiers.empty()) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid type modifier"));
   if (type->kind != UDTType::Enum && type->kind != UDTType::Struct)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "user-defined types not implemented yet"));
   // The type word keeps 30 bits of the id: a larger id would name another type.
   if (id > Type::userTypeNumberMask)
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(semanticAnalysisModule, "too many user-defined types to name type {0}", name.toString()));
   // Not null like the results of makeTypeWithModifiers; nullability is left to analyzeTypeName.
   return UserTypeDirectory::typeOf(*static_cast<const Schema*>(user.ns.catalog), id, type->kind).withNullable(false);
}

// A null setOf means that SETOF is an error in this place; otherwise it reports whether SETOF was
// written. defaultLength takes effect only for the constant form of a character keyword type.
Type SemanticAnalysis::Impl::analyzeTypeName(const sqlparser::Node& node, uint32_t defaultLength, bool* setOf) {
   if (setOf) *setOf = false;
   if (!node.is(astql::Type::kind)) ASTHelper::throwInvalidAST();
   // Stays at the node itself when it is none of the wrapping forms below, whose actual type is in
   // their type child.
   const sqlparser::Node* simple = &node;
   bool array = false;
   uint32_t length = 0;
   switch (node.variant()) {
      case astql::Type::SetOf:
      case astql::Type::SetOfArray:
         if (!setOf) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "SETOF not allowed here"));
         *setOf = true;
         // SETOF shares the array test and the unwrapping below, so a set of arrays yields both
         // setOf and an array type.
         [[fallthrough]];
      case astql::Type::Normal:
      case astql::Type::Array:
         // An array is marked either by the variant or by a bounds child. Only the presence of
         // bounds counts, as their number and sizes are not read.
         array = node.variant() == astql::Type::Array || node.variant() == astql::Type::SetOfArray ||
            node.child(astql::Type::bounds) != nullptr;
         simple = node.child(astql::Type::type);
         break;
      case astql::Type::Constant:
         // Read only by the Character case below; a Generic name ignores it.
         length = defaultLength;
         simple = node.child(astql::Type::type);
         break;
      default: break;
   }
   // Wrapping forms are removed one level deep: another one inside gets to the default of the
   // switch below and is refused as an invalid tree.
   if (!simple || !simple->is(astql::Type::kind)) ASTHelper::throwInvalidAST();
   Type type;
   switch (simple->variant()) {
      case astql::Type::BigInt: type = Type(TypeTag::BigInt, false); break;
      case astql::Type::Bool: type = Type(TypeTag::Bool, false); break;
      case astql::Type::Double:
      case astql::Type::Float:
      // All three keywords give the double type, so REAL gets no narrower type of its own.
      case astql::Type::Real: type = Type(TypeTag::Double, false); break;
      case astql::Type::Integer: type = Type(TypeTag::Integer, false); break;
      case astql::Type::SmallInt: type = Type(TypeTag::SmallInt, false); break;
      case astql::Type::Bit: ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "BIT data type not implemented yet"));
      case astql::Type::Interval:
         if (simple->child(astql::Type::extra))
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "interval option not implemented yet"));
         type = Type(TypeTag::Interval, false);
         break;
      case astql::Type::Time:
         if (simple->child(astql::Type::extra))
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "WITH TIME ZONE not implemented yet"));
         type = Type(TypeTag::Time, false);
         break;
      case astql::Type::Timestamp:
         // The extra child depends on the type: here it selects the variant with time zone,
         // whereas for intervals, TIME and character types it is an option that is refused.
         type = Type(simple->child(astql::Type::extra) ? TypeTag::TimestampTZ : TypeTag::Timestamp, false);
         break;
      case astql::Type::Numeric: type = makeTypeWithModifiers(TypeTag::Numeric, collectTypeModifiers(simple->child(astql::Type::modifier)), 0); break;
      case astql::Type::Character: {
         if (simple->child(astql::Type::extra))
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "CHARACTER SET not implemented yet"));
         const sqlparser::Node* keyword = simple->child(astql::Type::type);
         if (!keyword || !keyword->is(astql::CharType::kind)) ASTHelper::throwInvalidAST();
         // VARCHAR and CHARACTER VARYING come as different nodes but mean the same type.
         bool varying = keyword->variant() == astql::CharType::VarChar || keyword->child(astql::CharType::varying);
         std::vector<int64_t> modifiers;
         // A single constant, not a list as for NUMERIC. If none is written the vector stays
         // empty, which lets the default length apply.
         if (const sqlparser::Node* written = simple->child(astql::Type::modifier))
            modifiers.push_back(static_cast<int64_t>(ASTHelper::getUnsignedIntegerConstant(written)));
         type = makeTypeWithModifiers(varying ? TypeTag::Varchar : TypeTag::Char, modifiers, length);
         break;
      }
      case astql::Type::Generic: {
         const sqlparser::Node* first = simple->child(astql::Type::type);
         std::vector<std::string> parts{ASTHelper::getLiteralText(first)};
         const char* end = first->end;
         ASTHelper::ListIterator iterator;
         // The first part and its attributes together form the name, so schema.type gives two
         // parts. end follows the last part, making the qualified name span the whole written
         // text.
         for (ASTHelper::listBegin(iterator, simple->child(astql::Type::attributes)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* step = ASTHelper::listValue(iterator);
            const sqlparser::Node* part = step && step->is(astql::Indirection::kind) ? step->child(astql::Indirection::value) : step;
            parts.push_back(ASTHelper::getLiteralText(part));
            end = part->end;
         }
         QualifiedName name = ASTHelper::makeQualifiedName(std::move(parts), first->begin, end, ASTHelper::NameKind::Qualified);
         type = lookupNamedType(name, collectTypeModifiers(simple->child(astql::Type::modifier)), *simple);
         break;
      }
      default: ASTHelper::throwInvalidAST();
   }
   // The array's tag code is the element's with the lowest bit set. Both modifiers are carried
   // over, so NUMERIC(10,2)[] still knows its precision and scale.
   if (array) type = Type(static_cast<TypeTag>(type.getTagCode() | 1), false, type.getFirstModifier(), type.getSecondModifier());
   return type.withNullable(true);
}

}
