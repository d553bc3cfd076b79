// Compiling PREPARE name [(types)] AS statement, and DEALLOCATE [PREPARE] name | ALL.
#include "cts/compiler/PreparedStatementCompiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/CursorCompiler.hpp"
#include "cts/compiler/DdlStatement.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/PreparedStatementStatements.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace norda {

namespace {

// As in PostgreSQL, a parameter declared with a length takes values of any length: the statement checks them where
// it stores them (22001), instead of the conversion to the parameter cutting them short. character(1) becomes
// character without a length as well.
Type withoutLength(Type type) {
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Char1: return Type(TypeTag::Char, type.isNullable());
      case TypeTag::Varchar: return Type(TypeTag::Varchar, type.isNullable());
      default: return type;
   }
}

}

std::unique_ptr<Statement> compilePrepareStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options) {
   if (!statement.is(astql::Prepare::kind)) return nullptr;
   const sqlparser::Node* query = statement.child(astql::Prepare::query);
   if (!query) ASTHelper::throwInvalidAST();
   std::vector<Type> types;
   std::vector<uint32_t> declaredOids;
   {
      SemanticAnalysis analysis(transaction, {});
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, statement.child(astql::Prepare::argtypes)); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* typeName = ASTHelper::listValue(iterator);
         if (!typeName) ASTHelper::throwInvalidAST();
         // The declared type is the parameter's, whatever it meets. A declared NUMERIC gives no scale: an argument
         // keeps its own digits, compiled into the statement where the parameter's type would round it.
         bool bare = isBareNumeric(*typeName);
         types.push_back(withoutLength(analysis.analyzeTypeName(*typeName, 0, nullptr)));
         declaredOids.push_back(bare ? Type(TypeTag::Numeric, true).getPGType().oid : 0);
         options.numericDeclaredParameters.push_back(bare);
      }
   }
   if (std::ranges::none_of(options.numericDeclaredParameters, [](bool bare) { return bare; })) {
      declaredOids.clear();
      options.numericDeclaredParameters.clear();
   }
   // The values come with each EXECUTE; a portal opened over it by name reads its rows from a cursor.
   options.bindLater = true;
   options.cursorForm = CompilationOptions::CursorForm::Prepared;
   std::unique_ptr<Statement> compiled = compileQueryStatement(transaction, *query, options, std::move(types));
   // The grammar lets only queries and data modifications be prepared.
   if (!compiled) ASTHelper::throwInvalidAST();
   PreparedStatement prepared;
   prepared.name = ASTHelper::getText(statement.child(astql::Prepare::name));
   prepared.text = std::string(query->begin, query->end);
   prepared.fetchStatement = compileFetchStatementFor(transaction, compiled.get(), options);
   options.cursorForm = CompilationOptions::CursorForm::None;
   prepared.statement = std::move(compiled);
   prepared.parameterTypes = options.parameterTypes;
   for (size_t i = 0; i < prepared.parameterTypes.size(); ++i)
      prepared.contextTypedParameters.push_back(i >= types.size() || types[i].getTag() == TypeTag::Unknown);
   prepared.parameterComparisons = options.parameterComparisons;
   prepared.parameterTypeIds = std::move(declaredOids);
   if (transaction) prepared.compilerContext = keepCompilerContext(*transaction, options);
   prepared.compiledPerBind = options.usesParameters && !options.runTimeParameters;
   return std::make_unique<PrepareStatement>(std::move(prepared));
}

std::shared_ptr<Statement> compileFetchStatementFor(TransactionBase* transaction, const Statement* statement,
   const CompilationOptions& options) {
   auto* query = dynamic_cast<const CompiledQueryStatement*>(statement);
   if (!transaction || !query || !query->getResultDescription().returnsRows) return nullptr;
   // A copy, so that the options report the plan-cache outcome of the statement itself.
   std::unique_ptr<CompilationOptions> copy = options.clone(*transaction);
   return compileCursorFetch(transaction, query->getResultDescription(), *copy);
}

std::shared_ptr<CompilationOptions> keepCompilerContext(TransactionBase& transaction, const CompilationOptions& options) {
   if (!options.consumer || !options.consumer->sharesCompiledCode()) return nullptr;
   return options.clone(transaction);
}

namespace {

// Code compiled against catalog objects that changed since cannot run again.
bool compiledAgainstChangedObjects(const PreparedStatement& prepared) {
   auto* compiled = dynamic_cast<const CompiledQueryStatement*>(prepared.statement.get());
   return compiled && !compiled->isStillValid();
}

const std::string& keyTextOf(const Statement* statement) {
   static const std::string none;
   auto* query = dynamic_cast<const QueryInterfaceStatement*>(statement);
   return query ? query->getResultDescription().planCacheKeyText : none;
}

const std::string& planTextOf(const Statement* statement) {
   static const std::string none;
   auto* query = dynamic_cast<const QueryInterfaceStatement*>(statement);
   return query ? query->getResultDescription().planText : none;
}

// Whether the prepared text, analysed again under the session's current inputs, gives the plan text the
// statement was compiled from: its code then stays.
bool analysesToTheSamePlan(TransactionBase* transaction, const PreparedStatement& prepared, const sqlparser::Node& statement,
   const CompilationOptions& options) {
   const std::string& kept = planTextOf(prepared.statement.get());
   if (kept.empty()) return false;
   // Analysis reads the session's settings through the current transaction.
   struct CurrentTransaction {
      TransactionBase* previous;
      ~CurrentTransaction() { TransactionBase::setCurrentTransaction(previous); }
   } current{TransactionBase::setCurrentTransaction(transaction)};
   SemanticAnalysis analysis(transaction, prepared.parameterTypes);
   analysis.declareNumericParameters(options.numericDeclaredParameters);
   SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzePreparedStatement(statement);
   return analyzed.plan && analyzed.context->planText == kept;
}

}

