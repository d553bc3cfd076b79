// Aggregate calls without OVER: where they may stand, the grouping they install, their arguments
// analysed below the grouping, the argument rules of each built-in aggregate, and the aggregate
// registered with the grouping, read through its result IU.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <string>
#include <string_view>

namespace norda {

namespace {

// The numbers of the built-in aggregates within their class.
enum AggregateNumber : uint32_t {
   // The numbers arrive in analyzeAggregateCall and analyzeBuiltinAggregate as plain integers, so
   // each value must stay equal to the one by which the caller names that aggregate.
   Avg = 0,
   Count = 1,
   Max = 2,
   Min = 3,
   StddevPop = 4,
   StddevSamp = 5,
   Sum = 6,
   VarPop = 7,
   VarSamp = 8,
   Corr = 9,
   CovarPop = 10,
   CovarSamp = 11,
   BitAnd = 12,
   BitOr = 13,
   BoolAnd = 14,
   BoolOr = 15,
   ArrayAgg = 16,
   Median = 17,
   Collect = 18
};

}

// Runs before any argument is analysed. DISTINCT is permitted for every aggregate at this point,
// and those that cannot take it, such as median, corr or a user-defined one, refuse it later with
// a message of their own. ORDER BY is permitted only where the caller asks for it, which is for
// array_agg.
void SemanticAnalysis::Impl::checkAggregateCall(const sqlparser::Node& invocation, const QualifiedName& name, bool ordered) {
   if (invocation.child(astql::FunctionSpec::filter))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "FILTER not implemented yet"));
   CallModifiers permitted;
   permitted.distinct = true;
   permitted.order = ordered;
   checkCallModifiers(invocation, name, permitted);
}

// Returns with insideAggregate still set, so the caller must clear it once the arguments are dealt
// with; until then a further aggregate in this scope is refused as nested. The misplacement check
// has to come first, because it reads the flag that is set here.
std::vector<std::unique_ptr<algebra::Expression>> SemanticAnalysis::Impl::analyzeAggregateArguments(const sqlparser::Node& call, Scope& scope,
   std::vector<CollateInfo>& collations) {
   refuseMisplacedAggregate(call, scope);
   // An aggregate without a GROUP BY clause, as in select count(*) from t, still needs a grouping
   // to register with; a grouping that exists already is shared by all aggregates of the scope.
   if (!scope.hasGroupBy) scope.installGroupBy(algebra::AggregationLogic::Behavior::Static);
   scope.insideAggregate = true;
   // Both marks are cleared for each call, are set while its arguments are resolved, and are read
   // by refuseOuterLevelAggregate right after.
   scope.aggregateReadsOwnColumn = scope.aggregateReadsOuterColumn = false;
   // The operator tree handed over is the grouping's input, so whatever operators the arguments
   // need are placed below the grouping and not above it.
   auto arguments = analyzeArguments(call.child(astql::FunctionCall::args), scope, &scope.groupBy->getInput(), collations);
   refuseOuterLevelAggregate(call, scope);
   return arguments;
}

void SemanticAnalysis::Impl::refuseMisplacedAggregate(const sqlparser::Node& call, const Scope& scope) {
   // In sum(count(*)) the inner call finds insideAggregate set by the outer one and raises 42601.
   if (!scope.aggregatesAllowed || scope.insideAggregate)
      throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "aggregates are not allowed here"));
}

