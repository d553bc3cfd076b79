// CREATE TABLE AS and SELECT INTO: the query analysed for the new table's columns (names from the
// list, then from the query; types nullable; collations as the query derives them), the table
// compiled as a CreateTable, and the statement that creates it and fills it from the query.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CreateTableSelect.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableDefinition.hpp"
#include "cts/compiler/TableOptions.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <set>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) {
   throw RuntimeException(state, std::move(message));
}

// The new table's columns: the listed names first, then the query's own output names. Every name
// goes into the table, so none may be a system column's, listed or not.
std::vector<Column> tableColumns(const Node* list, const algebra::ExecutionTarget& plan, const CompiledStatementContext& context,
   const Node& statement) {
   // Positions in this vector match the query's outputs: entry i names output i. It starts with
   // the listed names and is then filled up from the query.
   std::vector<std::string> names;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator))
      names.push_back(ASTHelper::getLiteralText(ASTHelper::listValue(iterator)));
   const auto& outputs = plan.getOutputs();
   // A shorter list is fine, a longer one is not: (a, b) over outputs x, y, z gives a, b, z, while
   // four names over three outputs are refused.
   if (names.size() > outputs.size()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "too many column names were specified"));
   // The analysed context's name is preferred; the plan's own output name serves where the context
   // has fewer names than the plan has outputs.
   for (size_t i = names.size(); i < outputs.size(); ++i)
      names.push_back(i < context.resultColumnNames.size() ? context.resultColumnNames[i] : plan.getOutputNames()[i]);
   std::set<std::string> seen;
   std::vector<Column> columns;
   for (size_t i = 0; i < names.size(); ++i) {
      if (isSystemColumnName(names[i]))
         fail(makeSqlstate("42701"), LocalizedString(modulePath, "column name '{0}' conflicts with a system column name", names[i]));
      // The insert reports false for a name already seen. This also catches a listed name that
      // meets one from the query: (a) over outputs x, a gives a, a.
      if (!seen.insert(names[i]).second) throwDuplicateColumn(names[i]);
      // A literal of no type of its own is stored as text; NOT NULL never carries over.
      Type type = outputs[i]->getType();
      if (type.getTag() == TypeTag::Unknown) type = Type(TypeTag::Varchar, true);
      Column column(names[i], type.withNullable(true));
      // A column past the end of the collation vector keeps the collation its constructor gave it.
      // For the others the ambiguity check comes before the collation is copied into the column.
      if (i < context.resultColumnCollations.size()) {
         context.resultColumnCollations[i].checkUnambiguous(nullptr, &statement);
         column.collate = context.resultColumnCollations[i].collation;
      }
      columns.push_back(std::move(column));
   }
   return columns;
}

// SELECT ... INTO's query without its INTO target, built in the arena.
const Node* withoutInto(const Node& select, sqlparser::ParserArena& arena) {
   // Copies one node and its array of child pointers, putting the replacement in one slot. The
   // children themselves are shared with the original tree, which stays unchanged.
   auto copyOf = [&](const Node& node, uint32_t replaced, Node* replacement) {
      uint32_t count = node.childCount();
      // The child pointers lie directly behind the node, so the allocation covers both; the
      // assignment copies the node itself and the loop fills in the pointers.
      auto* copy = static_cast<Node*>(arena.allocate(static_cast<uint32_t>(sizeof(Node) + count * sizeof(Node*))));
      *copy = node;
      for (uint32_t i = 0; i < count; ++i) copy->children()[i] = i == replaced ? replacement : node.child(i);
      return copy;
   };
   if (select.is(astql::Select::kind)) return copyOf(select, astql::Select::into, nullptr);
   if (!select.is(astql::SelectOptions::kind)) ASTHelper::throwInvalidAST();
   const Node* body = select.child(astql::SelectOptions::select);
   if (!body || !body->is(astql::Select::kind)) ASTHelper::throwInvalidAST();
   // Both levels are copied, since the outer node has to point to the new body. Clearing INTO in
   // the shared body would change the statement's own tree.
   return copyOf(select, astql::SelectOptions::select, const_cast<Node*>(copyOf(*body, astql::Select::into, nullptr)));
}

// Accepts the same two shapes as withoutInto, a bare Select or one wrapped in SelectOptions. Any
// other shape, or a query with no INTO, yields null, which the caller rejects.
const Node* intoTarget(const Node& select) {
   const Node* body = select.is(astql::SelectOptions::kind) ? select.child(astql::SelectOptions::select) : &select;
   return body && body->is(astql::Select::kind) ? body->child(astql::Select::into) : nullptr;
}

}

