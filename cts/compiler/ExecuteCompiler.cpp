// Compiling the parse tree of EXECUTE: the values of its parameters, and the prepared text compiled with them.
#include "cts/compiler/ExecuteCompiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/types/ComparedNumericValue.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/PreparedStatementCompiler.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "cts/compiler/SqlTextRunner.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecuteStatement.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/Compiler";

std::string typeName(Type type) {
   std::ostringstream text;
   type.format(text, true, false);
   return text.str();
}

// Whether the parameter was declared numeric, which gives no scale, and took the type of its context instead.
bool declaredNumericTypedOtherwise(const PreparedStatement& prepared, size_t index, Type target) {
   Type numeric(TypeTag::Numeric, true);
   return index < prepared.parameterTypeIds.size() && prepared.parameterTypeIds[index] == numeric.getPGType().oid &&
      target.getTag() != TypeTag::Numeric;
}

// Whether the parameter was declared numeric, which gives no scale, and took a numeric type from its context.
bool declaredNumericTypedNumeric(const PreparedStatement& prepared, size_t index, Type target) {
   Type numeric(TypeTag::Numeric, true);
   return index < prepared.parameterTypeIds.size() && prepared.parameterTypeIds[index] == numeric.getPGType().oid &&
      target.getTag() == TypeTag::Numeric;
}

// Whether the parameter took a numeric type from the context of its PREPARE and is not stored into a column: an
// EXECUTE's numeric value shows its own places in what the statement computes from it.
bool contextTypedNumericComputed(const PreparedStatement& prepared, size_t index, Type target) {
   return target.getTag() == TypeTag::Numeric && index < prepared.contextTypedParameters.size() && prepared.contextTypedParameters[index] &&
      !(index < prepared.parameterComparisons.size() && prepared.parameterComparisons[index] == ParameterComparison::Stored);
}

// An integer as the numeric of its own digits (a parameter declared numeric holds its argument's digits).
SqlValue asOwnNumeric(SqlValue value) {
   if (value.isNull() || !isIntegerTag(value.getType().getTag())) return value;
   const int64_t number = value.getIntegerValue(value.getType());
   uint32_t digits = 1;
   for (uint64_t rest = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number); rest >= 10; rest /= 10) ++digits;
   // Beyond a numeric's digits it stays as it is, for the conversion to refuse.
   if (digits > 18) return value;
   return value.castTo(Type(TypeTag::Numeric, value.getType().isNullable(), digits, 0), ErrorHandling::Trap);
}

// Whether a numeric of the type own has more places, or more digits before the point, than the numeric type holds.
bool losesDigits(Type own, Type target) {
   if (own.getTag() != TypeTag::Numeric || target.getTag() != TypeTag::Numeric) return false;
   uint32_t places = own.getSecondModifier(), wholeDigits = own.getFirstModifier() - places;
   return places > target.getSecondModifier() || wholeDigits > target.getFirstModifier() - target.getSecondModifier();
}

bool losesDigits(const SqlValue& value, Type target) { return !value.isNull() && losesDigits(value.getType(), target); }

// The numeric type of a constant double's digits as it prints them (3.456 is numeric(4,3)); none for others.
std::optional<Type> ownNumericTypeOfDouble(const algebra::Expression& value) {
   if (value.getType().getTag() != TypeTag::Double || !value.isConstant()) return std::nullopt;
   try {
      SqlValue number = value.evaluate();
      if (number.isNull()) return std::nullopt;
      return typeOfDecimalText(number.castTo(Type(TypeTag::Varchar, false), ErrorHandling::Trap).getPayload());
   } catch (const RuntimeException&) {
      return std::nullopt;
   }
}

// An argument that folds to no constant (an ARRAY constructor, a volatile call) computed as the one value of a
// query in the EXECUTE's transaction, as its text, then read as the parameter's type.
SqlValue evaluateAsQuery(TransactionBase* transaction, const sqlparser::Node& argument, Type type, const PreparedStatement& prepared) {
   auto* running = dynamic_cast<Transaction*>(transaction);
   if (!running || !argument.begin || argument.end <= argument.begin)
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "non-constant argument to prepared statement '{0}'", prepared.name));
   std::optional<std::string> text;
   bool answered = false;
   auto keep = [&](std::vector<SqlValue> row) {
      answered = true;
      if (!row.empty() && !row[0].isNull()) text = row[0].getPayload();
   };
   executeSqlStatement("SELECT CAST((" + std::string(argument.begin, argument.end) + ") AS text)", *running,
      std::make_unique<CallbackConsumer>(keep));
   if (!answered || !text) return SqlValue::fromData({}, true, type);
   return SqlValue::fromString(std::move(*text), false, Type(TypeTag::Varchar, false)).castTo(type, ErrorHandling::Trap);
}

