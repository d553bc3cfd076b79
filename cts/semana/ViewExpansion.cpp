// Views in FROM: the stored query text of a view is parsed once per statement and analysed anew for
// every reference, in a scope of its own that sees neither the referencing block nor its WITH
// queries; the view's declared column names replace the analysed ones, and its columns are described as its own.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

SemanticAnalysis::Impl::ParsedView::ParsedView() = default;
SemanticAnalysis::Impl::ParsedView::ParsedView(ParsedView&&) noexcept = default;
SemanticAnalysis::Impl::ParsedView::~ParsedView() = default;

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::expandView(const Schema& catalog, SchemaObjectId view,
   const std::string& namespaceName, const std::string& name, Scope& scope, const sqlparser::Node& position) {
   auto* database = dynamic_cast<Transaction*>(transaction);
   if (!database)
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));
   std::pair<const Schema*, SchemaObjectId> key{&catalog, view};
   auto cached = viewDefinitionCache.find(key);
   if (cached == viewDefinitionCache.end()) {
      ParsedView parsed;
      {
         auto entry = catalog.getLocked<LogicalView>(*database, view);
         parsed.text = std::make_unique<std::string>(entry->query);
         for (const Column& column : entry->attributes) parsed.columnNames.push_back(column.name);
         parsed.oid = static_cast<uint32_t>(entry->oid);
         parsed.owner = static_cast<int32_t>(entry->owner);
      }
      parsed.arena = std::make_unique<sqlparser::ParserArena>();
      try {
         SQLLexer lexer(*parsed.text);
         sqlparser::SQLParser parser(lexer, *parsed.arena);
         if (parser.parse() == 0) parsed.query = parsed.arena->getParseResult();
      } catch (const RuntimeException&) {
         // A syntax error would point into the stored text, which the statement does not show.
      }
      if (!parsed.query) throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "view parsing failed"));
      cached = viewDefinitionCache.emplace(key, std::move(parsed)).first;
   }
   // A view replaced by a query over itself would expand without end.
   if (!viewsBeingExpanded.insert(key).second)
      throwAtNode(position, makeSqlstate("42P17"),
         LocalizedString(semanticAnalysisModule, "infinite recursion detected in view '{0}'", name));
   struct Expanding {
      std::set<std::pair<const Schema*, SchemaObjectId>>& views;
      std::pair<const Schema*, SchemaObjectId> key;
      ~Expanding() { views.erase(key); }
   } expanding{viewsBeingExpanded, key};

   const ParsedView& parsed = cached->second;
   // The view's query reads its relations with its owner's rights; its function calls stay the caller's.
   struct Owning {
      std::optional<ViewOwner>& current;
      std::optional<ViewOwner> outer;
      ~Owning() { current = outer; }
   } owning{viewOwner, viewOwner};
   // A view of the session's own database has no owner: its reader's rights hold.
   if (parsed.owner >= 0) viewOwner = ViewOwner{&catalog, parsed.owner};
   Scope own(Scope::Mode::Block, nullptr);
   // A view read by a continuous view is analysed under the same rules.
   own.continuousView = scope.continuousView;
   std::unique_ptr<algebra::Operator> tree;
   analyzeQuery(tree, *parsed.query, own, {}, true);
   typeUntypedColumnsAsText(tree, own);
   Scope::Binding binding;
   binding.schema = namespaceName;
   binding.name = name;
   binding.database = &catalog;
   size_t columnNumber = 0;
   for (const Scope::Binding& part : own.getBindings())
      for (const Scope::ColumnEntry& column : part.columns) {
         if (column.hidden) continue;
         std::string columnName = columnNumber < parsed.columnNames.size() ? parsed.columnNames[columnNumber] : column.name;
         // A result column read from the view is described as the view's column, as clients find it in
         // the catalog, not as the column of the table the view reads.
         binding.columns.push_back({std::move(columnName), column.iu, column.collation,
            ColumnReference{static_cast<int32_t>(view), parsed.oid, static_cast<uint32_t>(columnNumber), 0}, false});
         ++columnNumber;
      }
   scope.addBinding(std::move(binding));
   scope.countStreamReference();
   return tree;
}

bool SemanticAnalysis::Impl::mayRead(Transaction& transaction, const CatalogObject& object) const {
   if (viewOwner && viewOwner->catalog == object.catalog)
      return roleHasPrivileges(transaction, object, viewOwner->role, SelectPrivilege);
   return hasPrivileges(transaction, object, SelectPrivilege);
}

}
