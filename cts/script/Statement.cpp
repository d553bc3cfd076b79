// The statements of a compiled function body: what each subtree does, and the check of a body
// against its function's declaration.
#include "cts/script/Statement.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda::script {

namespace {

// Answers three questions about a compiled function body by walking its statement tree: whether it
// always exits, what it does to the database and which kinds of functions it calls, and how far a
// break or return inside it reaches. Behaviour is a set of bits that each statement joins from its
// parts, down to the expressions and plan operators. checkBehavior compares the result for the
// root with the function's declaration and throws on a conflict. The answers are static: they
// cover each path that could run, whatever the conditions turn out to be.
constexpr const char* modulePath = "norda/cts/script/Statement";

[[noreturn]] void refuse(const char* message) { throw RuntimeException(makeSqlstate("42P13"), LocalizedString(modulePath, message)); }

}

Statement::~Statement() = default;

// Null means that the statement cannot be replaced by a single expression. Block and Return
// override this.
std::unique_ptr<algebra::Expression> Statement::releaseInlineExpression() { return nullptr; }

// Refuses a body that does more than its declaration permits and returns the behaviour bits
// otherwise. The first violation decides the message. A VOLATILE function passes all four
// volatility tests, a STABLE one may read and call stable functions, and an IMMUTABLE one may do
// none of the four.
uint32_t Statement::checkBehavior(const UDFFunctionInterface& interface) const {
   // Only functions with a single result value must exit on each path. Table-valued functions,
   // whose result type has entries, and void functions may run off the end.
   if (interface.resultType.entries.empty() && interface.resultType.type.getTag() != TypeTag::Void && !alwaysExits())
      refuse("control flow reaches end of non-void function");
   const uint32_t behavior = getBehavior();
   const FunctionBehavior volatility = interface.behavior;
   if ((behavior & WritesDatabase) && volatility != FunctionBehavior::Volatile)
      refuse("database writes are only allowed in VOLATILE functions");
   if ((behavior & ReadsDatabase) && volatility == FunctionBehavior::Immutable)
      refuse("database reads are only allowed in STABLE or VOLATILE functions");
   if ((behavior & CallsVolatileFunction) && volatility != FunctionBehavior::Volatile)
      refuse("volatile functions can only be called from VOLATILE functions");
   if ((behavior & CallsStableFunction) && volatility == FunctionBehavior::Immutable)
      refuse("stable functions can only be called from STABLE or VOLATILE functions");
   return behavior;
}

// Joins one bit for each kind of call found, so the number of calls does not matter. An immutable
// call adds nothing.
uint32_t getExpressionBehavior(const algebra::Expression& expression) {
   uint32_t behavior = 0;
   expression.enumerate([&](const algebra::Expression& node) {
      if (node.getKind() == algebra::ExpressionKind::UDF) {
         FunctionBehavior called = static_cast<const algebra::UDFExpression&>(node).getBehavior();
         if (called == FunctionBehavior::Volatile) behavior |= Statement::CallsVolatileFunction;
         if (called == FunctionBehavior::Stable) behavior |= Statement::CallsStableFunction;
      }
      // Goes on after a call, so that calls nested in its arguments count too.
      return EnumerationMode::Continue;
   });
   return behavior;
}

bool Statement::Block::alwaysExits() const {
   // One such statement is enough, since what follows it cannot be reached: a return followed by
   // an assignment still exits. An empty block does not.
   return std::ranges::any_of(statements, [](const auto& statement) { return statement->alwaysExits(); });
}

uint32_t Statement::Block::getBehavior() const {
   uint32_t behavior = 0;
   for (const auto& statement : statements) behavior |= statement->getBehavior();
   return behavior;
}

Statement::ExitScope Statement::Block::getExitScope() const {
   ExitScope scope = ExitScope::None;
   // Taking the maximum relies on the order of the enumerators, with None lowest and Function
   // highest. A block that holds both a break and a return yields Function.
   for (const auto& statement : statements) scope = std::max(scope, statement->getExitScope());
   return scope;
}

std::unique_ptr<algebra::Expression> Statement::Block::releaseInlineExpression() {
   // With exactly one statement the question is passed down, so nested blocks of one statement
   // each still lead to the expression. With none or several nothing is released, and the tree
   // stays intact.
   return statements.size() == 1 ? statements.front()->releaseInlineExpression() : nullptr;
}

Statement::Return::Return(std::unique_ptr<algebra::Expression> value) : value(std::move(value)) {}

Statement::Return::~Return() = default;

// Moves the value out, after which getBehavior of this statement yields 0. Any checkBehavior must
// therefore come first. A return without a value gives null as well.
std::unique_ptr<algebra::Expression> Statement::Return::releaseInlineExpression() { return std::move(value); }

uint32_t Statement::Return::getBehavior() const { return value ? getExpressionBehavior(*value) : 0; }