// Finds the query block an aggregate belongs to: the innermost one whose columns it reads. In
// select (select sum(o.x) from i) from o, the only column is found in the outer scope, so the sum
// belongs there. A call that reads no column, such as count(*), stays in its own scope.
Scope& SemanticAnalysis::Impl::aggregateLevel(const sqlparser::Node& invocation, Scope& scope) {
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   const Scope* nearest = nullptr;
   // Arguments, ORDER BY and WITHIN GROUP all count. If one of them cannot be decided, the call
   // stays in its own scope, whatever the others gave.
   for (const sqlparser::Node* part : {call ? call->child(astql::FunctionCall::args) : nullptr, call ? call->child(astql::FunctionCall::order) : nullptr,
           invocation.child(astql::FunctionSpec::group)})
      if (!findAggregateLevel(part, scope, nearest)) return scope;
   // Runs only when the nearest columns lie outside the call's own scope. If that scope is not on
   // the outer chain, the loop runs out and the call's own scope is returned.
   for (Scope* level = scope.outer; nearest && nearest != &scope && level; level = level->outer) {
      if (level != nearest) continue;
      // The aggregates whose arguments are analysed in between read its result as a column of that block.
      for (Scope* between = &scope; between != level; between = between->outer)
         if (between->insideAggregate) between->aggregateReadsOuterColumn = true;
      return *level;
   }
   return scope;
}

// Returns false when the level cannot be decided, which ends the whole search; true means that
// this subtree raised no doubt, even if it held no column. The result itself builds up in nearest,
// which stays null until a column is found.
bool SemanticAnalysis::Impl::findAggregateLevel(const sqlparser::Node* node, Scope& scope, const Scope*& nearest) {
   if (!node || node->isToken()) return true;
   // Names inside a subquery or a lambda may stand for the columns that they bind themselves.
   if (node->is(astql::SubLink::kind) || node->is(astql::Select::kind) || node->is(astql::SelectOptions::kind) ||
       node->is(astql::SetOperation::kind) || node->is(astql::Values::kind) || node->is(astql::LambdaExpression::kind))
      return false;
   if (!node->is(astql::ColumnRef::kind)) {
      for (uint32_t i = 0; i < node->childCount(); ++i)
         if (!findAggregateLevel(node->child(i), scope, nearest)) return false;
      return true;
   }
   // The name parts up to the first subscript, resolved as a column reference resolves them.
   std::vector<std::string> parts;
   // A subscript can read columns too: in a[i] both a and i take part in choosing the level. A
   // star names no single column, so it leaves the level undecided.
   if (const sqlparser::Node* subscript = collectNameParts(*node, parts))
      if (subscript->variant() == astql::Indirection::Star || !findAggregateLevel(subscript, scope, nearest)) return false;
   const Scope* found = nullptr;
   bool unique = true;
   CollateInfo ignored;
   if (parts.size() == 1) {
      // A named parameter is the same for every row, so it counts like a constant and leaves
      // nearest alone.
      if (owner && owner->lookupNamedParameter(parts[0])) return true;
      // Columns are tried before call values, and a name that is neither leaves the level
      // undecided; no error is raised here.
      if (!scope.findColumn(parts[0], true, unique, found, ignored) && !resolveCallValue(scope, parts[0], ignored, found)) return false;
   } else if (parts.size() <= 3) {
      // With t.x the schema is empty, t is the binding and x the column; with s.t.x the schema is
      // s. Names of four or more parts are left undecided.
      const std::string schema = parts.size() == 3 ? parts[0] : std::string();
      if (!scope.hasBinding(schema, parts[parts.size() - 2]) ||
          !scope.findQualifiedColumn(schema, parts[parts.size() - 2], parts.back(), unique, found, ignored))
         return false;
   } else {
      return false;
   }
   // An ambiguous name gives no level either.
   if (!unique || !found) return false;
   // The innermost scope wins; one outside the chain from scope is nearer than all of it.
   auto depth = [&](const Scope* of) {
      // Counts the steps outward: 0 for the call's own scope, 1 for the one around it. For sum(o.b
      // + i.a), o.b is found first at depth 1 and then i.a at depth 0 replaces it, so the sum
      // belongs to the inner query.
      uint32_t steps = 0;
      for (const Scope* level = &scope; level; level = level->outer, ++steps)
         if (level == of) return steps;
      return 0u;
   };
   if (!nearest || depth(found) < depth(nearest)) nearest = found;
   return true;
}

