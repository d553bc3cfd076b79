// Compiling DECLARE name [options] CURSOR [WITH | WITHOUT HOLD] FOR query, FETCH and MOVE [direction] [FROM | IN] name, CLOSE name | ALL.
#include "cts/compiler/CursorCompiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/operator/CursorOperators.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/CursorStatements.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"

#include <memory>
#include <string>

namespace norda {

namespace {

// Turns the parse tree of a cursor statement into a statement object that is executed later. A
// declaration compiles its query in cursor form and wraps it; FETCH, MOVE and a CLOSE with a name
// look the cursor up in the session during compilation and keep its id and cookie. So the cursor
// must already exist when those are compiled, not only when they run. A FETCH also gets a compiled
// scan, built from the description of the cursor's rows rather than from its query, which lets
// cursors with equal columns share code through the plan cache.
constexpr const char* modulePath = "cts/compiler/Compiler";

// The declared cursor of the name; the protocol's portals are not named by these statements.
Cursor& findDeclaredCursor(TransactionBase* transaction, const std::string& name) {
   // A missing transaction or session ends in the same 34000 as an unknown name.
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   Cursor* cursor = session ? session->findCursorByName(name) : nullptr;
   // DeclareCursor::execute sets declaredQuery, so a cursor without one was not opened by a
   // DECLARE.
   if (!cursor || !cursor->declaredQuery)
      throw RuntimeException(makeSqlstate("34000"), LocalizedString(modulePath, "unknown cursor '{0}'", name));
   return *cursor;
}

// The UTF-8 characters of [begin, end).
uint64_t charactersBetween(const char* begin, const char* end) {
   uint64_t count = 0;
   // Continuation bytes have the form 10xxxxxx and are skipped, so a character counts once, at its
   // first byte: for C3 A9, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not.
   for (const char* p = begin; p < end; ++p)
      if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++count;
   return count;
}

std::unique_ptr<Statement> compileDeclare(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options) {
   // With neither option the cursor scrolls. The scroll flag serves only to detect the conflict
   // with NO SCROLL after the loop, whatever order the options came in.
   bool scrollable = true, scroll = false, binary = false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, statement.child(astql::DeclareCursor::options)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* option = ASTHelper::listValue(iterator);
      if (!option || !option->is(astql::CursorOption::kind)) ASTHelper::throwInvalidAST();
      switch (option->variant()) {
         case astql::CursorOption::NoScroll: scrollable = false; break;
         case astql::CursorOption::Scroll: scroll = true; break;
         case astql::CursorOption::Binary: binary = true; break;
         default: break;
      }
   }
   if (scroll && !scrollable)
      throw RuntimeException(makeSqlstate("42P11"), LocalizedString(modulePath, "cannot specify both SCROLL and NO SCROLL"));
   const sqlparser::Node* hold = statement.child(astql::DeclareCursor::holdOption);
   // A missing hold clause counts as WITHOUT HOLD.
   bool withHold = hold && hold->variant() == astql::CursorHoldOption::WithHold;
   const sqlparser::Node* queryNode = statement.child(astql::DeclareCursor::query);
   if (!queryNode) ASTHelper::throwInvalidAST();
   std::unique_ptr<Statement> compiled;
   // The options belong to the caller, so the cursor form is set for this one compilation and
   // reset on success and in the handler; left set, it would also apply to the next query compiled
   // with them.
   options.cursorForm = CompilationOptions::CursorForm::Declared;
   try {
      compiled = compileQueryStatement(transaction, *queryNode, options, {});
   } catch (RuntimeException& error) {
      options.cursorForm = CompilationOptions::CursorForm::None;
      // The query's errors are positioned in its own text; the client sent the whole DECLARE.
      if (error.position) error.position += charactersBetween(statement.begin, queryNode->begin);
      // Rethrows the same object with its shifted position. In "DECLARE c CURSOR FOR SELECT x" the
      // query starts after 21 characters, so position 8 in the query becomes 29; position 0 means
      // none and stays 0.
      throw;
   }
   options.cursorForm = CompilationOptions::CursorForm::None;
   // Shared ownership is needed because the cursor keeps the query too, beside the DeclareCursor
   // statement. A statement of another type casts to null and is refused below.
   std::shared_ptr<QueryInterfaceStatement> query =
      std::dynamic_pointer_cast<QueryInterfaceStatement>(std::shared_ptr<Statement>(std::move(compiled)));
   // The grammar lets only queries be declared, and every query describes its rows.
   if (!query || !query->getResultDescription().returnsRows) ASTHelper::throwInvalidAST();
   return std::make_unique<DeclareCursor>(ASTHelper::getText(statement.child(astql::DeclareCursor::name)), std::move(query),
      withHold, scrollable, binary);
}

// Compiles FETCH and MOVE alike, except that a MOVE has no scan and describes no rows.
std::unique_ptr<Statement> compileFetch(TransactionBase* transaction, const sqlparser::Node& statement, CompilationOptions& options) {
   bool move = statement.variant() == astql::Fetch::Move;
   // These defaults hold when no direction is written; count also stays 0 for a form without a
   // number.
   int32_t direction = Cursor::Next;
   int64_t count = 0;
   if (const sqlparser::Node* form = statement.child(astql::Fetch::direction)) {
      // The parser's variant is used directly as the cursor's direction code, so the two
      // enumerations must keep equal values.
      direction = static_cast<int32_t>(form->variant());
      if (const sqlparser::Node* n = form->child(astql::FetchDirection::count)) count = ASTHelper::getIntegerConstant(n);
   }
   Cursor& cursor = findDeclaredCursor(transaction, ASTHelper::getText(statement.child(astql::Fetch::name)));
   // A copy, since returnsRows and the binary flag are changed below without touching the declared
   // query's own description.
   QueryInterfaceStatement::ResultDescription description =
      static_cast<const QueryInterfaceStatement&>(*cursor.declaredQuery).getResultDescription();
   description.returnsRows = true;
   std::unique_ptr<Statement> scan = move ? nullptr : compileCursorFetch(transaction, description, options);
   // Id and cookie are stored instead of the reference, as execution looks the cursor up again and
   // it may be closed by then.
   auto fetch = std::make_unique<FetchCursor>(move, cursor.id, cursor.cookie, direction, count, std::move(scan));
   description.returnsRows = !move;
   description.binaryInSimpleQuery = !move && cursor.binary;
   fetch->setResultDescription(std::move(description));
   return fetch;
}

}

