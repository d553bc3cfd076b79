// The statement entry points of semantic analysis: which statements it analyses, and the plan
// root and context record made from a statement's operator tree.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/infra/ResolvedRelations.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace norda {

namespace {

// The statements the compiler compiles itself.
constexpr std::array<uint32_t, 47> nonQueryKinds = {astql::AlterDatabase::kind, astql::AlterRole::kind, astql::AlterSequence::kind,
   astql::AlterTable::kind, astql::Analyze::kind, astql::AttachDatabase::kind, astql::Call::kind, astql::CloseCursor::kind,
   astql::CloseExternalStream::kind, astql::Comment::kind, astql::CopyStatement::kind, astql::CreateDatabaseFrom::kind,
   astql::CreateDatabase::kind, astql::CreateExternalStream::kind, astql::CreateExternalTable::kind, astql::CreateFunction::kind,
   astql::CreateIndex::kind, astql::CreateRole::kind, astql::CreateSchema::kind, astql::CreateSequence::kind,
   astql::CreateTable::kind, astql::CreateTableAs::kind, astql::CreateView::kind, astql::DeclareCursor::kind,
   astql::DefineStatement::kind, astql::DeleteStatement::kind, astql::DetachDatabase::kind, astql::Drop::kind,
   astql::DropFunction::kind, astql::DropDatabase::kind, astql::DropRole::kind, astql::Prepare::kind, astql::Execute::kind,
   astql::Deallocate::kind, astql::Fetch::kind, astql::GrantRevoke::kind, astql::GrantRevokeRole::kind,
   astql::InsertStatement::kind, astql::RenameStatement::kind, astql::ResetStatement::kind, astql::SetStatement::kind,
   astql::Transaction::kind, astql::TruncateStatement::kind, astql::UnloadDatabase::kind, astql::UnloadRelease::kind,
   astql::UpdateStatement::kind, astql::ValidateDatabase::kind};

// The default covers more than SELECT: any kind that isQuery lets through without a case of its
// own here is recorded as Query.
uint8_t statementKindOf(const sqlparser::Node& statement) {
   switch (statement.kind()) {
      case astql::CopyStatement::kind: return CompiledStatementContext::Copy;
      case astql::DeleteStatement::kind: return CompiledStatementContext::Delete;
      case astql::Explain::kind: return CompiledStatementContext::Explain;
      case astql::InsertStatement::kind: return CompiledStatementContext::Insert;
      case astql::ShowStatement::kind: return CompiledStatementContext::Show;
      case astql::TruncateStatement::kind: return CompiledStatementContext::Truncate;
      case astql::UpdateStatement::kind: return CompiledStatementContext::Update;
      default: return CompiledStatementContext::Query;
   }
}

}

// Leaves plan and context null, which is what analyzeStatement returns for a statement it does not
// analyse. Callers test plan before they use either.
SemanticAnalysis::AnalyzedStatement::AnalyzedStatement() = default;
SemanticAnalysis::AnalyzedStatement::AnalyzedStatement(std::unique_ptr<algebra::ExecutionTarget> plan,
   std::unique_ptr<CompiledStatementContext> context)
   : plan(std::move(plan)), context(std::move(context)) {}
SemanticAnalysis::AnalyzedStatement::AnalyzedStatement(AnalyzedStatement&&) noexcept = default;
SemanticAnalysis::AnalyzedStatement& SemanticAnalysis::AnalyzedStatement::operator=(AnalyzedStatement&&) noexcept = default;
// Defined here, where ExecutionTarget and CompiledStatementContext are complete types, as the
// unique_ptr members need them to be for deletion.
SemanticAnalysis::AnalyzedStatement::~AnalyzedStatement() = default;

// The Impl keeps a plain pointer back to this object as its owner, so the two are tied to each
// other for their whole life.
SemanticAnalysis::SemanticAnalysis(TransactionBase* transaction, std::vector<Type> declaredParameterTypes)
   : impl(std::make_unique<Impl>(transaction, std::move(declaredParameterTypes), this)) {}

SemanticAnalysis::~SemanticAnalysis() = default;

// Knows no names of its own: the answer is null for every name.
std::unique_ptr<algebra::Expression> SemanticAnalysis::lookupNamedParameter(const std::string&) { return nullptr; }