void SemanticAnalysis::Impl::refuseOuterLevelAggregate(const sqlparser::Node& call, Scope& scope) {
   // An outer column beside an own one is accepted, since it is constant while the inner rows are
   // read: sum(i.y + o.x) passes, whereas an argument that reads outer columns alone is refused.
   if (scope.aggregateReadsOuterColumn && !scope.aggregateReadsOwnColumn) throwNotSupportedYet(call, "aggregates of columns of an enclosing query");
}

void SemanticAnalysis::Impl::analyzeAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, uint32_t number,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>*, CollateInfo& collation) {
   checkAggregateCall(invocation, name, number == ArrayAgg);
   const sqlparser::Node& call = *invocation.child(astql::FunctionSpec::call);
   // Median is rewritten before analyzeAggregateArguments runs, so the ordered-set path does the
   // placement checks and the grouping for it.
   if (number == Median) {
      if (call.child(astql::FunctionCall::distinct))
         ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "MEDIAN DISTINCT not implemented yet"));
      ASTHelper::ListIterator arguments;
      ASTHelper::listBegin(arguments, call.child(astql::FunctionCall::args));
      const sqlparser::Node* key = arguments.entry ? ASTHelper::listValue(arguments) : nullptr;
      if (key) ASTHelper::listNext(arguments);
      // The list has been advanced once past the key: a missing key means no argument, and an
      // entry still left means more than one.
      if (!key || arguments.entry) throwAtNode(call, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "median requires 1 argument"));
      // median(x) is percentile_cont(.5) WITHIN GROUP (ORDER BY x).
      analyzeOrderedSetAggregate(result, invocation, 1, name, nullptr, nullptr, key, scope, collation);
      return;
   }
   std::vector<CollateInfo> collations;
   auto arguments = analyzeAggregateArguments(call, scope, collations);
   // The arguments are done, so later aggregates of the same scope, as in sum(a) + sum(b), are no
   // longer taken for nested ones.
   scope.insideAggregate = false;
   bool distinct = call.child(astql::FunctionCall::distinct) != nullptr;
   // Read before the arguments are moved away below. With no argument or with two, it stays the
   // default type.
   const Type valueType = arguments.size() == 1 ? arguments[0]->getType() : Type();
   // Removing duplicates compares the values, so each argument's type must have an equality.
   if (distinct)
      for (const auto& argument : arguments) refuseTypeWithoutEquality(argument->getType(), call);
   result = analyzeBuiltinAggregate(call, number, scope.groupBy->getAggregation(), std::move(arguments), collations, distinct, name);
   // Strings sort under the value's collation, as its comparisons do.
   const CollateInfo valueCollation = collations.size() == 1 && valueType.isString() ? collations[0] : CollateInfo();
   // Arrays are aggregated element by element, so sorting the result would mix the elements of different values.
   if (number == ArrayAgg && (distinct || call.child(astql::FunctionCall::order)) && codegen::arrayrules::isArrayTag(valueType.getTag()))
      throwNotSupportedYet(call, "ORDER BY or DISTINCT in array_agg of arrays");
   // Sorting wraps the finished aggregate in a function call, so it happens above the grouping.
   // Only array_agg gets here with an ORDER BY, because checkAggregateCall permits it for no other
   // number. An explicit order takes the place of the one that DISTINCT would bring.
   if (const sqlparser::Node* order = call.child(astql::FunctionCall::order))
      orderAggregatedArray(result, call, *order, valueType, valueCollation);
   else if (number == ArrayAgg && distinct)
      // The distinct values come in ascending order, NULL last, as a sort removes the duplicates.
      sortAggregatedArray(result, false, false, valueCollation);
   // The collation follows the result's type, not the argument's: max of a string column passes
   // the column's collation on, while count of the same column has none.
   collation = CollateInfo();
   if (result->getType().isString())
      for (CollateInfo& argumentCollation : collations) collation.merge(std::move(argumentCollation));
}

