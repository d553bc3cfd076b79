// The script language of user-defined functions: the body parsed by the script parser and analysed
// into the statement tree, with its variables in nested scopes. Script variables are read as
// parameters of the expressions, by the index of the variable.
#include "cts/script/NordaScriptLanguage.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/script/ScriptGrammar.hpp"
#include "cts/script/ScriptTableColumns.hpp"
#include "cts/script/Statement.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace norda::script {

namespace {

using sqlparser::Node;
using ExpressionPtr = std::unique_ptr<algebra::Expression>;
using StatementPtr = std::unique_ptr<Statement>;

constexpr const char* modulePath = "norda/cts/script/NordaScriptLanguage";

template <typename... Arguments>
[[noreturn]] void refuse(const char* message, Arguments&&... arguments) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message, std::forward<Arguments>(arguments)...));
}


std::string typeText(Type type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

class ScriptSemanticAnalysis;

// One lexical scope: the names it declares itself, and whether break and continue may stand in it.
struct ScriptScope {
   const ScriptScope* parent = nullptr;
   const UDFFunctionInterface& interface;
   ScriptSemanticAnalysis& analysis;
   std::vector<UDFParameter>& variables;
   std::unordered_map<std::string, uint32_t> names;
   bool inLoop = false;

   ScriptScope child() const { return ScriptScope{this, interface, analysis, variables, {}, inLoop}; }

   // The variable of the name in this scope or an enclosing one; none when no scope declares it.
   std::optional<uint32_t> find(const std::string& name) const {
      for (const ScriptScope* scope = this; scope; scope = scope->parent)
         if (auto found = scope->names.find(name); found != scope->names.end()) return found->second;
      return std::nullopt;
   }

   uint32_t declareVariable(const std::string& name, Type type) { return declare({name, type, "", {}}); }

   // A table variable has its columns as entries and no type of its own.
   uint32_t declareTable(const std::string& name, std::vector<UDFParameterEntry> columns) {
      return declare({name, Type(TypeTag::Void, true), "", std::move(columns)});
   }

   // The table variable of the name, the first scope that holds the name deciding; none for a scalar or an unknown name.
   std::optional<uint32_t> findTable(const std::string& name) const {
      std::optional<uint32_t> index = find(name);
      if (!index || variables[*index].entries.empty()) return std::nullopt;
      return index;
   }

   private:
   uint32_t declare(UDFParameter variable) {
      auto index = static_cast<uint32_t>(variables.size());
      names[variable.name] = index;
      variables.push_back(std::move(variable));
      return index;
   }
};

// Single-part names are first looked up as the scalar variables of the current scope.
class ScriptSemanticAnalysis final : public SemanticAnalysis {
   public:
   explicit ScriptSemanticAnalysis(Transaction& transaction) : SemanticAnalysis(&transaction, {}) {}

   ExpressionPtr lookupNamedParameter(const std::string& name) override {
      if (!current) return nullptr;
      std::optional<uint32_t> index = current->find(name);
      if (!index) return nullptr;
      const UDFParameter& variable = current->variables[*index];
      if (!variable.entries.empty()) return nullptr;
      return std::make_unique<algebra::Parameter::ExplicitParameter>(*index, variable.type);
   }

   // An unqualified name of a table variable names it in embedded statements, before any catalog table.
   std::optional<LocalTable> resolveTableName(const std::string& name) override {
      if (!current) return std::nullopt;
      std::optional<uint32_t> index = current->findTable(name);
      if (!index) return std::nullopt;
      LocalTable table{algebra::scriptTableId(*index), {}};
      for (const UDFParameterEntry& column : current->variables[*index].entries) table.columns.emplace_back(column.name, column.type);
      return table;
   }

   const ScriptScope* current = nullptr;
   // The arena of the body's parse, where call statements get their expression nodes.
   sqlparser::ParserArena* arena = nullptr;
   // The queries that compute the subqueries of the statement being analysed, to run before it.
   std::vector<StatementPtr> setup;
};

// Makes a scope the one whose variables the analysis sees, until it ends.
class CurrentScope {
   public:
   explicit CurrentScope(const ScriptScope& scope) noexcept : analysis(scope.analysis), previous(analysis.current) { analysis.current = &scope; }
   CurrentScope(const CurrentScope&) = delete;
   CurrentScope& operator=(const CurrentScope&) = delete;
   ~CurrentScope() { analysis.current = previous; }

   private:
   ScriptSemanticAnalysis& analysis;
   const ScriptScope* previous;
};

// Whether an expression holds a subquery anywhere: a sublink, EXISTS or UNIQUE.
bool holdsSubquery(const Node* node) {
   if (!node || node->isToken()) return false;
   if (node->is(astql::SubLink::kind)) return true;
   if (node->is(astql::UnaryExpression::kind) &&
      (node->variant() == astql::UnaryExpression::Exists || node->variant() == astql::UnaryExpression::Unique))
      return true;
   for (uint32_t i = 0; i < node->childCount(); ++i)
      if (holdsSubquery(node->child(i))) return true;
   return false;
}

std::unique_ptr<algebra::ExecutionTarget> analyzeSQLStatement(ScriptScope& scope, const Node& node);

// The query SELECT expression, over no table: it has exactly one row.
std::unique_ptr<algebra::ExecutionTarget> analyzeAsQuery(ScriptScope& scope, const Node& node) {
   sqlparser::ParserArena& arena = *scope.analysis.arena;
   const sqlparser::SourceSpan span{node.begin, node.end};
   Node* target = arena.make(span, astql::Target::kind, 0, {const_cast<Node*>(&node), nullptr, nullptr});
   Node* select = arena.make(span, astql::Select::kind, 0, {nullptr, arena.list(target), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
   return analyzeSQLStatement(scope, *select);
}

// The queries that the expressions analysed since the last take need, to run in order before whatever
// uses them; null when there are none.
StatementPtr takeSetup(ScriptSemanticAnalysis& analysis) {
   if (analysis.setup.empty()) return nullptr;
   std::vector<StatementPtr> statements = std::move(analysis.setup);
   analysis.setup.clear();
   if (statements.size() == 1) return std::move(statements.front());
   return std::make_unique<Statement::Block>(std::move(statements));
}

ExpressionPtr analyzeScriptExpression(ScriptScope& scope, const Node& node, Type expected) {
   ScriptSemanticAnalysis& analysis = scope.analysis;
   // A subquery is joined to the query its expression is evaluated over, and a script's expression has
   // none: the expression becomes a query of its own whose value a hidden variable takes before the
   // statement runs.
   if (holdsSubquery(&node)) {
      std::unique_ptr<algebra::ExecutionTarget> plan = analyzeAsQuery(scope, node);
      const Type type = plan->getOutputs().front()->getType();
      // The hidden variable needs a type of values: not the untyped NULL's, nor a call's without result.
      if (type.getTag() == TypeTag::Unknown)
         throw RuntimeException(makeSqlstate("42P18"),
            LocalizedString(modulePath, "could not determine the data type of an expression with a subquery; cast it to a type"));
      if (type.getTag() == TypeTag::Void) refuse("variables must not be void");
      const uint32_t variable = scope.declareVariable("", type);
      analysis.setup.push_back(std::make_unique<Statement::Select>(std::vector<uint32_t>{variable}, std::move(plan), nullptr, nullptr));
      return std::make_unique<algebra::Parameter::ExplicitParameter>(variable, type);
   }
   CurrentScope current(scope);
   ExpressionPtr expression = analysis.analyzeExpression(node, expected);
   if (!analysis.getParameterTypes().empty()) refuse("query parameters not allowed in scripts");
   for (OptimizerPass pass : {OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering})
      expression->optimize(pass, expression, false, {});
   return expression;
}

// Any conversion the type system has, to exactly the target type.
void convertExpression(ExpressionPtr& expression, Type target) {
   const Type given = expression->getType();
   if (given == target) return;
   if (target.isNullable() && expression->getKind() == algebra::ExpressionKind::Const &&
      static_cast<const algebra::Const&>(*expression).getValue().isNull()) {
      expression = algebra::Const::createNull(target);
      return;
   }
   Type adjusted = given.withNullable(target.isNullable());
   if (adjusted != target && !codegen::TypeLogic::findCast(adjusted, target))
      refuse("unable to convert {0} to {1}", typeText(given), typeText(target));
   expression = std::make_unique<algebra::Cast>(std::move(expression), target, algebra::Cast::Mode::Trap);
}

// x = x || ... on a dynamic string variable appends to it in place: the pieces after the variable
// itself; none for any other assignment. A string type of limited length keeps the assignment, whose
// conversion applies the limit.
std::optional<std::vector<ExpressionPtr>> appendedPieces(ExpressionPtr& value, uint32_t target, Type type) {
   if (!type.isString() || !type.isDynamicString() || type.getFirstModifier() != 0) return std::nullopt;
   algebra::Expression* found = value.get();
   if (found->getKind() == algebra::ExpressionKind::Cast) {
      algebra::Expression& operand = static_cast<algebra::Cast&>(*found).getOperand();
      if (operand.getType().isString()) found = &operand;
   }
   auto* call = dynamic_cast<algebra::BuiltinExpression*>(found);
   if (!call || call->getFunctionId() != functionnumbers::Concat || call->getArguments().empty()) return std::nullopt;
   auto* first = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(call->getArguments().front().get());
   if (!first || first->getId() != target) return std::nullopt;
   std::vector<ExpressionPtr> pieces;
   for (size_t i = 1; i < call->getArguments().size(); ++i) pieces.push_back(std::move(call->getArguments()[i]));
   value.reset();
   return pieces;
}

// A condition converted to boolean, keeping its nullability.
ExpressionPtr analyzeCondition(ScriptScope& scope, const Node& node, const char* message) {
   ExpressionPtr condition = analyzeScriptExpression(scope, node, Type(TypeTag::Bool, false));
   if (!scope.analysis.coerceExpression(condition, Type(TypeTag::Bool, false), true)) refuse(message);
   return condition;
}

StatementPtr analyzeStatement(ScriptScope& scope, const Node* node);

StatementPtr analyzeOptional(ScriptScope& scope, const Node* node) { return node ? analyzeStatement(scope, node) : nullptr; }

StatementPtr analyzeList(ScriptScope& scope, const Node& list) {
   ScriptScope inner = scope.child();
   std::vector<StatementPtr> statements;
   for (const Node* cell = &list; cell; cell = cell->child(astql::ScriptStatementList::next))
      if (const Node* statement = cell->child(astql::ScriptStatementList::statement)) statements.push_back(analyzeStatement(inner, statement));
   return std::make_unique<Statement::Block>(std::move(statements));
}

StatementPtr analyzeDeclaration(ScriptScope& scope, const Node& node) {
   const std::string name = ASTHelper::getLiteralText(node.child(astql::ScriptDeclaration::name));
   if (scope.find(name)) refuse("declaration of '{0}' shadows another variable", name);
   // The declaration empties the table each time it runs.
   if (node.variant() == astql::ScriptDeclaration::Table)
      return std::make_unique<Statement::InitializeVariable>(
         scope.declareTable(name, analyzeTableColumns(scope.analysis, node.child(astql::ScriptDeclaration::type))));
   ExpressionPtr value;
   if (const Node* initial = node.child(astql::ScriptDeclaration::value)) value = analyzeScriptExpression(scope, *initial, Type());
   Type type;
   if (const Node* written = node.child(astql::ScriptDeclaration::type)) {
      if (!written->is(astql::ScriptExtendedType::kind)) ASTHelper::throwInvalidAST();
      type = scope.analysis.analyzeTypeName(*written->child(astql::ScriptExtendedType::type), 0, nullptr)
                .withNullable(!written->child(astql::ScriptExtendedType::notNull));
   } else if (value) {
      type = value->getType();
   }
   // An untyped NULL gives a variable no type either.
   if ((!value && !node.child(astql::ScriptDeclaration::type)) || type.getTag() == TypeTag::Void || type.getTag() == TypeTag::Unknown)
      refuse("variables must not be void");
   uint32_t index = scope.declareVariable(name, type);
   if (!value) return std::make_unique<Statement::InitializeVariable>(index);
   convertExpression(value, type);
   return std::make_unique<Statement::EvaluateExpression>(index, std::move(value));
}

StatementPtr analyzeReturn(ScriptScope& scope, const Node& node) {
   const Node* written = node.child(astql::ScriptReturn::value);
   const UDFParameter& result = scope.interface.resultType;
   if (!result.entries.empty()) {
      if (written) refuse("cannot return a value in table-generating functions");
      return std::make_unique<Statement::Return>(nullptr);
   }
   if (result.type.getTag() == TypeTag::Void) {
      if (written) refuse("cannot return a value in void functions");
      return std::make_unique<Statement::Return>(nullptr);
   }
   if (!written) refuse("value expected after return");
   ExpressionPtr value = analyzeScriptExpression(scope, *written, Type());
   const Type found = value->getType();
   if (!scope.analysis.coerceExpression(value, result.type, true))
      refuse("Cannot return {0} from a function returning {1}", typeText(found), typeText(result.type));
   return std::make_unique<Statement::Return>(std::move(value));
}

// Base 36, first character most significant; bytes other than digits and capitals count 0.
uint32_t packSqlState(std::string_view text) {
   uint32_t packed = 0;
   for (char c : text) {
      uint32_t digit = c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') : c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A' + 10) : 0;
      packed = packed * 36 + digit;
   }
   return packed;
}

StatementPtr analyzeThrow(ScriptScope& scope, const Node& node) {
   const std::string state = ASTHelper::getLiteralText(node.child(astql::ScriptThrow::sqlState));
   if (state.size() != 5) refuse("Expected a 5-character SQLSTATE error code, got '{0}'", state);
   const Type text(TypeTag::Varchar, false);
   ExpressionPtr message = analyzeScriptExpression(scope, *node.child(astql::ScriptThrow::message), text);
   const Type found = message->getType();
   if (!scope.analysis.coerceExpression(message, text, true))
      refuse("Expected string for error message, got expression of type {0}", typeText(found));
   return std::make_unique<Statement::Throw>(packSqlState(state), std::move(message));
}

StatementPtr analyzeLoop(ScriptScope& scope, const Node& node) {
   ScriptScope inner = scope.child();
   const char* message = "loop condition must be boolean";
   StatementPtr init = analyzeOptional(inner, node.child(astql::ScriptLoop::declaration));
   const Node* pre = node.child(astql::ScriptLoop::preCondition);
   ExpressionPtr preCondition = pre ? analyzeCondition(inner, *pre, message) : nullptr;
   // A condition is tested once per round, and so are its subqueries.
   StatementPtr preSetup = takeSetup(scope.analysis);
   StatementPtr step = analyzeOptional(inner, node.child(astql::ScriptLoop::step));
   inner.inLoop = true;
   StatementPtr body = analyzeOptional(inner, node.child(astql::ScriptLoop::body));
   inner.inLoop = false;
   const Node* post = node.child(astql::ScriptLoop::postCondition);
   ExpressionPtr postCondition = post ? analyzeCondition(inner, *post, message) : nullptr;
   StatementPtr postSetup = takeSetup(scope.analysis);
   return std::make_unique<Statement::Loop>(std::move(init), std::move(preCondition), std::move(step), std::move(body), std::move(postCondition),
      std::move(preSetup), std::move(postSetup));
}

bool isStringType(const Type& type) {
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
      case TypeTag::Char1: return true;
      default: return false;
   }
}

// The values of types with a sprintf function of their own are formatted by it; every other value as its text.
ExpressionPtr prepareSprintfValue(ExpressionPtr value) {
   const Type type = value->getType();
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
      case TypeTag::Bytea:
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::Interval:
      case TypeTag::Bool: return value;
      default: convertExpression(value, Type(TypeTag::Varchar, type.isNullable())); return value;
   }
}