// Likewise resolves no table name; nullopt stands for no local table.
std::optional<SemanticAnalysis::LocalTable> SemanticAnalysis::resolveTableName(const std::string&) { return std::nullopt; }

// The expression is analysed in a scope of Block mode, with the parameter types set back to the
// declared ones first.
std::unique_ptr<algebra::Expression> SemanticAnalysis::analyzeExpression(const sqlparser::Node& expression, Type expected) {
   return impl->analyzeOwnExpression(expression, expected, static_cast<uint8_t>(Scope::Mode::Block));
}

const std::vector<Type>& SemanticAnalysis::getParameterTypes() const { return impl->getParameterTypes(); }

void SemanticAnalysis::bindParameterValues(std::vector<SqlValue> values) { impl->bindParameterValues(std::move(values)); }

void SemanticAnalysis::declareNumericParameters(std::vector<bool> numeric) { impl->declareNumericParameters(std::move(numeric)); }
void SemanticAnalysis::bindDescribingNulls(std::vector<SqlValue> nulls) { impl->bindDescribingNulls(std::move(nulls)); }

bool SemanticAnalysis::usesParameters() const { return impl->usesParameters(); }

bool SemanticAnalysis::needsParameterValues() const { return impl->needsParameterValues(); }

// Works in two passes over parallel vectors: slots[i] is the place of an output expression in the
// plan and untyped[i] the IU it refers to. Only outputs that are plain IU references of an untyped
// tag are collected. The Impl then gives the IUs their type within the plan's input, and the
// references are made anew. The slots point into the plan, so its list of outputs must not change
// between the passes.
void SemanticAnalysis::typeUntypedOutputsAsText(algebra::ExecutionTarget& plan) {
   std::vector<std::unique_ptr<algebra::Expression>*> slots;
   std::vector<const algebra::IU*> untyped;
   plan.enumerateExpressions([&](std::unique_ptr<algebra::Expression>& output, const std::function<double()>&) {
      if (output->getKind() != algebra::ExpressionKind::IURef || !isUntypedTag(output->getType().getTag())) return;
      slots.push_back(&output);
      untyped.push_back(static_cast<const algebra::IURef&>(*output).getIU());
   });
   impl->typeUntypedOutputsAsText(plan.getInput(), untyped);
   // A reference keeps the type it was made with.
   for (size_t i = 0; i < slots.size(); ++i) *slots[i] = std::make_unique<algebra::IURef>(untyped[i]);
}

bool SemanticAnalysis::coerceExpression(std::unique_ptr<algebra::Expression>& expression, Type target, bool keepNullable) {
   return impl->coerceExpression(expression, target, keepNullable);
}

// Decides by exclusion: a kind missing from nonQueryKinds counts as a query, EXPLAIN and SHOW
// among them. A statement kind added to the grammar is therefore taken for a query until it is
// listed there. SELECT INTO is the exception that needs a look inside the node, since its kind is
// the same as that of a plain SELECT.
bool SemanticAnalysis::isQuery(const sqlparser::Node& statement) {
   if (statement.is(astql::Select::kind)) return !statement.child(astql::Select::into);
   // The INTO belongs to the SELECT inside, so the wrapper is looked through by one level. A
   // missing body, or one of another kind than Select, counts as a query.
   if (statement.is(astql::SelectOptions::kind)) {
      const sqlparser::Node* body = statement.child(astql::SelectOptions::select);
      return !(body && body->is(astql::Select::kind) && body->child(astql::Select::into));
   }
   return std::find(nonQueryKinds.begin(), nonQueryKinds.end(), statement.kind()) == nonQueryKinds.end();
}

// These five kinds are also in nonQueryKinds, so no statement is both a query and a data
// modification. analyzeStatement accepts either sort and returns an empty result for the rest.
bool SemanticAnalysis::isDataModification(const sqlparser::Node& statement) {
   switch (statement.kind()) {
      case astql::InsertStatement::kind:
      case astql::UpdateStatement::kind:
      case astql::DeleteStatement::kind:
      case astql::TruncateStatement::kind:
      case astql::CopyStatement::kind: return true;
      default: return false;
   }
}

SemanticAnalysis::AnalyzedStatement SemanticAnalysis::analyzeStatement(const sqlparser::Node& statement) {
   return impl->analyzeStatement(statement);
}