namespace {

// The elements are dereferenced without a test, so the list must not contain null. An empty list
// gives 0.
uint32_t behaviorOf(const std::vector<std::unique_ptr<algebra::Expression>>& expressions) {
   uint32_t behavior = 0;
   for (const auto& expression : expressions) behavior |= getExpressionBehavior(*expression);
   return behavior;
}

// This overload and the next let optional parts of a statement be null, which then add no bits.
uint32_t behaviorOf(const Statement* statement) { return statement ? statement->getBehavior() : 0; }

uint32_t behaviorOf(const algebra::Expression* expression) { return expression ? getExpressionBehavior(*expression) : 0; }

}

Statement::EvaluateExpression::EvaluateExpression(uint32_t target, std::unique_ptr<algebra::Expression> expression)
   : target(target), expression(std::move(expression)) {}

Statement::EvaluateExpression::EvaluateExpression(std::unique_ptr<algebra::Expression> expression) : expression(std::move(expression)) {}

Statement::EvaluateExpression::~EvaluateExpression() = default;

// Unlike the value of a Return, the expression is required here and must not be null.
uint32_t Statement::EvaluateExpression::getBehavior() const { return getExpressionBehavior(*expression); }

Statement::Yield::Yield(std::vector<std::unique_ptr<algebra::Expression>> values) : values(std::move(values)) {}

Statement::Yield::~Yield() = default;

uint32_t Statement::Yield::getBehavior() const { return behaviorOf(values); }

Statement::AppendString::AppendString(uint32_t target, std::vector<std::unique_ptr<algebra::Expression>> pieces)
   : target(target), pieces(std::move(pieces)) {}

Statement::AppendString::~AppendString() = default;

uint32_t Statement::AppendString::getBehavior() const { return behaviorOf(pieces); }

Statement::If::If(std::unique_ptr<algebra::Expression> condition, std::unique_ptr<Statement> thenBranch, std::unique_ptr<Statement> elseBranch)
   : condition(std::move(condition)), thenBranch(std::move(thenBranch)), elseBranch(std::move(elseBranch)) {}

Statement::If::~If() = default;

// Without an else branch a false condition goes on behind the statement, so the answer is no even
// if the then branch returns.
bool Statement::If::alwaysExits() const { return elseBranch && thenBranch->alwaysExits() && elseBranch->alwaysExits(); }

uint32_t Statement::If::getBehavior() const {
   // Joins both branches and the condition, because which branch runs is not known here. A write
   // in the else branch alone marks the whole statement as writing.
   return behaviorOf(elseBranch.get()) | thenBranch->getBehavior() | getExpressionBehavior(*condition);
}

Statement::ExitScope Statement::If::getExitScope() const {
   return std::max(thenBranch->getExitScope(), elseBranch ? elseBranch->getExitScope() : ExitScope::None);
}

Statement::Loop::Loop(std::unique_ptr<Statement> init, std::unique_ptr<algebra::Expression> preCondition, std::unique_ptr<Statement> step,
   std::unique_ptr<Statement> body, std::unique_ptr<algebra::Expression> postCondition, std::unique_ptr<Statement> preConditionSetup,
   std::unique_ptr<Statement> postConditionSetup)
   : init(std::move(init)), preCondition(std::move(preCondition)), step(std::move(step)), body(std::move(body)),
     postCondition(std::move(postCondition)), preConditionSetup(std::move(preConditionSetup)), postConditionSetup(std::move(postConditionSetup)) {}

Statement::Loop::~Loop() = default;

// Each part of a loop may be missing, hence the overloads that accept null. The setup statements
// of both conditions count like the body.
uint32_t Statement::Loop::getBehavior() const {
   return behaviorOf(init.get()) | behaviorOf(preCondition.get()) | behaviorOf(step.get()) | behaviorOf(body.get()) |
      behaviorOf(postCondition.get()) | behaviorOf(preConditionSetup.get()) | behaviorOf(postConditionSetup.get());
}

Statement::ExitScope Statement::Loop::getExitScope() const {
   // A break or continue in the body ends at this loop and is of no concern outside, so it becomes
   // None. Only a return passes through to the enclosing statement.
   return body && body->getExitScope() == ExitScope::Function ? ExitScope::Function : ExitScope::None;
}

Statement::Throw::Throw(uint32_t sqlState, std::unique_ptr<algebra::Expression> message) : sqlState(sqlState), message(std::move(message)) {}

Statement::Throw::~Throw() = default;

// The message must not be null, and functions called to build it count like those called anywhere
// else.
uint32_t Statement::Throw::getBehavior() const { return getExpressionBehavior(*message); }

Statement::Sprintf::Sprintf(uint32_t target, uint32_t targetMaxLength, SprintfPattern pattern,
   std::vector<std::unique_ptr<algebra::Expression>> arguments)
   : target(target), targetMaxLength(targetMaxLength), pattern(std::move(pattern)), arguments(std::move(arguments)) {}

