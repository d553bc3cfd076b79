// The analyser's errors positioned at a range of the statement text, and the messages for a
// catalog object that is missing or of another kind than the statement asked for.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void SemanticAnalysis::Impl::throwAtSourceRange(Sqlstate state, LocalizedString&& message, const char* begin, const char* end) {
   if (!statement || !begin || !end || begin < statement->begin || end > statement->end) throw RuntimeException(state, std::move(message));
   throw RuntimeException(state, std::move(message), {statement->begin, statement->end, begin, end});
}

void SemanticAnalysis::Impl::throwObjectNotFound(const QualifiedName& name, SchemaEntryKind expected) {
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
   throwAtSourceRange(state, LocalizedString(semanticAnalysisModule, message, name.toString()), name.begin, name.end);
}

void SemanticAnalysis::Impl::throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected) {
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
   throwAtSourceRange(makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, message, name.toString()), name.begin, name.end);
}

}