SemanticAnalysis::AnalyzedStatement SemanticAnalysis::analyzePreparedStatement(const sqlparser::Node& statement) {
   return impl->analyzePreparedStatement(statement);
}

Type SemanticAnalysis::analyzeTypeName(const sqlparser::Node& typeName, uint32_t defaultLength, bool* setOf) {
   return impl->analyzeTypeName(typeName, defaultLength, setOf);
}

FileTableReference SemanticAnalysis::analyzeFileTableReference(const std::string& path, FileTableSchemaSpec schemaSpec,
   const sqlparser::Node* options) {
   return impl->analyzeFileTableReference(path, schemaSpec, options);
}

ExternalTableSchema SemanticAnalysis::analyzeExternalTableSchema(const sqlparser::Node* schema) { return impl->analyzeExternalTableSchema(schema); }

// The declared types are kept apart from parameterTypes, which is copied from them at the start of
// each analysis, so that one statement's results do not carry over to the next.
SemanticAnalysis::Impl::Impl(TransactionBase* transaction, std::vector<Type> declaredParameterTypes, SemanticAnalysis* owner)
   : transaction(transaction), owner(owner), declaredParameterTypes(std::move(declaredParameterTypes)) {}

// Resets only the parameter types; the occurrence counts, comparisons and view cache that
// startStatementAnalysis clears stay as they are.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeOwnExpression(const sqlparser::Node& node, Type expected, uint8_t scopeMode) {
   parameterTypes = declaredParameterTypes;
   describedParameterTypes.clear();
   return analyzeStandaloneExpression(node, expected, nullptr, scopeMode);
}

SemanticAnalysis::Impl::~Impl() = default;

// Must run before anything of the new statement is analysed or counted. finishStatement may have
// moved parameterTypes and the other parameter vectors into the previous statement's context, so
// they are filled or emptied here and not assumed to be intact.
void SemanticAnalysis::Impl::startStatementAnalysis() {
   parameterTypes = declaredParameterTypes;
   describedParameterTypes.clear();
   parameterOccurrences.clear();
   parameterMentions.clear();
   parameterComparisons.clear();
   // Views are parsed again for each statement: one may have been replaced since.
   viewDefinitionCache.clear();
}

namespace {

// How often the text names each parameter $n, at index n - 1. A list entry refers to the list's last entry as well,
// so each mention is counted once by its place in the text.
void countParameterMentions(const sqlparser::Node& node, std::set<const char*>& seen, std::vector<uint32_t>& mentions) {
   // Tokens end the recursion.
   if (node.isToken()) return;
   if (node.is(astql::Parameter::kind)) {
      const uint64_t number = ASTHelper::getUnsignedIntegerConstant(node.child(astql::Parameter::number));
      // Numbers outside 1 to 32767 are passed over without an error, which also bounds the resize
      // below. The place is recorded only for a number in range. For "$2 + $2 + $1" the first $2
      // grows mentions to {0, 0} and makes it {0, 1}, the second has another place and makes it
      // {0, 2}, and $1 gives {1, 2}.
      if (number == 0 || number > 32767 || !seen.insert(node.begin).second) return;
      if (mentions.size() < number) mentions.resize(number, 0);
      ++mentions[number - 1];
      return;
   }
   // Stopping before the end child of a list entry avoids walking to the last entry again from
   // each entry of the list; the set of places seen would still keep the counts right.
   const uint32_t children = node.is(astql::ListEntry::kind) ? astql::ListEntry::end : node.childCount();
   for (uint32_t i = 0; i < children; ++i)
      if (const sqlparser::Node* child = node.child(i)) countParameterMentions(*child, seen, mentions);
}

}