void SemanticAnalysis::Impl::analyzeUserDefinedAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
   const Schema& catalog, SchemaObjectId aggregate, const QualifiedName& name, Scope& scope, CollateInfo& collation) {
   checkAggregateCall(invocation, name, false);
   const sqlparser::Node& call = *invocation.child(astql::FunctionSpec::call);
   std::vector<CollateInfo> collations;
   auto arguments = analyzeAggregateArguments(call, scope, collations);
   // DISTINCT gets past checkAggregateCall and is refused here, before the arguments are coerced.
   if (call.child(astql::FunctionCall::distinct))
      throwAtNode(call, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "User-defined aggregates with DISTINCT are not supported."));
   coerceUserDefinedAggregateArguments(call, catalog, aggregate, arguments, "invalid argument type in call to user-defined aggregate");
   scope.insideAggregate = false;
   // Taking the first argument relies on coerceUserDefinedAggregateArguments, which throws unless
   // there is exactly one.
   result = registerUserDefinedAggregate(scope.groupBy->getAggregation(), std::move(arguments[0]), catalog, aggregate);
   collation = CollateInfo();
   if (result->getType().isString())
      for (CollateInfo& argumentCollation : collations) collation.merge(std::move(argumentCollation));
}

void SemanticAnalysis::Impl::coerceUserDefinedAggregateArguments(const sqlparser::Node& call, const Schema& catalog, SchemaObjectId aggregate,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const char* mismatch) {
   Transaction& reading = static_cast<Transaction&>(*transaction);
   std::vector<Type> parameters = catalog.getLocked<UserDefinedAggregate>(reading, aggregate)->argumentTypes;
   // Each argument takes its parameter's type; arguments beyond or short of the parameters do not fit.
   bool fits = arguments.size() == parameters.size();
   // The sizes are compared first, so the index stays within the parameters, and the loop stops at
   // the first argument that does not convert. Coercion replaces arguments in place; after a
   // failure part of them may already be converted, which does not matter because the next line
   // throws.
   for (size_t i = 0; fits && i < arguments.size(); ++i) fits = coerceExpression(arguments[i], parameters[i], true);
   if (!fits) throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, mismatch));
   // The grouping reads one value per aggregate.
   if (arguments.size() != 1) throwNotSupportedYet(call, "user-defined aggregates without exactly one argument");
   // Recorded only once the call is accepted, so a refused call adds no dependencies.
   recordUserDefinedAggregate(catalog, aggregate);
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::registerUserDefinedAggregate(algebra::AggregationLogic& logic,
   std::unique_ptr<algebra::Expression> argument, const Schema& catalog, SchemaObjectId aggregate) {
   // The logic reads the aggregate in the thread's transaction, which a view's definition has not installed.
   CurrentTransactionScope current(*transaction);
   return std::make_unique<algebra::IURef>(logic.addUserDefined(std::move(argument), catalog, aggregate, false));
}

// Collects what the statement depends on through the aggregate: the aggregate itself, its support
// functions, and the tables those functions name as dependencies.
void SemanticAnalysis::Impl::recordUserDefinedAggregate(const Schema& catalog, SchemaObjectId aggregate) {
   Transaction& reading = static_cast<Transaction&>(*transaction);
   referencedObjects.insert({&catalog, aggregate, SchemaEntryKind::UserDefinedAggregate});
   std::vector<SchemaObjectId> functions;
   {
      // The ids are copied out inside a block of its own, so the handle on the aggregate's entry
      // is gone before the functions' entries are fetched.
      auto entry = catalog.getLocked<UserDefinedAggregate>(reading, aggregate);
      // A support function may be absent, which the id noSchemaObjectId marks; such ids are
      // skipped.
      for (SchemaObjectId function : {entry->stepFunction, entry->finalFunction, entry->combineFunction})
         if (function != noSchemaObjectId) functions.push_back(function);
   }
   // The statement latches the support functions, and the tables their code reads (writes when it may), as its own.
   for (SchemaObjectId function : functions) {
      referencedObjects.insert({&catalog, function, SchemaEntryKind::Function});
      auto entry = catalog.getLocked<norda::Function>(reading, function);
      // A function entry without code counts as one that does not write.
      const bool writes = entry->code && entry->code->mayWriteTables();
      for (const SchemaDependency& dependency : entry->dependencies) {
         if (dependency.kind != SchemaEntryKind::Table) continue;
         referencedObjects.insert({&catalog, dependency.id, SchemaEntryKind::Table});
         // A table that may be written is recorded a second time, as table data, besides the plain
         // reference above. Without a statement context only the reference is kept.
         if (writes && statementContext) statementContext->indirectDependencies.insert({&catalog, dependency.id, SchemaEntryKind::TableData});
      }
   }
}