// sprintf(variable, 'pattern', values...): the pattern parsed now, the values analysed in order.
StatementPtr analyzeSprintf(ScriptScope& scope, const std::vector<const Node*>& values) {
   const char* needsVariable = "sprintf requires a string variable as first argument";
   const Node* first = values.empty() ? nullptr : values[0];
   if (!first || !first->is(astql::ColumnRef::kind) || first->child(astql::ColumnRef::indirection)) refuse(needsVariable);
   const std::string name = ASTHelper::getLiteralText(first->child(astql::ColumnRef::name));
   std::optional<uint32_t> target = scope.find(name);
   if (!target) refuse("unknown variable '{0}'", name);
   const Type targetType = scope.variables[*target].type;
   if (!scope.variables[*target].entries.empty() || !isStringType(targetType)) refuse(needsVariable);
   const Node* pattern = values.size() < 2 ? nullptr : values[1];
   if (!pattern || !pattern->is(astql::Literal::kind) || pattern->variant() != astql::Literal::String)
      refuse("sprintf requires a string pattern as second argument");
   std::vector<ExpressionPtr> arguments;
   for (size_t i = 2; i < values.size(); ++i) arguments.push_back(analyzeScriptExpression(scope, *values[i], Type()));
   SprintfPattern parsed = parseSprintfPattern(ASTHelper::getLiteralText(pattern->child(astql::Literal::value)), static_cast<uint32_t>(arguments.size()));
   for (ExpressionPtr& argument : arguments) argument = prepareSprintfValue(std::move(argument));
   // The length limit of char(n) and varchar(n); 0 for none.
   const uint32_t maxLength = targetType.getTag() == TypeTag::Char1 ? 1 : targetType.getTag() == TypeTag::Clob ? 0 : targetType.getFirstModifier();
   return std::make_unique<Statement::Sprintf>(*target, maxLength, std::move(parsed), std::move(arguments));
}