// Sets up the state, analyses the body into an operator tree with its output columns in scope, and
// lets finishStatement turn both into the plan and its context. A token or a statement of another
// sort gives an empty result and no error.
SemanticAnalysis::AnalyzedStatement SemanticAnalysis::Impl::analyzeStatement(const sqlparser::Node& node) {
   if (node.isToken() || (!isQuery(node) && !isDataModification(node))) return {};
   // Comes first so that throwAtNode has a statement to place its errors in.
   StatementUnderAnalysis underAnalysis(statement, node);
   startStatementAnalysis();
   // A declared numeric named more than once is typed by all its uses together (comparedUntypedType).
   if (std::ranges::any_of(numericDeclaredParameters, [](bool numeric) { return numeric; })) {
      // Counted after startStatementAnalysis, which clears the mentions, and before the body,
      // whose typing needs them complete. Without a declared numeric the walk is saved and the
      // mentions stay empty.
      std::set<const char*> seen;
      countParameterMentions(node, seen, parameterMentions);
   }
   Scope scope(Scope::Mode::Statement, nullptr);
   // Has to exist before the body is analysed, as its relations are read once the analysis is
   // over.
   ResolvedRelations resolved;
   std::unique_ptr<algebra::Operator> tree = analyzeStatementBody(node, scope);
   AnalyzedStatement analyzed = finishStatement(scope, std::move(tree));
   // A regclass constant's text names its relation when the query runs, which latches the relation for it.
   for (const RuntimeQualifiedSchemaObjectId& relation : resolved.relations()) analyzed.context->referencedObjects.insert(relation);
   return analyzed;
}

// Adds to the analysis a text of the plan, made of the session's code generation key followed by
// the plan's JSON. Two sessions with different keys thus get different texts for the same plan.
SemanticAnalysis::AnalyzedStatement SemanticAnalysis::Impl::analyzePreparedStatement(const sqlparser::Node& node) {
   AnalyzedStatement analyzed = analyzeStatement(node);
   // An empty result has no context either, so it must leave before planText is set.
   if (!analyzed.plan) return analyzed;
   // The cursor its rows go through is made below the plan's root once the plan is optimised (the compiler's
   // cursor form), so that the optimizer sees the query as it is written: the text is of the plan as analysed.
   std::string text;
   // Without a transaction or a session the text is the plan's JSON alone.
   if (transaction)
      if (Session* session = transaction->tryGetSession()) session->appendCodeGenerationKey(text);
   LeanStringStream<1024> plan;
   algebra::writePlanJSON(plan, *analyzed.plan, transaction, algebra::PlanWriter::Verbosity::Terse);
   text += plan.str();
   analyzed.context->planText = std::move(text);
   return analyzed;
}

// Follows the same steps as analyzeStatement, but for the query within a CREATE statement and with
// the continuous view flag set on the outermost scope before any nested one is made.
SemanticAnalysis::AnalyzedStatement SemanticAnalysis::Impl::analyzeContinuousView(const sqlparser::Node& query,
   const sqlparser::Node& createView) {
   // The enclosing statement is registered, not the query, so error positions are relative to the
   // whole text the user wrote.
   StatementUnderAnalysis underAnalysis(statement, createView);
   startStatementAnalysis();
   Scope scope(Scope::Mode::Statement, nullptr);
   // Every nested scope inherits the flag: the analyses refuse what a continuous view cannot keep up to date.
   scope.continuousView = true;
   std::unique_ptr<algebra::Operator> tree = analyzeStatementBody(query, scope);
   // Checked once the whole query is analysed, so that the errors inside it come first. The block's GROUP BY
   // counts also under a WITH clause, ORDER BY or LIMIT.
   const sqlparser::Node* block = &query;
   // Only one level of options is unwrapped. A body that is not itself a Select is refused below,
   // whatever GROUP BY clauses it has further inside.
   if (block->is(astql::SelectOptions::kind)) block = block->child(astql::SelectOptions::select);
   if (!block || !block->is(astql::Select::kind) || !block->child(astql::Select::groupBy))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views require a top-level GROUP BY."));
   return finishStatement(scope, std::move(tree));
}

SemanticAnalysis::AnalyzedStatement SemanticAnalysis::analyzeContinuousView(const sqlparser::Node& query, const sqlparser::Node& createView) {
   return impl->analyzeContinuousView(query, createView);
}