void SemanticAnalysis::Impl::orderAggregatedArray(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& call,
   const sqlparser::Node& order, const Type& valueType, const CollateInfo& valueCollation) {
   // The elements are ordered once aggregated, so the first key is the aggregated value, as written, or the value
   // under a collation of its own; a later key that is the value as written orders only equal values among
   // themselves, which leaves the array as it is.
   ASTHelper::ListIterator arguments;
   ASTHelper::listBegin(arguments, call.child(astql::FunctionCall::args));
   const sqlparser::Node* argument = ASTHelper::listValue(arguments);
   const bool distinct = call.child(astql::FunctionCall::distinct) != nullptr;
   // Keys are matched to the argument by their source text, not by meaning. In array_agg(x order
   // by x) they match; in array_agg(x order by t.x) they do not, even if both name the same
   // column, and a + b differs from a+b.
   auto text = [](const sqlparser::Node& node) { return std::string_view(node.begin, node.end - node.begin); };
   const sqlparser::Node* first = nullptr;
   CollateInfo collation = valueCollation;
   ASTHelper::ListIterator keys;
   for (ASTHelper::listBegin(keys, &order); keys.entry; ASTHelper::listNext(keys)) {
      const sqlparser::Node* key = ASTHelper::listValue(keys);
      const sqlparser::Node* value = key ? key->child(astql::SortBy::value) : nullptr;
      if (!value || !argument) ASTHelper::throwInvalidAST();
      if (text(*value) == text(*argument)) {
         // Only the first matching key decides direction, NULL placement and collation;
         // repetitions of it are skipped.
         if (!first) first = key;
         continue;
      }
      // The distinct values alone are left to order.
      if (distinct)
         throwAtNode(*value, makeSqlstate("42P10"),
            LocalizedString(semanticAnalysisModule, "in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list"));
      // A collation of its own is accepted only on the leading key. In order by x collate c, x the
      // second key is skipped, while in order by x, x collate c the second one is refused, because
      // it could reorder values that the first finds equal.
      if (!first && value->is(astql::BinaryExpression::kind) && value->variant() == astql::BinaryExpression::Collate &&
          value->child(astql::BinaryExpression::left) && text(*value->child(astql::BinaryExpression::left)) == text(*argument)) {
         checkCollatable(valueType, *value);
         collation = collationNamed(*value);
         first = key;
         continue;
      }
      throwNotSupportedYet(*key, "ORDER BY in array_agg other than by the aggregated value");
   }
   if (!first) ASTHelper::throwInvalidAST();
   refuseUnorderedType(valueType, *first);
   const bool descending = first->child(astql::SortBy::descending) != nullptr;
   const sqlparser::Node* nullsFirst = first->child(astql::SortBy::nullsFirst);
   // Without NULLS FIRST or LAST, NULL counts as the largest value: last when ascending, first
   // when descending. An explicit clause overrides this, so desc nulls last gives descending true
   // and nullsAhead false.
   const bool nullsAhead = nullsFirst ? nullsFirst->variant() == astql::Literal::True : descending;
   sortAggregatedArray(result, descending, nullsAhead, collation);
}