// A call of a function with table parameters, or with TABLE(...) arguments: a table parameter takes a
// table variable whose columns are the parameter's, by name and type; scalar arguments are converted to
// their parameter's types. No null flag or default applies to a table.
std::optional<StatementPtr> analyzeTableCall(ScriptScope& scope, const QualifiedName& written, const std::vector<const Node*>& values) {
   const bool tableArguments = std::ranges::any_of(values, [](const Node* value) { return value && value->is(astql::TableArg::kind); });
   SemanticAnalysis& analysis = scope.analysis;
   const SchemaLookupResult callee = analysis.lookupSchemaObject(written, NameClass::Function);
   const std::string name = written.toString();
   if (!callee.found() || callee.entry.kind != SchemaEntryKind::Function) {
      if (tableArguments) refuse("unknown function {0}", name);
      return std::nullopt;
   }
   const auto& catalog = static_cast<const Schema&>(*callee.ns.catalog);
   const auto id = static_cast<SchemaObjectId>(callee.entry.id);
   Transaction& transaction = Transaction::requireCurrentTransaction();
   auto function = catalog.getLocked<norda::Function>(transaction, id);
   const UDFFunctionInterface& interface = function->interface;
   const bool tableParameters = std::ranges::any_of(interface.arguments, [](const UDFParameter& parameter) { return !parameter.entries.empty(); });
   if (!tableArguments && !tableParameters) return std::nullopt;
   if (!hasPrivileges(transaction, {const_cast<Schema*>(&catalog), id, SchemaEntryKind::Function}, ExecutePrivilege))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied to execute {0}", name));
   std::vector<ExpressionPtr> arguments;
   for (size_t i = 0; i < values.size(); ++i) {
      const Node* value = values[i];
      if (value->is(astql::TableArg::kind)) {
         if (value->variant() == astql::TableArg::Query) refuse("table parameters in execute calls not yet supported");
         const QualifiedName table = ASTHelper::getQualifiedName(value->child(astql::TableArg::body), ASTHelper::NameKind::Qualified);
         std::optional<uint32_t> variable = table.schema.empty() && table.database.empty() ? scope.findTable(table.name) : std::nullopt;
         if (!variable) refuse("table argument required in execution of {0}", name);
         arguments.push_back(std::make_unique<algebra::Parameter::ExplicitParameter>(*variable, Type(TypeTag::Void, true)));
         continue;
      }
      if (i >= interface.arguments.size()) refuse("wrong number of arguments in execution of {0}", name);
      arguments.push_back(analyzeScriptExpression(scope, *value, interface.arguments[i].type));
   }
   if (arguments.size() != interface.arguments.size()) refuse("wrong number of arguments in execution of {0}", name);
   for (size_t i = 0; i < arguments.size(); ++i) {
      const UDFParameter& parameter = interface.arguments[i];
      const auto* passed = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(arguments[i].get());
      const bool passesTable = passed && !scope.variables[passed->getId()].entries.empty();
      if (parameter.entries.empty()) {
         convertExpression(arguments[i], parameter.type);
         continue;
      }
      if (!passesTable) refuse("table argument required in execution of {0}", name);
      const std::vector<UDFParameterEntry>& columns = scope.variables[passed->getId()].entries;
      const bool same = columns.size() == parameter.entries.size() &&
         std::ranges::equal(columns, parameter.entries, [](const UDFParameterEntry& a, const UDFParameterEntry& b) { return a.name == b.name && a.type == b.type; });
      if (!same) refuse("table argument schema mismatch in execution of {0}", name);
   }
   if (!function->getCallEntry())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Function {0} has no compiled code that a call could run.", name));
   Type resultType = interface.resultType.type;
   if (interface.strict) resultType = resultType.withNullable(true);
   auto call = std::make_unique<algebra::UDFExpression>(&catalog, id, function->name, std::move(arguments), resultType, interface.behavior);
   return std::make_unique<Statement::EvaluateExpression>(std::move(call));
}