// Creates the context before any analysis runs, because the analyses write to it; analyzeShow sets
// analysedPerRun there, for example. The tree is returned while the output columns are left in
// scope for finishStatement.
std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeStatementBody(const sqlparser::Node& node, Scope& scope) {
   statementContext = std::make_unique<CompiledStatementContext>(statementKindOf(node));
   std::unique_ptr<algebra::Operator> tree;
   switch (node.kind()) {
      // For COPY and the other data modifications producesRows is not set here, unlike for
      // EXPLAIN, SHOW and queries. COPY is also the one statement analysed without the scope.
      case astql::CopyStatement::kind: analyzeCopy(tree, node); return tree;
      case astql::DeleteStatement::kind: analyzeDelete(tree, node, scope); return tree;
      case astql::Explain::kind:
         tree = analyzeExplain(node, scope);
         statementContext->producesRows = 1;
         return tree;
      case astql::InsertStatement::kind: analyzeInsert(tree, node, scope); return tree;
      case astql::ShowStatement::kind:
         tree = analyzeShow(node, scope);
         statementContext->producesRows = 1;
         return tree;
      case astql::TruncateStatement::kind: analyzeTruncate(tree, node, scope); return tree;
      case astql::UpdateStatement::kind: analyzeUpdate(tree, node, scope); return tree;
      default: break;
   }
   analyzeQuery(tree, node, scope, {}, false);
   statementContext->producesRows = 1;
   return tree;
}

// Uses up the state of the analysis: the context is moved out at the end, so this can run once for
// each call of analyzeStatementBody.
SemanticAnalysis::AnalyzedStatement SemanticAnalysis::Impl::finishStatement(Scope& scope, std::unique_ptr<algebra::Operator> tree) {
   CompiledStatementContext& context = *statementContext;
   context.resultColumnNames.clear();
   context.resultColumnOrigins.clear();
   context.resultColumnCollations.clear();
   std::vector<const algebra::IU*> outputs;
   // The four lists grow together, so index i means the same output column in each. Bindings and
   // columns are taken in scope order and none is skipped, not even a hidden one, so by now the
   // scope must hold exactly the statement's outputs.
   for (const Scope::Binding& binding : scope.getBindings()) {
      for (const Scope::ColumnEntry& column : binding.columns) {
         outputs.push_back(column.iu);
         context.resultColumnNames.push_back(column.name);
         context.resultColumnOrigins.push_back(column.origin);
         context.resultColumnCollations.push_back(column.collation);
      }
   }
   // Bound parameters are constants of the statement: its code takes no parameters.
   if (!parameterValues) {
      context.parameterTypes = std::move(parameterTypes);
      context.describedParameterTypes = std::move(describedParameterTypes);
      // A value bound to a parameter of several occurrences must keep its exact value for each of them.
      for (size_t id = 0; id < parameterComparisons.size(); ++id)
         if (id >= parameterOccurrences.size() || parameterOccurrences[id] != 1) parameterComparisons[id] = ParameterComparison::None;
      context.parameterComparisons = std::move(parameterComparisons);
   }
   // A table read is also a read of its data.
   for (const RuntimeQualifiedSchemaObjectId& object : referencedObjects) {
      context.referencedObjects.insert(object);
      if (object.kind == SchemaEntryKind::Table) context.referencedObjects.insert({object.schema, object.id, SchemaEntryKind::TableData});
   }
   // Copied because the plan's root takes its names by move while the context keeps its own.
   auto names = context.resultColumnNames;
   auto plan = std::make_unique<algebra::ExecutionTarget>(std::move(tree), context.producesRows != 0, std::move(outputs), std::move(names));
   // context refers to the object that is handed over here, so producesRows and the names have to
   // be read before this line.
   return {std::move(plan), std::move(statementContext)};
}

// Never returns. The error carries a position only if the node lies wholly within the text of the
// statement under analysis; a node from another text, such as a view's definition parsed on its
// own, gives the message alone. The position lists the statement's range first and then the
// node's.
void SemanticAnalysis::Impl::throwAtNode(const sqlparser::Node& node, Sqlstate state, LocalizedString&& message) {
   if (!statement || node.begin < statement->begin || node.end > statement->end) throw RuntimeException(state, std::move(message));
   throw RuntimeException(state, std::move(message), {statement->begin, statement->end, node.begin, node.end});
}

// The words in what are put into the middle of the sentence, so they should be a noun phrase, as
// in "several set-returning functions in one select list". Never returns, since throwAtNode throws
// in both of its branches.
void SemanticAnalysis::Impl::throwNotSupportedYet(const sqlparser::Node& node, const char* what) {
   throwAtNode(node, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Norda cannot analyse {0} yet.", what));
}

}
