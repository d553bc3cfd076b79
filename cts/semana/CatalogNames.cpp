// The lookup errors of object names, the system catalog's type names and the system columns.
#include "cts/semana/CatalogNames.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>

namespace norda {

namespace {

// The name's pointers are compared with the statement text's, so a position is reported only when
// the name points into that same buffer. A name held in other memory still raises the same state
// and message.
[[noreturn]] void throwAtName(const QualifiedName& name, sqlparser::SourceSpan text, Sqlstate state,
   LocalizedString&& message) {
   // An unset pointer or a range reaching past either end of the text drops the position, so the
   // four pointers passed on below describe a range inside the statement.
   if (!text.begin || !name.begin || !name.end || name.begin < text.begin || name.end > text.end)
      throw RuntimeException(state, std::move(message));
   throw RuntimeException(state, std::move(message), {text.begin, text.end, name.begin, name.end});
}

}

void throwObjectNotFound(const QualifiedName& name, SchemaEntryKind expected, sqlparser::SourceSpan statementText) {
   // Kinds without a case below keep this wording and 42704. External streams, indexes, types and
   // sequences replace the wording alone and keep the state.
   const char* message = "{0} does not exist";
   Sqlstate state = makeSqlstate("42704");
   switch (expected) {
      case SchemaEntryKind::Table: message = "table {0} does not exist", state = makeSqlstate("42P01"); break;
      case SchemaEntryKind::ExternalStream: message = "external stream {0} does not exist"; break;
      case SchemaEntryKind::ExternalTable: message = "external table {0} does not exist", state = makeSqlstate("42P01"); break;
      case SchemaEntryKind::View: message = "view {0} does not exist", state = makeSqlstate("42P01"); break;
      case SchemaEntryKind::Index: message = "index {0} does not exist"; break;
      case SchemaEntryKind::Function: message = "function {0} does not exist", state = makeSqlstate("42883"); break;
      case SchemaEntryKind::Type: message = "type {0} does not exist"; break;
      case SchemaEntryKind::Sequence: message = "sequence {0} does not exist"; break;
      default: break;
   }
   throwAtName(name, statementText, state, LocalizedString(semanticAnalysisModule, message, name.toString()));
}

void throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected, sqlparser::SourceSpan statementText) {
   // Kinds without a case, functions among them, keep this general wording. The state does not
   // depend on the kind, unlike in throwObjectNotFound.
   const char* message = "{0} does not have the expected type";
   switch (expected) {
      case SchemaEntryKind::Table: message = "{0} is not a table"; break;
      case SchemaEntryKind::ExternalStream: message = "{0} is not an external stream"; break;
      case SchemaEntryKind::ExternalTable: message = "{0} is not an external table"; break;
      case SchemaEntryKind::View: message = "{0} is not a view"; break;
      case SchemaEntryKind::Index: message = "{0} is not an index"; break;
      case SchemaEntryKind::Type: message = "{0} is not a type"; break;
      case SchemaEntryKind::Sequence: message = "{0} is not a sequence"; break;
      default: break;
   }
   throwAtName(name, statementText, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, message, name.toString()));
}

bool isSystemColumnName(std::string_view name) {
   // The match is exact, so "CTID" or "ctid " is not a system column here. A caller that wants
   // case ignored must fold the name first.
   static constexpr std::array<std::string_view, 6> names{"tableoid", "ctid", "cmin", "cmax", "xmin", "xmax"};
   for (std::string_view systemName : names)
      if (name == systemName) return true;
   return false;
}

// Finds the node that carries the simple type, then maps its variant to a name. Modifiers are not
// read, so NUMERIC(10,2) gives "numeric". Callers must expect an empty result.
std::string catalogTypeNameOf(const sqlparser::Node& typeName) {
   const sqlparser::Node* simple = &typeName;
   // A cast wraps the simple type in an outer type node, while a typed literal names it directly.
   // One level is unwrapped, and only when the child is itself a type node, because under a
   // Generic or Character node the same child holds a name or a keyword.
   if (typeName.is(astql::Type::kind) && typeName.child(astql::Type::type) && typeName.child(astql::Type::type)->is(astql::Type::kind))
      simple = typeName.child(astql::Type::type);
   if (!simple->is(astql::Type::kind)) return {};
   switch (simple->variant()) {
      case astql::Type::BigInt: return "int8";
      case astql::Type::Bool: return "bool";
      // FLOAT and DOUBLE share the eight-byte name; REAL alone gives "float4".
      case astql::Type::Double:
      case astql::Type::Float: return "float8";
      case astql::Type::Real: return "float4";
      case astql::Type::Integer: return "int4";
      case astql::Type::SmallInt: return "int2";
      case astql::Type::Numeric: return "numeric";
      case astql::Type::Interval: return "interval";
      case astql::Type::Time: return "time";
      // The mere presence of the extra child selects the name with a time zone.
      case astql::Type::Timestamp: return simple->child(astql::Type::extra) ? "timestamptz" : "timestamp";
      case astql::Type::Character: {
         const sqlparser::Node* keyword = simple->child(astql::Type::type);
         // Either spelling counts as varying: the VARCHAR keyword, or another character keyword
         // with a varying child. CHARACTER VARYING(10) thus gives "varchar" and CHAR(10) gives
         // "bpchar", as does a node without a keyword.
         bool varying = keyword && keyword->is(astql::CharType::kind) &&
                        (keyword->variant() == astql::CharType::VarChar || keyword->child(astql::CharType::varying));
         return varying ? "varchar" : "bpchar";
      }
      case astql::Type::Generic: {
         // The last part of the written name.
         std::string name = ASTHelper::getLiteralText(simple->child(astql::Type::type));
         ASTHelper::ListIterator iterator;
         // Each further part overwrites the one before, so pg_catalog.int4 starts as "pg_catalog"
         // and ends as "int4". A name without attributes keeps its first part.
         for (ASTHelper::listBegin(iterator, simple->child(astql::Type::attributes)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* step = ASTHelper::listValue(iterator);
            // A list entry is either an indirection node around the part or the part itself, so
            // both shapes are accepted.
            const sqlparser::Node* part = step && step->is(astql::Indirection::kind) ? step->child(astql::Indirection::value) : step;
            name = ASTHelper::getLiteralText(part);
         }
         return name;
      }
      default: return {};
   }
}

}