// A call statement: the built-ins debug_print(values...) and debug_sleep(milliseconds), or any
// function call, evaluated for its effect; a call of a function without effects generates no code.
StatementPtr analyzeCall(ScriptScope& scope, const Node& node) {
   const Node* name = node.child(astql::ScriptCall::name);
   const Node* arguments = node.child(astql::ScriptCall::args);
   const QualifiedName written = ASTHelper::getFunctionName(name);
   const bool builtin = written.database.empty() && written.schema.empty();
   std::vector<const Node*> values;
   ASTHelper::ListIterator cell;
   for (ASTHelper::listBegin(cell, arguments); cell.entry; ASTHelper::listNext(cell)) values.push_back(ASTHelper::listValue(cell));
   if (builtin && written.name == "debug_print") {
      std::vector<ExpressionPtr> printed;
      for (const Node* value : values) printed.push_back(analyzeScriptExpression(scope, *value, Type()));
      return std::make_unique<Statement::DebugPrint>(std::move(printed));
   }
   if (builtin && written.name == "sprintf") return analyzeSprintf(scope, values);
   if (builtin && written.name == "debug_sleep") {
      if (values.size() != 1) refuse("debug_sleep requires an integer argument");
      ExpressionPtr duration = analyzeScriptExpression(scope, *values.front(), Type());
      convertExpression(duration, Type(TypeTag::Integer, false));
      return std::make_unique<Statement::DebugSleep>(std::move(duration));
   }
   if (std::optional<StatementPtr> tableCall = analyzeTableCall(scope, written, values)) return std::move(*tableCall);
   // The call as the expression name(arguments).
   sqlparser::ParserArena& arena = *scope.analysis.arena;
   const sqlparser::SourceSpan span{node.begin, node.end};
   Node* call = arena.make(span, astql::FunctionCall::kind, 0, {const_cast<Node*>(name), const_cast<Node*>(arguments), nullptr, nullptr, nullptr, nullptr});
   Node* function = arena.make(span, astql::FunctionSpec::kind, 0, {call, nullptr, nullptr, nullptr, nullptr});
   // With a subquery among its arguments the call is the query's only column, whose value nobody reads.
   if (holdsSubquery(function)) return std::make_unique<Statement::Select>(std::vector<uint32_t>{}, analyzeAsQuery(scope, *function), nullptr, nullptr);
   return std::make_unique<Statement::EvaluateExpression>(analyzeScriptExpression(scope, *function, Type()));
}