// Replaces the aggregate's result by a call of arraysort on it; the old expression becomes the
// first argument of the new one.
void SemanticAnalysis::Impl::sortAggregatedArray(std::unique_ptr<algebra::Expression>& result, bool descending, bool nullsAhead,
   const CollateInfo& collation) {
   std::vector<std::unique_ptr<algebra::Expression>> sortArguments;
   sortArguments.push_back(std::move(result));
   // The order is packed into one integer: 1 for descending plus 2 for NULL ahead. Plain ascending
   // gives 0, descending with its default NULL placement gives 3, and desc nulls last gives 1.
   sortArguments.push_back(algebra::Const::create(SqlValue::fromInteger((descending ? 1 : 0) | (nullsAhead ? 2 : 0), Type(TypeTag::Integer, false))));
   CollateInfo ignored;
   // The value's collation goes with the array argument, and the integer of flags gets an empty
   // one.
   result = makeNaryFunction(std::move(sortArguments), {collation, CollateInfo()}, algebra::FunctionDescriptor::find("arraysort")->id,
      "array_agg cannot order values of this type", ignored);
}

// Checks the arguments by the rules of the aggregate, registers it with the logic and returns a
// reference to the IU that holds its result. Arguments are moved into the logic, so type tests and
// collator lookups come before the add call in each case.
std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeBuiltinAggregate(const sqlparser::Node& call, uint32_t number,
   algebra::AggregationLogic& logic, std::vector<std::unique_ptr<algebra::Expression>> arguments, const std::vector<CollateInfo>& collations,
   bool distinct, const QualifiedName& name) {
   auto refuse = [&](const char* message) {
      throwAtNode(call, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, name.toString()));
   };
   // count, min and max take a value of any type: a bare NULL among their arguments is a NULL text.
   for (auto& argument : arguments) {
      if (!isUntyped(*argument)) continue;
      // count(null) thus becomes the count of a text value, whereas sum(null) is refused, as the
      // type of its argument cannot be deduced.
      if ((number == Count || number == Max || number == Min) && isNullConstant(*argument))
         assignDeducedType(argument, Type(TypeTag::Varchar, true));
      else
         throwCannotDeduceType(*argument, nullptr);
   }
   bool one = arguments.size() == 1;
   // Taken after the loop above, so that a NULL which was just given a type is seen as text.
   Type type = one ? arguments[0]->getType() : Type();
   // The collator of a string value's collation, else none.
   auto collator = [&]() -> const Collator* {
      // Reads the first collation, so it may be called only in cases that have made sure of an
      // argument. An ambiguous collation is refused even before the type is looked at.
      collations[0].checkUnambiguous(&call, statementNode());
      if (collations[0].derivation == CollateInfo::Derivation::None || !type.isString()) return nullptr;
      return collations[0].getCollator(&call, statementNode());
   };
   auto numerical = [&](const char* message) {
      if (!one || !isNumericalType(type)) refuse(message);
   };
   const algebra::IU* iu = nullptr;
   switch (number) {
      case Avg:
         numerical("AVG requires numerical arguments");
         iu = logic.addAvg(std::move(arguments[0]), distinct);
         break;
      case Count:
         if (arguments.size() > 1) refuse("too many arguments to COUNT");
         // An empty argument list stands for count(*), which counts rows, while the other two
         // forms count values.
         if (arguments.empty()) {
            iu = logic.addCountStar();
         } else if (distinct) {
            // Only the distinct form compares values and needs the collation; a plain count just
            // tells NULL from other values.
            const Collator* equality = collator();
            iu = logic.addCountDistinct(std::move(arguments[0]), equality);
         } else {
            iu = logic.addCount(std::move(arguments[0]));
         }
         break;
      case Max:
      case Min: {
         if (!one) refuse(number == Max ? "invalid arguments in call to MAX" : "invalid arguments in call to MIN");
         // PostgreSQL has no max or min of json, truth values, uuids, byte strings or records at all.
         switch (const Type type = arguments[0]->getType(); type.getTag()) {
            case TypeTag::JSON:
            case TypeTag::Bool:
            case TypeTag::UUID:
            case TypeTag::Bytea:
            case TypeTag::Struct:
               throwAtNode(call, makeSqlstate("42883"),
                  LocalizedString(semanticAnalysisModule, "function {0}({1}) does not exist", number == Max ? "max" : "min", formatType(type.withNullable(true))));
            default: break;
         }
         const Collator* order = collator();
         // DISTINCT is not passed on, because duplicates cannot change a maximum or a minimum.
         iu = number == Max ? logic.addMax(std::move(arguments[0]), order) : logic.addMin(std::move(arguments[0]), order);
         break;
      }
      case StddevPop:
         numerical("STDDEV_POP requires numerical arguments");
         iu = logic.addStddevPop(std::move(arguments[0]), distinct);
         break;
      case StddevSamp:
         numerical("STDDEV_SAMP requires numerical arguments");
         iu = logic.addStddevSamp(std::move(arguments[0]), distinct);
         break;
      case Sum:
         numerical("SUM requires numerical arguments");
         iu = logic.addSum(std::move(arguments[0]), distinct);
         break;
      case VarPop:
         numerical("VAR_POP requires numerical arguments");
         iu = logic.addVarPop(std::move(arguments[0]), distinct);
         break;
      case VarSamp:
         numerical("VAR_SAMP requires numerical arguments");
         iu = logic.addVarSamp(std::move(arguments[0]), distinct);
         break;
      case Corr:
      case CovarPop:
      case CovarSamp:
         if (distinct)
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "CORR/COVAR_POP/COVAR_SAMP DISTINCT not implemented yet"));
         // The two flags tell the three apart: corr passes false and false, covar_pop true and
         // false, covar_samp true and true. The helper returns a finished expression, so the
         // common return at the end is bypassed.
         return analyzePairedStatistic(call, number != Corr, number == CovarSamp, logic, std::move(arguments));
      case BitAnd:
      case BitOr:
         if (!one || !isIntegralType(type)) refuse(number == BitAnd ? "BIT_AND requires integer arguments" : "BIT_OR requires integer arguments");
         // Duplicates do not change a bitwise AND or OR, so DISTINCT is accepted and has no
         // effect.
         iu = number == BitAnd ? logic.addBitAnd(std::move(arguments[0])) : logic.addBitOr(std::move(arguments[0]));
         break;
      case BoolAnd:
      case BoolOr:
         if (!one || type.getTag() != TypeTag::Bool)
            refuse(number == BoolAnd ? "BOOL_AND requires boolean arguments" : "BOOL_OR requires boolean arguments");
         // On truth values the bitwise AND and OR are the logical ones, so the same aggregates
         // serve both.
         iu = number == BoolAnd ? logic.addBitAnd(std::move(arguments[0])) : logic.addBitOr(std::move(arguments[0]));
         break;
      case ArrayAgg:
         if (!one) refuse("invalid arguments in call to ARRAY_AGG");
         if (distinct) {
            // Distinct elements are told apart under the value's collation, so strings it holds
            // equal count as duplicates.
            const Collator* equality = collator();
            iu = logic.addArrayAggDistinct(std::move(arguments[0]), equality);
         } else {
            iu = logic.addArrayAgg(std::move(arguments[0]));
         }
         break;
      // analyzeAggregateCall rewrites median before it gets here, so this answers only callers
      // that pass the number directly.
      case Median: ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "MEDIAN not implemented yet"));
      case Collect:
         if (!one || type.getTag() != TypeTag::Geography) refuse("{0} requires geography arguments");
         iu = logic.addCollect(std::move(arguments[0]), distinct);
         break;
      default: ASTHelper::throwInvalidAST();
   }
   // Each case that reaches this point has set the IU; the others have returned or thrown.
   return std::make_unique<algebra::IURef>(iu);
}

}