void checkResultShapeKept(const Statement* prepared, const Statement* compiled, bool valueDigits) {
   auto* before = dynamic_cast<const QueryInterfaceStatement*>(prepared);
   auto* after = dynamic_cast<const QueryInterfaceStatement*>(compiled);
   if (!before || !after) return;
   const QueryInterfaceStatement::ResultDescription& old = before->getResultDescription();
   const QueryInterfaceStatement::ResultDescription& now = after->getResultDescription();
   // Nullability is no part of a row description.
   auto seen = [valueDigits](Type type) {
      Type::PGType pg = type.getPGType();
      if (valueDigits && type.getTag() == TypeTag::Numeric) pg.modifier = -1;
      return std::tuple{pg.oid, pg.modifier, pg.size};
   };
   bool same = old.returnsRows == now.returnsRows && old.columnNames == now.columnNames && old.columnTypes.size() == now.columnTypes.size();
   for (size_t i = 0; same && i < old.columnTypes.size(); ++i) same = seen(old.columnTypes[i]) == seen(now.columnTypes[i]);
   if (!same)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("cts/compiler/Compiler", "cached plan must not change result type"));
}

bool needsRecompilation(const PreparedStatement& prepared, const Session& session) {
   if (prepared.compiledPerBind) return false;
   auto* query = dynamic_cast<const QueryInterfaceStatement*>(prepared.statement.get());
   if (!query) return false;
   if (query->getResultDescription().analysedPerRun) return true;
   return prepared.checkedInputs != session.getCompilationInputsKey() || compiledAgainstChangedObjects(prepared);
}

bool compiledForEachRun(const PreparedStatement& prepared) { return dynamic_cast<const DdlStatement*>(prepared.statement.get()); }

void recompilePreparedStatement(TransactionBase* transaction, PreparedStatement& prepared, CompilationOptions& fallback) {
   Session& session = transaction->getSession();
   uint64_t previous = prepared.statement ? prepared.statement->getId() : 0;
   bool mustReplace = compiledAgainstChangedObjects(prepared);
   logging::TimedLog log(logging::Level::info, "prep-stmt-recompiled", std::nullopt, &session.getLogContext());
   std::unique_ptr<CompilationOptions> kept = prepared.compilerContext ? prepared.compilerContext->clone(*transaction) : nullptr;
   CompilationOptions& options = kept ? *kept : fallback;
   sqlparser::ParserArena tree;
   Compiler::parse(prepared.text, tree);
   if (!tree.getParseResult()) ASTHelper::throwInvalidAST();
   options.bindLater = true;
   options.parameterValues.reset();
   // The caller's options serve its own statement again afterwards.
   struct FormScope {
      CompilationOptions& options;
      CompilationOptions::CursorForm previous;
      ~FormScope() { options.cursorForm = previous; }
   } form{options, options.cursorForm};
   options.cursorForm = CompilationOptions::CursorForm::Prepared;
   // The same plan as analysed keeps the code compiled from it, unless that code reads changed catalog objects.
   if (!mustReplace && analysesToTheSamePlan(transaction, prepared, *tree.getParseResult(), options)) {
      prepared.checkedInputs = session.getCompilationInputsKey();
      log.discard();
      return;
   }
   std::unique_ptr<Statement> compiled = compileQueryStatement(transaction, *tree.getParseResult(), options, prepared.parameterTypes);
   // Only queries and data modifications are ever compiled again; their text stays one.
   if (!compiled) ASTHelper::throwInvalidAST();
   const std::string& key = keyTextOf(compiled.get());
   // Other session inputs that give the same plan-cache key leave the statement as it is; its plan text becomes
   // the one of this analysis, which the next check compares with.
   if (!mustReplace && !key.empty() && key == keyTextOf(prepared.statement.get())) {
      if (auto* kept = dynamic_cast<QueryInterfaceStatement*>(prepared.statement.get())) {
         QueryInterfaceStatement::ResultDescription description = kept->getResultDescription();
         description.planText = planTextOf(compiled.get());
         // The same key holds for other values of the lifted constants, which the session's inputs may have changed.
         if (auto* now = dynamic_cast<const QueryInterfaceStatement*>(compiled.get()))
            description.literalValues = now->getResultDescription().literalValues;
         kept->setResultDescription(std::move(description));
      }
      prepared.checkedInputs = session.getCompilationInputsKey();
      log.discard();
      return;
   }
   try {
      checkResultShapeKept(prepared.statement.get(), compiled.get());
   } catch (const RuntimeException&) {
      // Nothing was compiled again; the inputs stay unchecked, so that each run under them is refused again.
      log.discard();
      throw;
   }
   prepared.checkedInputs = session.getCompilationInputsKey();
   if (log.active) {
      log.writer().objectEntry("statement-id");
      log.writer().uintValue(previous);
      log.writer().objectEntry("plan");
      log.writer().stringValue(key);
   }
   // The new statement's cursors are read by code of its own.
   std::shared_ptr<Statement> fetch = compileFetchStatementFor(transaction, compiled.get(), options);
   prepared.statement = std::move(compiled);
   prepared.fetchStatement = std::move(fetch);
   prepared.compiledPerBind = options.usesParameters && !options.runTimeParameters;
}

std::unique_ptr<Statement> compileDeallocateStatement(const sqlparser::Node& statement) {
   if (!statement.is(astql::Deallocate::kind)) return nullptr;
   const sqlparser::Node* name = statement.child(astql::Deallocate::name);
   return std::make_unique<DeallocateStatement>(name ? std::optional<std::string>(ASTHelper::getText(name)) : std::nullopt);
}

}