// The foreign keys a DELETE or UPDATE could break, and those of a table into itself, are checked by
// statements that run after the change, which a script's embedded statement does not run: such a change
// is refused rather than left unchecked.
void refuseUncheckedKeyChanges(const CompiledStatementContext& context) {
   RowChange change;
   switch (context.statementKind) {
      case CompiledStatementContext::Insert:
      case CompiledStatementContext::Copy: change = RowChange::Insert; break;
      case CompiledStatementContext::Update: change = RowChange::Update; break;
      case CompiledStatementContext::Delete: change = RowChange::Delete; break;
      default: return;
   }
   auto* transaction = dynamic_cast<Transaction*>(TransactionBase::getCurrentTransaction());
   if (!transaction) return;
   for (const RuntimeQualifiedSchemaObjectId& written : context.indirectDependencies) {
      if (!written.schema || written.id == noSchemaObjectId ||
          (written.kind != SchemaEntryKind::Table && written.kind != SchemaEntryKind::TableData))
         continue;
      if (changeNeedsForeignKeyChecks(*transaction, *written.schema, written.id, change))
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath,
            "a script cannot change these rows of table '{0}' yet: checked foreign keys guard them",
            written.schema->getLocked<Relation>(*transaction, written.id)->name));
   }
}

// An embedded statement analysed as SQL, with the script's variables visible as parameters, and optimised.
std::unique_ptr<algebra::ExecutionTarget> analyzeSQLStatement(ScriptScope& scope, const Node& node) {
   ScriptScope inner = scope.child();
   SemanticAnalysis::AnalyzedStatement analyzed;
   {
      CurrentScope current(inner);
      analyzed = scope.analysis.analyzeStatement(node);
   }
   // Of the statements the grammar admits only SELECT INTO has no plan: it would create a table.
   if (!analyzed.plan)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "SELECT INTO cannot be used in a script: the columns of a query become variables of their names"));
   if (scope.analysis.usesParameters() || !analyzed.context->parameterTypes.empty()) refuse("query parameters not allowed in scripts");
   // The client's COPY streams belong to the statement the client sent, not to a function it calls.
   if (analyzed.context->copyFromStdin || analyzed.context->copyToStdout)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "COPY from STDIN or to STDOUT cannot be used in a script"));
   refuseUncheckedKeyChanges(*analyzed.context);
   Optimizer::optimizePlan(analyzed.plan);
   return std::move(analyzed.plan);
}

