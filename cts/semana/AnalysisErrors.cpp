// The analyser's errors positioned at a range of the statement text, and the messages for a
// catalog object that is missing or of another kind than the statement asked for.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

void SemanticAnalysis::Impl::throwAtSourceRange(Sqlstate state, LocalizedString&& message, const char* begin, const char* end) {
   if (!statement || !begin || !end || begin < statement->begin || end > statement->end) throw RuntimeException(state, std::move(message));
   throw RuntimeException(state, std::move(message), {statement->begin, statement->end, begin, end});
}

void SemanticAnalysis::Impl::throwObjectNotFound(const QualifiedName& name, SchemaEntryKind expected) {
   norda::throwObjectNotFound(name, expected, statement ? sqlparser::SourceSpan{statement->begin, statement->end} : sqlparser::SourceSpan{});
}

void SemanticAnalysis::Impl::throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected) {
   norda::throwWrongObjectKind(name, expected, statement ? sqlparser::SourceSpan{statement->begin, statement->end} : sqlparser::SourceSpan{});
}

}