// A constant's value, or else, as for a constant only the compiled code computes (current_setting), the query's.
SqlValue evaluateArgument(TransactionBase* transaction, const algebra::Expression& value, const sqlparser::Node& argument, Type type,
   const PreparedStatement& prepared) {
   if (value.isConstant()) {
      try {
         return value.evaluate();
      } catch (const RuntimeException& error) {
         if (!algebra::isCompileTimeLimitation(error.state)) throw;
      }
   }
   return evaluateAsQuery(transaction, argument, type, prepared);
}

// The values of the arguments, each analysed for its parameter's type and converted to it. One declared numeric
// that took another type reads the argument's text, as a client's value for it is read: 2.5 is no integer. One
// declared numeric that took a numeric type keeps a numeric argument's own digits.
std::vector<SqlValue> evaluateArguments(TransactionBase* transaction, const std::vector<const sqlparser::Node*>& arguments,
   const PreparedStatement& prepared) {
   std::vector<SqlValue> values;
   for (size_t i = 0; i < arguments.size(); ++i) {
      // A parameter that was declared but never typed by its use takes text.
      Type target = i < prepared.parameterTypes.size() && prepared.parameterTypes[i].getTag() != TypeTag::Unknown
         ? prepared.parameterTypes[i].withNullable(true)
         : Type(TypeTag::Varchar, true);
      bool throughText = declaredNumericTypedOtherwise(prepared, i, target);
      Type analysed = throughText ? Type(TypeTag::Varchar, true) : target;
      SemanticAnalysis analysis(transaction, {});
      std::unique_ptr<algebra::Expression> value = analysis.analyzeExpression(*arguments[i], analysed);
      Type given = value->getType();
      const bool ownDigits = declaredNumericTypedNumeric(prepared, i, target) || contextTypedNumericComputed(prepared, i, target);
      if (ownDigits && (given.getTag() == TypeTag::Numeric || isIntegerTag(given.getTag()))) analysed = given;
      // A double keeps the digits it prints, which a numeric without a scale would take from it.
      if (ownDigits)
         if (std::optional<Type> own = ownNumericTypeOfDouble(*value)) analysed = own->withNullable(true);
      // So does a quoted number ('2.0' is numeric(2,1)).
      if (ownDigits && given.isString() && value->isConstant())
         if (std::optional<Type> own = typeOfDecimalText(value->evaluate().getPayload())) analysed = own->withNullable(true);
      // The conversions of a value stored into a column of the type.
      if (!analysis.coerceExpression(value, analysed, true))
         throw RuntimeException(makeSqlstate("42804"),
            LocalizedString(modulePath, "parameter ${0} of type {1} cannot be coerced to the expected type {2}", std::to_string(i + 1),
               typeName(given), typeName(analysed)));
      SqlValue result = evaluateArgument(transaction, *value, *arguments[i], analysed, prepared);
      values.push_back(throughText ? result.castTo(target, ErrorHandling::Trap) : std::move(result));
   }
   return values;
}

// Hands the values to the EXECUTE: packed for a statement compiled once to read them when it runs
// (each value of its parameter's type), else the prepared text compiled with them as constants into
// the EXECUTE's own statement, whose numeric columns may then take the digits of the values (valueDigits).
void bindValues(TransactionBase* transaction, ExecuteStatement& execute, const PreparedStatement& prepared, bool compiledOnce,
   std::vector<SqlValue> values, CompilationOptions& options, bool valueDigits = false, const std::vector<Type>* types = nullptr) {
   if (compiledOnce) {
      if (!values.empty()) execute.bindParameters(std::make_shared<const ParameterBlock>(SqlValue::packParameters(values)));
      return;
   }
   sqlparser::ParserArena tree;
   Compiler::parse(prepared.text, tree);
   if (!tree.getParseResult()) ASTHelper::throwInvalidAST();
   options.parameterValues = std::move(values);
   // In cursor form as the prepared statement: a portal's Execute may fill its cursor with it.
   CompilationOptions::CursorForm form = options.cursorForm;
   options.cursorForm = CompilationOptions::CursorForm::Prepared;
   std::unique_ptr<Statement> bound;
   try {
      bound = compileQueryStatement(transaction, *tree.getParseResult(), options, types ? *types : prepared.parameterTypes);
   } catch (...) {
      options.cursorForm = form;
      throw;
   }
   options.cursorForm = form;
   if (!bound) ASTHelper::throwInvalidAST();
   checkResultShapeKept(prepared.statement.get(), bound.get(), valueDigits);
   execute.bindStatement(std::move(bound));
}

// A statement prepared without its values whose constant fails raises that error as it is bound; one compiled
// for each set of values meets it, or not, as it is compiled with them.
void raiseBoundError(const PreparedStatement& prepared) {
   auto* query = dynamic_cast<const QueryInterfaceStatement*>(prepared.statement.get());
   if (!prepared.compiledPerBind && query && query->getResultDescription().boundError) throw *query->getResultDescription().boundError;
}