// The table variables the plan reads, by table id.
void collectReadTableVariables(const algebra::Operator& plan, std::unordered_set<uint32_t>& ids) {
   if (plan.getKind() == algebra::OperatorKind::TableScan && algebra::isScriptTableId(static_cast<const algebra::TableScan&>(plan).getRelationId()))
      ids.insert(static_cast<const algebra::TableScan&>(plan).getRelationId());
   if (plan.getKind() == algebra::OperatorKind::ExplicitScan) {
      const auto& holder = static_cast<const algebra::ExplicitScan&>(plan).getHolder();
      if (holder && holder->op) collectReadTableVariables(*holder->op, ids);
   }
   plan.enumerateInputs([&](const algebra::Operator& input) { collectReadTableVariables(input, ids); });
}

// The first UPDATE or DELETE of one of the table variables in the plan; null without one.
const algebra::Operator* findRowChangeOf(const algebra::Operator& plan, const std::unordered_set<uint32_t>& ids) {
   if (plan.getKind() == algebra::OperatorKind::Update && ids.contains(static_cast<const algebra::Update&>(plan).getRelationId().id))
      return &plan;
   if (plan.getKind() == algebra::OperatorKind::Delete && ids.contains(static_cast<const algebra::Delete&>(plan).getRelationId().id))
      return &plan;
   const algebra::Operator* found = nullptr;
   plan.enumerateInputs([&](const algebra::Operator& input) {
      if (!found) found = findRowChangeOf(input, ids);
   });
   return found;
}

// The same for the statement and the statements inside it.
const algebra::Operator* findRowChangeOf(const Statement* statement, const std::unordered_set<uint32_t>& ids) {
   if (!statement) return nullptr;
   switch (statement->getKind()) {
      case Statement::BlockKind:
         for (const StatementPtr& inner : static_cast<const Statement::Block&>(*statement).getStatements())
            if (const algebra::Operator* found = findRowChangeOf(inner.get(), ids)) return found;
         return nullptr;
      case Statement::IfKind: {
         const auto& branch = static_cast<const Statement::If&>(*statement);
         if (const algebra::Operator* found = findRowChangeOf(&branch.getThen(), ids)) return found;
         return findRowChangeOf(branch.getElse(), ids);
      }
      case Statement::LoopKind: {
         const auto& loop = static_cast<const Statement::Loop&>(*statement);
         for (const Statement* inner : {loop.getInit(), loop.getStep(), loop.getBody(), loop.getPreConditionSetup(), loop.getPostConditionSetup()})
            if (const algebra::Operator* found = findRowChangeOf(inner, ids)) return found;
         return nullptr;
      }
      case Statement::SQLKind: return findRowChangeOf(static_cast<const Statement::SQL&>(*statement).getPlan(), ids);
      case Statement::SelectKind: {
         const auto& select = static_cast<const Statement::Select&>(*statement);
         if (const algebra::Operator* found = findRowChangeOf(select.getPlan(), ids)) return found;
         if (const algebra::Operator* found = findRowChangeOf(select.getBody(), ids)) return found;
         return findRowChangeOf(select.getElse(), ids);
      }
      default: return nullptr;
   }
}