// Both spellings of the statement end here. The query is analysed before the table is built,
// because its outputs supply the columns. The flags are changed in place, so the caller also sees
// the lowest bit cleared.
std::unique_ptr<Statement> Compiler::compileCreateTableAs(const CreateTableAsParts& parts, uint8_t& contextFlags) {
   Transaction& database = getTransaction();
   if (!parts.name) ASTHelper::throwInvalidAST();
   QualifiedName name = ASTHelper::getQualifiedName(parts.name, ASTHelper::NameKind::Qualified);
   // Besides steering the choice of the target schema, this lifts the check on column types and
   // permits an ON COMMIT clause further down.
   bool temporary = isTemporaryTable(parts.persistency);
   QualifiedNamespaceId target = getAnalysis().resolveCreateTargetSchema(name, temporary, {statement->begin, statement->end});
   Schema* catalog = schemaOf(target.catalog);

   // The query reads no client stream; its parameters would have no values when it runs.
   contextFlags &= static_cast<uint8_t>(~1u);
   SemanticAnalysis& analysis = getAnalysis();
   SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzeStatement(*parts.query);
   if (!analyzed.plan || !analyzed.context) ASTHelper::throwInvalidAST();
   if (analyzed.context->copyFromStdin) fail(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDIN not allowed"));
   if (analyzed.context->copyToStdout) fail(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDOUT not allowed"));
   // This has to run before the columns are derived, since they take their types from the plan's
   // outputs.
   analysis.typeUntypedOutputsAsText(*analyzed.plan);
   // Whether parameters occur is known only once the query has been analysed, so the test cannot
   // move above that step.
   if (analysis.usesParameters())
      fail(makeSqlstate("0A000"), LocalizedString(modulePath, "Parameterized queries not allowed here in this context."));

   TableDefinition table;
   table.catalog = catalog;
   table.columns = tableColumns(parts.columns, *analyzed.plan, *analyzed.context, *statement);
   // There are no written type names to quote for a query's columns, so the list is empty and a
   // refusal prints the formatted type instead.
   if (!temporary) checkColumnTypePersistence(table.columns, {});
   RelationOptions options = defaultRelationOptions();
   // The last argument is the primary key, which is empty because this form declares no
   // constraints.
   if (parts.options) options = interpretRelationOptions(readOptionList(parts.options), table.columns, {});
   checkCommitOption(parts.commit, temporary);
   if (!hasPrivileges(database, {catalog, static_cast<SchemaObjectId>(target.id), SchemaEntryKind::Namespace}, CreatePrivilege))
      fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to create table {0}", name.toString()));

   // The definition is moved from here, so its columns must not be read afterwards.
   std::unique_ptr<CreateTable> create = makeCreateTable(database, target, name.name, std::move(table), options, parts.ifNotExists);
   // The new table depends on the types its columns use, not on what the query reads.
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> types;
   // Keeps only types that live in the target's own catalog; tables the query reads and types of
   // another catalog are left out.
   for (const RuntimeQualifiedSchemaObjectId& object : analysis.getReferencedObjects())
      if (object.kind == SchemaEntryKind::Type && object.schema == catalog) types.insert(object);
   create->dependencies = catalog->qualifiedIdsToDependencies(types);
   // Even without data the query had to be analysed, since the columns come from it. The plan and
   // its context are then dropped and the plain CreateTable is enough.
   if (parts.skipData) {
      create->withNoData = true;
      return create;
   }
   // The plan and its context are handed over together with the table, so the returned statement
   // owns all it needs to fill the table.
   return std::make_unique<CreateTableSelect>(std::move(create), std::move(analyzed.plan), std::move(analyzed.context));
}

std::unique_ptr<Statement> Compiler::compileCreateTableAs(const Node& createTableAs, uint8_t& contextFlags) {
   const Node* into = createTableAs.child(astql::CreateTableAs::into);
   const Node* query = createTableAs.child(astql::CreateTableAs::query);
   // The name inside the INTO node is not tested here; the shared method rejects a null one.
   if (!into || !into->is(astql::CreateTableAsInto::kind) || !query) ASTHelper::throwInvalidAST();
   CreateTableAsParts parts;
   parts.persistency = createTableAs.child(astql::CreateTableAs::temp);
   parts.name = into->child(astql::CreateTableAsInto::name);
   parts.columns = into->child(astql::CreateTableAsInto::columns);
   parts.options = into->child(astql::CreateTableAsInto::options);
   parts.commit = createTableAs.child(astql::CreateTableAs::commit);
   parts.query = query;
   // The node's presence alone decides; its content is not read.
   parts.skipData = createTableAs.child(astql::CreateTableAs::skipData) != nullptr;
   parts.ifNotExists = createTableAs.variant() == astql::CreateTableAs::IfNotExists;
   return compileCreateTableAs(parts, contextFlags);
}

std::unique_ptr<Statement> Compiler::compileSelectInto(const Node& select, uint8_t& contextFlags) {
   // The setting is tested before the tree is looked at, so while it is off the deprecation error
   // wins over any complaint about the query.
   if (!Session::getBoolSetting(&getTransaction().getSession(), enableSelectInto)) {
      RuntimeException error(makeSqlstate("0A000"), LocalizedString(modulePath, "SELECT INTO is deprecated."));
      error.hint = LocalizedString(modulePath, "Use `CREATE TABLE ... AS` instead.");
      throw error;
   }
   // INTO TEMP and INTO TABLE both arrive as a persistence marker that holds the name.
   const Node* into = intoTarget(select);
   if (!into || !into->is(astql::Persistency::kind)) ASTHelper::throwInvalidAST();
   // The rewritten query points into this arena, so it has to stay alive until the call at the end
   // returns.
   sqlparser::ParserArena arena;
   CreateTableAsParts parts;
   // One node serves twice: its variant tells whether the table is temporary, and its child is the
   // name. The column list, options, commit clause and the two flags keep their defaults, as this
   // form supplies none.
   parts.persistency = into;
   parts.name = into->child(astql::Persistency::name);
   parts.query = withoutInto(select, arena);
   return compileCreateTableAs(parts, contextFlags);
}

}
