// COMMENT ON COLUMN relation.column IS text | NULL: the relation along the search path, the column by name,
// and the owner's right to describe it, compiled into the record that sets the description.
#include "cts/compiler/CommentStatement.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The position of the named column among the entry's columns; 42601 when it has none of the name.
template <typename T>
uint32_t columnPosition(Transaction& transaction, Schema& catalog, SchemaObjectId id, const std::string& column) {
   // columns refers into the entry, so entry has to live until the position is computed.
   auto entry = catalog.getLocked<T>(transaction, id);
   const std::vector<Column>& columns = entry->attributes;
   // Names compare byte for byte, so case counts here; the first match wins.
   auto found = std::find_if(columns.begin(), columns.end(), [&](const Column& each) { return each.name == column; });
   if (found == columns.end()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "column '{0}' does not exist", column));
   // Positions count from zero: the third column gives 2. CommentStatement::apply indexes the
   // column list with the same number.
   return static_cast<uint32_t>(found - columns.begin());
}

}

// Splits the dotted name into relation and column, resolves both, checks ownership and only then
// builds the statement. Each failure leaves through an exception, so a returned statement names an
// existing column by position.
std::unique_ptr<Statement> Compiler::compileComment(const Node& comment) {
   Transaction& database = getTransaction();
   std::vector<std::string> parts;
   const char* begin = nullptr;
   const char* end = nullptr;
   const Node* last = nullptr;
   ASTHelper::ListIterator iterator;
   // The loop handles each part one step late, so begin and end span the relation without the
   // column. For s.t.c, the second step sets begin and end from s, the third moves end to that of
   // t, and last stops at c. A lone c leaves both null.
   for (ASTHelper::listBegin(iterator, comment.child(astql::Comment::name)); iterator.entry; ASTHelper::listNext(iterator)) {
      if (last) {
         if (!begin) begin = last->begin;
         end = last->end;
      }
      last = ASTHelper::listValue(iterator);
      parts.push_back(ASTHelper::getLiteralText(last));
   }
   // back() and pop_back() below need at least one part.
   if (parts.empty()) ASTHelper::throwInvalidAST();
   // A copy, since pop_back destroys the element.
   const std::string column = parts.back();
   parts.pop_back();
   // A single name is a column without a relation to look in, so it is reported as a column that
   // does not exist.
   if (parts.empty()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "column '{0}' does not exist", column));
   const QualifiedName relation = ASTHelper::makeQualifiedName(std::move(parts), begin, end, ASTHelper::NameKind::Qualified);
   const SchemaLookupResult found = lookupSchemaObject(getSearchPath(), relation, NameClass::Relation);
   // A failed lookup and a catalog without a Schema both give null here and end in the same error.
   Schema* catalog = found.found() ? schemaOf(found.ns.catalog) : nullptr;
   if (!catalog) fail(makeSqlstate("42601"), LocalizedString(modulePath, "table {0} does not exist", relation.toString()));
   const auto id = static_cast<SchemaObjectId>(found.entry.id);
   const SchemaEntryKind kind = found.entry.kind;
   uint32_t position = 0;
   // The kind selects the entry type the template locks; id alone does not tell which one it is.
   switch (kind) {
      case SchemaEntryKind::Table: position = columnPosition<Relation>(database, *catalog, id, column); break;
      case SchemaEntryKind::ExternalTable: position = columnPosition<ExternalTable>(database, *catalog, id, column); break;
      case SchemaEntryKind::View: position = columnPosition<LogicalView>(database, *catalog, id, column); break;
      // A sequence, an external stream or a system table keeps no descriptions of its columns.
      default:
         fail(makeSqlstate("42809"), LocalizedString(modulePath, "comments apply only to columns of tables, external tables and views"));
   }
   // Describing a column changes its relation's definition: its owner's right.
   if (!isOwner(database, {catalog, id, kind}))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "must be owner of relation {0}", relation.toString()));
   auto made = std::make_unique<CommentStatement>();
   made->object = {catalog, id, kind};
   made->column = position;
   // Without a description node the optional stays unset, which removes the description when
   // applied; an empty literal is still a set value.
   if (const Node* text = comment.child(astql::Comment::description)) made->description = ASTHelper::getLiteralText(text);
   made->visibility = database.getVisibilityBySchema(*catalog);
   return made;
}

}