// A query delivers its rows into variables named after its columns: once, declared after the statement,
// or per row, declared inside the row block; statements without rows take no blocks.
StatementPtr analyzeSQL(ScriptScope& scope, const Node& node) {
   std::unique_ptr<algebra::ExecutionTarget> plan = analyzeSQLStatement(scope, *node.child(astql::ScriptSQL::statement));
   const Node* rowBlock = node.child(astql::ScriptSQL::rowBlock);
   const Node* elseBlock = node.child(astql::ScriptSQL::elseBlock);
   if (!plan->getProducesRows()) {
      if (rowBlock) refuse("cannot iterate over results of statements");
      if (elseBlock) refuse("statements cannot have an ELSE clause");
      return std::make_unique<Statement::SQL>(std::move(plan));
   }
   StatementPtr elseBranch;
   if (elseBlock) {
      ScriptScope elseScope = scope.child();
      elseBranch = analyzeStatement(elseScope, elseBlock);
   }
   std::vector<uint32_t> targets;
   const auto& outputs = plan->getOutputs();
   const auto& names = plan->getOutputNames();
   if (rowBlock) {
      ScriptScope rowScope = scope.child();
      for (size_t i = 0; i < outputs.size(); ++i) targets.push_back(rowScope.declareVariable(names[i], outputs[i]->getType()));
      rowScope.inLoop = true;
      StatementPtr body = analyzeStatement(rowScope, rowBlock);
      // The row block runs while the query reads its rows, and an update or a delete changes a variable's rows
      // in place: the query would read rows the block changed or moved.
      std::unordered_set<uint32_t> read;
      collectReadTableVariables(*plan, read);
      if (const algebra::Operator* change = read.empty() ? nullptr : findRowChangeOf(body.get(), read)) {
         if (change->getKind() == algebra::OperatorKind::Update)
            throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath,
               "table variable {0} cannot be updated in the row block of a query that reads it", static_cast<const algebra::Update&>(*change).getName()));
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath,
            "table variable {0} cannot be deleted from in the row block of a query that reads it", static_cast<const algebra::Delete&>(*change).getFrom()));
      }
      return std::make_unique<Statement::Select>(std::move(targets), std::move(plan), std::move(body), std::move(elseBranch));
   }
   // Control never goes on after the statement with its variables unset.
   auto noRows = std::make_unique<Statement::Throw>(packSqlState("21000"), algebra::Const::createString("SELECT query returned no rows"));
   if (!elseBranch) {
      elseBranch = std::move(noRows);
   } else if (!elseBranch->alwaysExits()) {
      std::vector<StatementPtr> both;
      both.push_back(std::move(elseBranch));
      both.push_back(std::move(noRows));
      elseBranch = std::make_unique<Statement::Block>(std::move(both));
   }
   for (size_t i = 0; i < outputs.size(); ++i) {
      if (scope.find(names[i])) refuse("declaration of '{0}' shadows another variable", names[i]);
      targets.push_back(scope.declareVariable(names[i], outputs[i]->getType()));
   }
   return std::make_unique<Statement::Select>(std::move(targets), std::move(plan), nullptr, std::move(elseBranch));
}

// yield hands rows to the consumer of a table-generating function: the one row of a query of constants
// directly, every other query's rows through a query loop whose body yields each row.
StatementPtr analyzeYield(ScriptScope& scope, const Node& node) {
   const std::vector<UDFParameterEntry>& columns = scope.interface.resultType.entries;
   if (columns.empty()) refuse("cannot yield a value in a scalar function");
   std::unique_ptr<algebra::ExecutionTarget> plan = analyzeSQLStatement(scope, *node.child(astql::ScriptYield::query));
   if (!plan->getProducesRows()) refuse("cannot yield a SQL statement which doesn't produce output rows");
   if (plan->getOutputs().size() != columns.size()) refuse("mismatching number of columns");
   std::vector<ExpressionPtr> values;
   if (auto slots = plan->getConstantOutputExpressions();
      slots && std::ranges::all_of(*slots, [](const ExpressionPtr* slot) { return (*slot)->collectInputs().empty(); })) {
      for (size_t i = 0; i < columns.size(); ++i) {
         values.push_back((*(*slots)[i])->clone());
         convertExpression(values.back(), columns[i].type);
      }
      return std::make_unique<Statement::Yield>(std::move(values));
   }
   ScriptScope rowScope = scope.child();
   std::vector<uint32_t> targets;
   for (size_t i = 0; i < columns.size(); ++i) {
      const Type type = plan->getOutputs()[i]->getType();
      targets.push_back(rowScope.declareVariable("", type));
      values.push_back(std::make_unique<algebra::Parameter::ExplicitParameter>(targets.back(), type));
      convertExpression(values.back(), columns[i].type);
   }
   return std::make_unique<Statement::Select>(std::move(targets), std::move(plan), std::make_unique<Statement::Yield>(std::move(values)), nullptr);
}