Statement::Sprintf::~Sprintf() = default;

Statement::DebugSleep::DebugSleep(std::unique_ptr<algebra::Expression> duration) : duration(std::move(duration)) {}

Statement::DebugSleep::~DebugSleep() = default;

Statement::DebugPrint::DebugPrint(std::vector<std::unique_ptr<algebra::Expression>> values) : values(std::move(values)) {}

Statement::DebugPrint::~DebugPrint() = default;

Statement::SQL::SQL(std::unique_ptr<algebra::ExecutionTarget> plan) : plan(std::move(plan)) {}

Statement::SQL::~SQL() = default;

uint32_t Statement::SQL::getBehavior() const { return getPlanBehavior(*plan); }

// Walks the operator tree from the root. A kind that returns directly ends the walk at that
// operator, while one that breaks out of the switch goes on to its inputs.
uint32_t Statement::SQL::getPlanBehavior(const algebra::Operator& plan) {
   using Kind = algebra::OperatorKind;
   switch (plan.getKind()) {
      // Scans of files and cursors count as database reads just like tables, so a function that
      // scans a CSV file cannot be declared IMMUTABLE.
      case Kind::ApacheArrowScan:
      case Kind::BinaryScan:
      case Kind::CSVScan:
      case Kind::CursorScan:
      case Kind::ParquetScan:
      case Kind::RCFileScan:
      case Kind::RVXScan:
      case Kind::VirtualTable: return ReadsDatabase;
      // The script's own tables are no part of the database.
      case Kind::TableScan: return algebra::isScriptTableId(static_cast<const algebra::TableScan&>(plan).getRelationId()) ? 0u : ReadsDatabase;
      case Kind::TableSample: return ReadsDatabase;
      // What a data change reads is not counted: writing already asks for the most.
      case Kind::Insert: return algebra::isScriptTableId(static_cast<const algebra::Insert&>(plan).getRelation().id) ? 0u : WritesDatabase;
      case Kind::Update:
         // Changing one of the script's own tables is no write, but the break lets the inputs be
         // examined: if the new values come from a database table, the result is ReadsDatabase.
         if (algebra::isScriptTableId(static_cast<const algebra::Update&>(plan).getRelationId().id)) break;
         return WritesDatabase;
      case Kind::Delete:
         if (algebra::isScriptTableId(static_cast<const algebra::Delete&>(plan).getRelationId().id)) break;
         return WritesDatabase;
      case Kind::UDTableFunction: {
         // The bit follows the declared volatility of the called function. An immutable table
         // function adds nothing.
         FunctionBehavior called = static_cast<const algebra::UDTableFunction&>(plan).getBehavior();
         if (called == FunctionBehavior::Volatile) return CallsVolatileFunction;
         return called == FunctionBehavior::Stable ? CallsStableFunction : 0u;
      }
      case Kind::IterationIncrement: return 0;
      case Kind::ExplicitScan: {
         // The scanned operator hangs on a shared holder and is followed from here. Either pointer
         // may be null, which counts as 0. An operator shared by two scans is visited twice, which
         // does not change the joined bits.
         const auto& holder = static_cast<const algebra::ExplicitScan&>(plan).getHolder();
         return holder && holder->op ? getPlanBehavior(*holder->op) : 0;
      }
      default: break;
   }
   // Other operators add nothing themselves and pass on what their inputs do. A join of a table
   // scan and a stable table function gives ReadsDatabase together with CallsStableFunction; an
   // operator without inputs gives 0.
   uint32_t behavior = 0;
   plan.enumerateInputs([&](const algebra::Operator& input) { behavior |= getPlanBehavior(input); });
   return behavior;
}

Statement::Select::Select(std::vector<uint32_t> targets, std::unique_ptr<algebra::ExecutionTarget> plan, std::unique_ptr<Statement> body,
   std::unique_ptr<Statement> elseBranch)
   : SQL(std::move(plan)), targets(std::move(targets)), body(std::move(body)), elseBranch(std::move(elseBranch)) {}

Statement::Select::~Select() = default;

uint32_t Statement::Select::getBehavior() const {
   // Adds the row block and the else branch to the plan's own bits, so a query that only reads
   // counts as writing if its row block inserts into a database table.
   return getPlanBehavior(getPlan()) | behaviorOf(body.get()) | behaviorOf(elseBranch.get());
}

Statement::ExitScope Statement::Select::getExitScope() const {
   // The query is itself the loop of its row block, so a break there ends here and only a return
   // reaches further.
   if (body && body->getExitScope() == ExitScope::Function) return ExitScope::Function;
   // The else branch runs outside the iteration, so its break belongs to an enclosing loop and its
   // scope is passed on unchanged.
   return elseBranch ? elseBranch->getExitScope() : ExitScope::None;
}

}