std::unique_ptr<Statement> compileCursorFetch(TransactionBase* transaction, const QueryInterfaceStatement::ResultDescription& description,
   CompilationOptions& options) {
   // The consumer supplies the execution target for code generation. A MOVE does not come here and
   // so compiles without one.
   if (!options.consumer)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Norda cannot run queries without a consumer of their result."));
   // Code generation reads the session's settings through the current transaction.
   struct CurrentTransaction {
      // The destructor restores the previous transaction also when optimization or compilation
      // throws. Without a transaction argument the current one stays in place.
      TransactionBase* previous;
      ~CurrentTransaction() { TransactionBase::setCurrentTransaction(previous); }
   } current{transaction ? TransactionBase::setCurrentTransaction(transaction) : TransactionBase::getCurrentTransaction()};
   auto scan = std::make_unique<algebra::CursorScan>(description.columnNames, description.columnTypes);
   // Must be listed before the scan is moved into the plan, which leaves the local pointer null.
   std::vector<const algebra::IU*> ius = scan->listIUs();
   std::vector<std::string> names = description.columnNames;
   auto plan = std::make_unique<algebra::ExecutionTarget>(std::move(scan), true, std::move(ius), std::move(names));
   Optimizer::optimizePlan(plan);
   CompiledStatementContext context(CompiledStatementContext::Query);
   context.producesRows = 1;
   context.resultColumnNames = description.columnNames;
   context.resultColumnOrigins = description.columnReferences;
   // The scan of every cursor with these columns is the same code.
   std::optional<PlanCacheLookup>& cache = options.planCacheLookup;
   // The lookup takes the optimized plan and the filled context, so both must be complete here.
   // Without a cache the scan is compiled each time.
   std::unique_ptr<CompiledQueryStatement> query = cache ? cache->lookup(transaction, *plan, context, options) : nullptr;
   if (!query) {
      query = compilePlanToStatement(transaction, *plan, options.consumer->createExecutionTarget({}), context);
      if (cache) cache->insert(*query);
   }
   // The description is set on a cached statement as well as on a new one, because shared code may
   // serve cursors whose descriptions differ.
   QueryInterfaceStatement::ResultDescription described = description;
   described.returnsRows = true;
   described.planCacheKeyText.clear();
   // The scan of the cursor reads no constants of the query that filled it.
   described.literalValues.reset();
   query->setResultDescription(std::move(described));
   return query;
}

std::unique_ptr<Statement> compileCursorStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options) {
   // Kinds are tested in turn, and null tells the caller that the tree is no cursor statement.
   if (statement.is(astql::DeclareCursor::kind)) return compileDeclare(transaction, statement, options);
   if (statement.is(astql::Fetch::kind)) return compileFetch(transaction, statement, options);
   if (!statement.is(astql::CloseCursor::kind)) return nullptr;
   const sqlparser::Node* name = statement.child(astql::CloseCursor::name);
   // A CLOSE without a name is CLOSE ALL and needs no lookup, so it compiles even when no cursor
   // is declared.
   if (!name) return std::make_unique<CloseCursor>();
   Cursor& cursor = findDeclaredCursor(transaction, ASTHelper::getText(name));
   return std::make_unique<CloseCursor>(cursor.id, cursor.cookie);
}

}
