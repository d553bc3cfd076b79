// Target namespaces of CREATE statements and the lookup errors of object names.
#include "cts/semana/CatalogNames.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>

namespace norda {

namespace {

[[noreturn]] void throwAtName(const QualifiedName& name, sqlparser::SourceSpan text, Sqlstate state,
   LocalizedString&& message) {
   if (!text.begin || !name.begin || name.begin < text.begin || name.end > text.end)
      throw RuntimeException(state, std::move(message));
   throw RuntimeException(state, std::move(message), {text.begin, text.end, name.begin, name.end});
}

}

QualifiedNamespaceId resolveCreateTargetSchema(const SchemaSearchPath& searchPath, const QualifiedName& name,
   bool temporary, sqlparser::SourceSpan statementText) {
   QualifiedNamespaceId target = noQualifiedNamespace;
   if (!name.database.empty() || !name.schema.empty()) {
      target = searchPath.resolveNamespace(name.database, name.schema);
      if (!target.catalog || target.id == noSchemaObjectId)
         RuntimeException::throwSchemaDoesNotExistException(QualifiedName(name.database, name.schema, {}, nullptr, nullptr).toString());
      if (!temporary) return target;
   } else if (!temporary) {
      target = searchPath.getCreationNamespace();
      if (!target.catalog || target.id == noSchemaObjectId)
         throw RuntimeException(makeSqlstate("3F000"),
            LocalizedString(semanticAnalysisModule, "create statement could not resolve the schema"));
      return target;
   } else {
      return searchPath.getTemporaryNamespace();
   }
   if (!static_cast<const Schema*>(target.catalog)->isTransient())
      throwAtName(name, statementText, makeSqlstate("42P16"),
         LocalizedString(semanticAnalysisModule, "cannot create temporary object in non-temporary schema"));
   return target;
}

void throwNoSuchObject(const QualifiedName& name, SchemaEntryKind expected, sqlparser::SourceSpan statementText) {
   std::string text = name.toString();
   switch (expected) {
      case SchemaEntryKind::Table:
         throwAtName(name, statementText, makeSqlstate("42P01"), LocalizedString(semanticAnalysisModule, "table {0} does not exist", text));
      case SchemaEntryKind::ExternalStream:
         throwAtName(name, statementText, makeSqlstate("42704"),
            LocalizedString(semanticAnalysisModule, "external stream {0} does not exist", text));
      case SchemaEntryKind::ExternalTable:
         throwAtName(name, statementText, makeSqlstate("42P01"),
            LocalizedString(semanticAnalysisModule, "external table {0} does not exist", text));
      case SchemaEntryKind::View:
         throwAtName(name, statementText, makeSqlstate("42P01"), LocalizedString(semanticAnalysisModule, "view {0} does not exist", text));
      case SchemaEntryKind::Index:
         throwAtName(name, statementText, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "index {0} does not exist", text));
      case SchemaEntryKind::Function:
         throwAtName(name, statementText, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", text));
      case SchemaEntryKind::Type:
         throwAtName(name, statementText, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "type {0} does not exist", text));
      case SchemaEntryKind::Sequence:
         throwAtName(name, statementText, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "sequence {0} does not exist", text));
      default: throwAtName(name, statementText, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "{0} does not exist", text));
   }
}

void throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected, sqlparser::SourceSpan statementText) {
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
   static constexpr std::array<std::string_view, 6> names{"tableoid", "ctid", "cmin", "cmax", "xmin", "xmax"};
   for (std::string_view systemName : names)
      if (name == systemName) return true;
   return false;
}

}