StatementPtr analyzeOneStatement(ScriptScope& scope, const Node* node);

// The statement, after the queries of the subqueries in its own expressions; the statements inside it
// keep theirs.
StatementPtr analyzeStatement(ScriptScope& scope, const Node* node) {
   ScriptSemanticAnalysis& analysis = scope.analysis;
   std::vector<StatementPtr> outer = std::move(analysis.setup);
   analysis.setup.clear();
   StatementPtr statement = analyzeOneStatement(scope, node);
   if (StatementPtr setup = takeSetup(analysis)) {
      std::vector<StatementPtr> both;
      both.push_back(std::move(setup));
      both.push_back(std::move(statement));
      statement = std::make_unique<Statement::Block>(std::move(both));
   }
   analysis.setup = std::move(outer);
   return statement;
}

StatementPtr analyzeOneStatement(ScriptScope& scope, const Node* node) {
   if (!node) ASTHelper::throwInvalidAST();
   switch (node->kind()) {
      case astql::ScriptStatementList::kind: return analyzeList(scope, *node);
      case astql::ScriptControl::kind: {
         bool isBreak = node->variant() == astql::ScriptControl::Break;
         if (!scope.inLoop) refuse(isBreak ? "'break' can only be used within a loop" : "'continue' can only be used within a loop");
         return std::make_unique<Statement::Control>(isBreak ? Statement::Control::Break : Statement::Control::Continue);
      }
      case astql::ScriptAssignment::kind: {
         ExpressionPtr value = analyzeScriptExpression(scope, *node->child(astql::ScriptAssignment::value), Type());
         const std::string name = ASTHelper::getLiteralText(node->child(astql::ScriptAssignment::name));
         std::optional<uint32_t> target = scope.find(name);
         if (!target) refuse("unknown variable '{0}'", name);
         convertExpression(value, scope.variables[*target].type);
         if (std::optional<std::vector<ExpressionPtr>> pieces = appendedPieces(value, *target, scope.variables[*target].type))
            return std::make_unique<Statement::AppendString>(*target, std::move(*pieces));
         return std::make_unique<Statement::EvaluateExpression>(*target, std::move(value));
      }
      case astql::ScriptDeclaration::kind: return analyzeDeclaration(scope, *node);
      case astql::ScriptIf::kind: {
         ExpressionPtr condition = analyzeCondition(scope, *node->child(astql::ScriptIf::condition), "'if' requires a boolean condition");
         StatementPtr thenBranch = analyzeStatement(scope, node->child(astql::ScriptIf::thenStatement));
         StatementPtr elseBranch = analyzeOptional(scope, node->child(astql::ScriptIf::elseStatement));
         return std::make_unique<Statement::If>(std::move(condition), std::move(thenBranch), std::move(elseBranch));
      }
      case astql::ScriptLoop::kind: return analyzeLoop(scope, *node);
      case astql::ScriptReturn::kind: return analyzeReturn(scope, *node);
      case astql::ScriptRollback::kind: return std::make_unique<Statement::Rollback>();
      case astql::ScriptThrow::kind: return analyzeThrow(scope, *node);
      case astql::ScriptCall::kind: return analyzeCall(scope, *node);
      case astql::ScriptYield::kind: return analyzeYield(scope, *node);
      case astql::ScriptSQL::kind: return analyzeSQL(scope, *node);
      default: ASTHelper::throwInvalidAST();
   }
}

}

std::unique_ptr<Statement> NordaScriptLanguage::translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
   const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
   SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const {
   CurrentTransactionScope current(transaction);
   sqlparser::ParserArena arena;
   SQLLexer lexer(body);
   scriptparser::ScriptParser parser(lexer, arena);
   parser.parse();
   ScriptSemanticAnalysis analysis(transaction);
   analysis.arena = &arena;
   ScriptScope root{nullptr, interface, analysis, variables, {}, false};
   for (const UDFParameter& parameter : interface.arguments) {
      UDFParameter variable = parameter;
      // Inside a strict function no argument is NULL.
      if (interface.strict) variable.type = variable.type.withNullable(false);
      root.names[variable.name] = static_cast<uint32_t>(variables.size());
      variables.push_back(std::move(variable));
   }
   StatementPtr tree = analyzeStatement(root, arena.getParseResult());
   tree->checkBehavior(interface);
   if (dependencies) {
      *dependencies = analysis.getReferencedObjects();
      addCalledFunctionDependencies(transaction, *dependencies);
   }
   if (qualifiedBody) *qualifiedBody = analysis.qualifyStatementText(body.data(), body.data() + body.size(), false);
   return tree;
}

}