// The end of the EXECUTE's chain: the prepared statement it runs, or else the statement compiled with
// the values of an EXECUTE of the chain, which runs in its place; neither for a missing name or a chain
// that loops, which the EXECUTE reports when it runs.
std::tuple<PreparedStatement*, const Statement*> chainEndOf(const ExecuteStatement& execute, Session& session) {
   const ExecuteStatement* current = &execute;
   // A chain longer than the session's prepared statements passes one of them twice.
   for (size_t step = 0; step <= session.getPreparedStatementCount(); ++step) {
      if (current->getBound()) return {nullptr, current->getBound()};
      PreparedStatement* prepared = session.findPreparedStatement(current->getName());
      if (!prepared) break;
      current = dynamic_cast<const ExecuteStatement*>(prepared->statement.get());
      if (!current) return {prepared, nullptr};
   }
   return {nullptr, nullptr};
}

// The prepared statement a chain of EXECUTEs ends in runs unchanged when the chain runs: where it needs
// to, it is compiled again first, as an EXECUTE naming it would compile it.
void recompileChainEnd(TransactionBase* transaction, const PreparedStatement& chain, Session& session, CompilationOptions& options) {
   auto* start = dynamic_cast<const ExecuteStatement*>(chain.statement.get());
   if (!start || !options.consumer || !options.consumer->sharesCompiledCode()) return;
   PreparedStatement* end = std::get<PreparedStatement*>(chainEndOf(*start, session));
   if (end && !end->compiledPerBind && needsRecompilation(*end, session)) recompilePreparedStatement(transaction, *end, options);
}

// The EXECUTE of a prepared statement compiled for each run runs its text compiled now, in its place.
void bindCompiledForThisRun(TransactionBase* transaction, ExecuteStatement& execute, Session& session, CompilationOptions& options) {
   PreparedStatement* end = std::get<PreparedStatement*>(chainEndOf(execute, session));
   if (!end || !compiledForEachRun(*end)) return;
   sqlparser::ParserArena tree;
   Compiler::parse(end->text, tree);
   if (!tree.getParseResult()) ASTHelper::throwInvalidAST();
   execute.bindStatement(Compiler(transaction, tree.getParseResult()).compile(options));
}

}

std::unique_ptr<Statement> compileExecuteStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options) {
   if (!statement.is(astql::Execute::kind)) return nullptr;
   std::string name = ASTHelper::getText(statement.child(astql::Execute::name));
   std::vector<const sqlparser::Node*> arguments;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, statement.child(astql::Execute::args)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* argument = ASTHelper::listValue(iterator);
      if (!argument) ASTHelper::throwInvalidAST();
      arguments.push_back(argument);
   }
   // Without values the prepared statement is found when the EXECUTE runs: it may be prepared later.
   Session* session = transaction ? transaction->tryGetSession() : nullptr;
   if (!session) return std::make_unique<ExecuteStatement>(std::move(name), arguments.size());
   if (arguments.empty()) {
      // A statement prepared later, or one of a chain of EXECUTEs, is found when it runs.
      PreparedStatement* direct = session->findPreparedStatement(name);
      if (direct) recompileChainEnd(transaction, *direct, *session, options);
      if (direct && !needsRecompilation(*direct, *session)) raiseBoundError(*direct);
      if (!direct || !needsRecompilation(*direct, *session)) {
         auto execute = std::make_unique<ExecuteStatement>(std::move(name), 0);
         if (direct) bindCompiledForThisRun(transaction, *execute, *session, options);
         return execute;
      }
   }
   PreparedStatement& prepared = ExecuteStatement::lookUp(name, *session);
   if (arguments.size() != prepared.getParameterCount())
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "wrong number of parameters for prepared statement '{0}', expected {1} parameters but got {2}",
            name, std::to_string(prepared.getParameterCount()), std::to_string(arguments.size())));
   auto execute = std::make_unique<ExecuteStatement>(std::move(name), arguments.size());
   // Code made for a consumer that shares it may replace the prepared statement's; any other
   // consumer's code serves this EXECUTE alone.
   bool replaces = options.consumer && options.consumer->sharesCompiledCode();
   bool recompiled = !prepared.compiledPerBind && replaces && needsRecompilation(prepared, *session);
   if (recompiled) recompilePreparedStatement(transaction, prepared, options);
   raiseBoundError(prepared);
   bool compiledOnce = !prepared.compiledPerBind && (recompiled || !needsRecompilation(prepared, *session)) &&
      arguments.size() == prepared.parameterTypes.size();
   // Compiled with the values, the statement latches the relations its regclass values name, to print their names.
   if (!arguments.empty() && outputsRegClass(prepared)) compiledOnce = false;
   if (compiledOnce && arguments.empty()) return execute;
   std::vector<SqlValue> values;
   bool valueDigits = false;
   std::vector<Type> types = prepared.parameterTypes;
   {
      // Conversions read the session's settings through the current transaction.
      CurrentTransactionScope current(*transaction);
      values = evaluateArguments(transaction, arguments, prepared);
      // A value the type of its parameter would round is compiled into the statement, which it runs once; the
      // statement's rows are described as it runs, with the digits the value gives them.
      for (size_t i = 0; i < values.size(); ++i) {
         const Type target = i < prepared.parameterTypes.size() ? prepared.parameterTypes[i] : Type();
         if (declaredNumericTypedNumeric(prepared, i, target) || contextTypedNumericComputed(prepared, i, target))
            values[i] = asOwnNumeric(std::move(values[i]));
      }
      // A whole number of more digits than a numeric holds, given for a parameter declared numeric, is compiled in as
      // the integer it is (a bigint column still takes 9223372036854775807).
      for (size_t i = 0; i < values.size() && i < types.size(); ++i)
         if (declaredNumericTypedNumeric(prepared, i, types[i]) && !values[i].isNull() && isIntegerTag(values[i].getType().getTag())) {
            types[i] = values[i].getType().withNullable(true);
            compiledOnce = false;
            valueDigits = true;
         }
      // One a computation shows with other places than its parameter's type is compiled in as well.
      for (size_t i = 0; i < values.size() && i < prepared.parameterTypes.size(); ++i) {
         const Type target = prepared.parameterTypes[i];
         const bool otherPlaces = contextTypedNumericComputed(prepared, i, target) && !values[i].isNull() &&
            values[i].getType().getTag() == TypeTag::Numeric && values[i].getType().getSecondModifier() != target.getSecondModifier();
         if (otherPlaces || (declaredNumericTypedNumeric(prepared, i, target) && losesDigits(values[i], target))) {
            compiledOnce = false;
            valueDigits = true;
         }
      }
      // Packed as the parameters' types, which the compiled code reads.
      if (compiledOnce)
         for (size_t i = 0; i < values.size(); ++i)
            if (values[i].getType() != prepared.parameterTypes[i]) values[i] = values[i].castTo(prepared.parameterTypes[i], ErrorHandling::Trap);
   }
   bindValues(transaction, *execute, prepared, compiledOnce, std::move(values), options, valueDigits, &types);
   return execute;
}

PreparedStatement* fetchSourceOf(const ExecuteStatement& execute, Session& session) {
   return std::get<PreparedStatement*>(chainEndOf(execute, session));
}

std::shared_ptr<Statement> compilePortalFetch(TransactionBase* transaction, const ExecuteStatement& execute, CompilationOptions& options) {
   auto end = chainEndOf(execute, transaction->getSession());
   if (PreparedStatement* source = std::get<PreparedStatement*>(end)) return source->fetchStatement;
   return compileFetchStatementFor(transaction, std::get<const Statement*>(end), options);
}

bool outputsRegClass(const PreparedStatement& prepared) {
   auto* query = dynamic_cast<const QueryInterfaceStatement*>(prepared.statement.get());
   if (!query) return false;
   const std::vector<Type>& types = query->getResultDescription().columnTypes;
   return std::any_of(types.begin(), types.end(), [](Type type) { return type.getTag() == TypeTag::RegClass; });
}

std::optional<SqlValue> numericWithOwnDigits(std::string_view text, Type target, bool otherPlaces) {
   if (target.getTag() != TypeTag::Numeric) return std::nullopt;
   std::optional<Type> own = typeOfDecimalText(text);
   if (!own) return std::nullopt;
   const bool kept = otherPlaces && own->getSecondModifier() != target.getSecondModifier();
   if (!kept && !losesDigits(*own, target)) return std::nullopt;
   return SqlValue::fromString(std::string(text), false, Type(TypeTag::Varchar, false)).castTo(*own, ErrorHandling::Trap);
}

std::unique_ptr<ExecuteStatement> compileProtocolExecute(TransactionBase* transaction, PreparedStatement& prepared,
   std::vector<SqlValue> values, std::string portalName, CompilationOptions& options, bool valuesCompiledIn, bool valueDigits) {
   Session& session = transaction->getSession();
   if (needsRecompilation(prepared, session)) recompilePreparedStatement(transaction, prepared, options);
   recompileChainEnd(transaction, prepared, session, options);
   raiseBoundError(prepared);
   auto execute = std::make_unique<ExecuteStatement>(prepared.name, values.size(), true, std::move(portalName));
   bindValues(transaction, *execute, prepared, !prepared.compiledPerBind && !valuesCompiledIn, std::move(values), options, valueDigits);
   bindCompiledForThisRun(transaction, *execute, session, options);
   return execute;
}

}
