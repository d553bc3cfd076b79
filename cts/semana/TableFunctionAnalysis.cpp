// Table functions: calls in FROM and in expressions resolved to a built-in function that produces rows,
// their arguments checked and converted, and the rows' columns bound under the function's name.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/BuiltinFunctionNames.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

// Turns a call that yields rows into an algebra operator and binds its columns in a scope. FROM
// items enter through analyzeTableFunction and calls inside expressions through
// analyzeTableFunctionAsScalar; both meet in analyzeTableFunctionCall, which looks up the callee
// and dispatches on these numbers. A helper for a single function checks and converts the
// arguments, creates the output IUs and describes them as column entries. The operator owns the
// IUs while the scope's binding keeps plain pointers to them, so the operator has to outlive the
// use of the binding. An expression call gets a private scope and is then placed on the rows of
// the enclosing block.
constexpr uint32_t confusionMatrixNumber = 0;
constexpr uint32_t queryPlanNumber = 1;
constexpr uint32_t logNumber = 2;
constexpr uint32_t jsonArrayElementsNumber = 3;
constexpr uint32_t availableExtensionsNumber = 6;
constexpr uint32_t optionsToTableNumber = 7;
constexpr uint32_t predictNumber = 8;
constexpr uint32_t jsonEachNumber = 4;
constexpr uint32_t kmeansNumber = 5;
constexpr uint32_t regexpMatchesNumber = 9;
constexpr uint32_t sequenceNumber = 10;
constexpr uint32_t trainNumber = 11;
constexpr uint32_t unnestNumber = 12;
constexpr uint32_t regexpSplitToTableNumber = 13;

// Selects the branch of the series analysis that steps by an interval. It is a plain function so
// that allOf can take it as a pointer, in the same way as isNumericArgumentTag.
bool isDateLikeTag(TypeTag tag) { return tag == TypeTag::Date || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ; }

// generate_series and sequence: start, stop and step of one type, or time stamps with an interval step.
std::unique_ptr<algebra::Operator> analyzeSequenceFunction(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const std::string& function, Scope& scope, std::unique_ptr<algebra::Operator> input, const sqlparser::Node* aliasName,
   std::vector<Scope::ColumnEntry>& columns) {
   // No signature takes the arguments: 42883, as for a function that does not exist.
   auto fail = [&](const char* message) {
      // The code after a call of fail relies on it not returning: arguments[1] is read right after
      // the count check, for instance.
      impl.throwAtNode(position, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, message, function));
   };
   std::vector<CollateInfo> collations;
   // The argument analysis gets the address of input and may put another operator in its place.
   // That is why input is moved into the table function only at the end, after the arguments are
   // done.
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   if (arguments.size() < 2 || arguments.size() > 3) fail("wrong number of arguments when calling '{0}'");
   // String literals take the type of the other arguments.
   auto typeOf = [](const algebra::Expression& argument) { return isStringLiteral(argument) ? Type(TypeTag::Unknown, false) : argument.getType(); };
   // The merge changes common in place, starting from the type of start and widening it by stop.
   // The step is left out here because for date-like bounds it has a different type; the numeric
   // branch merges it later.
   Type common = typeOf(*arguments[0]);
   if (!impl.mergeElementType(common, typeOf(*arguments[1]))) fail("'{0}' requires start and stop to be of a compatible type");
   // Every typed argument must be of the series' kind: no conversion from strings or truth values at run time.
   auto allOf = [&](bool (*kind)(TypeTag), size_t count) {
      // The loop stops at the shorter of count and the argument list, so a count of 3 also works
      // for a two-argument call whose default step is not added yet.
      for (size_t i = 0; i < count && i < arguments.size(); ++i) {
         TypeTag tag = typeOf(*arguments[i]).getTag();
         // Untyped and Void arguments pass, as they have no kind of their own to contradict the
         // series; the conversions further down decide about them.
         if (!kind(tag) && !isUntypedTag(tag) && tag != TypeTag::Void) return false;
      }
      return true;
   };
   std::unique_ptr<algebra::Expression> zero;
   // The branch depends on the merged type of start and stop alone. It also decides whether a
   // missing step has a default.
   if (isNumericArgumentTag(common.getTag())) {
      if (!allOf(isNumericArgumentTag, 3)) fail("'{0}' requires numerical types or date-like types");
      // Small integers stay small (a series of smallint bounds and step is one of smallint values);
      // double precision bounds keep their type.
      if (arguments.size() == 3) {
         // An explicit step takes part in the result type: the merge can widen common beyond the
         // type of the two bounds, and the bounds are then converted to it as well.
         if (!impl.mergeElementType(common, typeOf(*arguments[2]))) fail("'{0}' requires the step size to be of a compatible type");
      } else {
         // The default step of 1 is an integer, but it is not merged into common. Two smallint
         // bounds without a step therefore keep common at smallint, and the loop below converts
         // the 1 to smallint instead of widening the series.
         arguments.push_back(algebra::Const::createInt(1, Type(TypeTag::Integer, false)));
      }
      // Start, stop and step are converted to one type, the same type that the zero below and the
      // output column are created with.
      for (auto& argument : arguments)
         if (!impl.coerceExpression(argument, common.withNullable(false), true)) fail("cast for '{0}' failed");
      zero = algebra::Const::createInt(0, common.withNullable(false));
   } else if (isDateLikeTag(common.getTag())) {
      // Two arguments passed the general count check, but only the numeric branch can supply a
      // step. A series from one date to another without an interval is refused here.
      if (arguments.size() != 3) fail("wrong number of arguments when calling '{0}'");
      // Only the first two arguments are checked, since the third is the interval.
      if (!allOf(isDateLikeTag, 2)) fail("'{0}' requires start and stop to be of a date-like type");
      // Dates count in time stamps with time zone, as the step may hold a time of day.
      if (common.getTag() == TypeTag::Date) common = Type(TypeTag::TimestampTZ, common.isNullable());
      Type interval(TypeTag::Interval, false);
      // The step's own type is tested before any conversion is tried. A literal such as '1 day'
      // counts as untyped and is converted to an interval, while a typed integer 1 is refused
      // without asking coerceExpression.
      Type stepType = typeOf(*arguments[2]);
      if ((stepType.getTag() != TypeTag::Interval && !isUntypedTag(stepType.getTag()) && stepType.getTag() != TypeTag::Void) ||
          !impl.coerceExpression(arguments[2], interval, true))
         fail("'{0}' requires an interval as step size");
      // For date bounds common has already become TimestampTZ, so this converts the dates
      // themselves and not just the declared result type.
      for (size_t i = 0; i < 2; ++i)
         if (!impl.coerceExpression(arguments[i], common.withNullable(false), true)) fail("cast for '{0}' failed");
      // The zero has the type of the step, not of the bounds: an interval here, the common numeric
      // type in the other branch.
      zero = std::make_unique<algebra::Const>(SqlValue::makeZero(interval));
   } else {
      fail("'{0}' requires numerical types or date-like types");
   }
   // The operator receives its arguments by position: start, stop, step, zero. The zero must be
   // appended after the default step has been filled in, or it would land in the step's place.
   arguments.push_back(std::move(zero));
   std::vector<std::unique_ptr<algebra::IU>> produced;
   produced.push_back(std::make_unique<algebra::IU>(common.withNullable(false)));
   Scope::ColumnEntry column;
   // The name "index" is fixed for sequence, even with an alias. Otherwise the alias wins over the
   // function name: generate_series(1, 3) AS n gives a column n, and without the alias the column
   // is generate_series.
   column.name = function == "sequence" ? std::string("index") : aliasName ? ASTHelper::getLiteralText(aliasName) : function;
   // The entry points to the IU on the heap. Moving the vector into the operator below moves only
   // the owning pointers, so this address stays valid.
   column.iu = produced.front().get();
   columns.push_back(std::move(column));
   return std::make_unique<algebra::TableFunction>(algebra::TableFunctionKind::Sequence, std::move(input), std::move(arguments), std::move(produced));
}

// unnest: the elements of one array.
std::unique_ptr<algebra::Operator> analyzeUnnestFunction(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input, const sqlparser::Node* aliasName,
   std::vector<Scope::ColumnEntry>& columns) {
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   if (arguments.size() != 1)
      impl.throwAtNode(position, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}", name.toString()));
   Type type = arguments[0]->getType();
   algebra::TableFunctionKind kind = algebra::TableFunctionKind::Unnest;
   Type element;
   // Array types are the odd tag codes below 70, and the element type has the code just before.
   // The modifiers of the array type carry over to the element, and the element is nullable
   // because an array may hold NULLs.
   if (type.getTagCode() & 1 && type.getTagCode() < 70) {
      element = Type(static_cast<TypeTag>(type.getTagCode() - 1), true, type.getFirstModifier(), type.getSecondModifier());
   } else if (type.getTag() == TypeTag::Int2Vector || type.getTag() == TypeTag::OidVector) {
      // The two vector types are not covered by the odd-code rule, so their element types are
      // named explicitly and they get an operator kind of their own.
      kind = algebra::TableFunctionKind::UnnestVector;
      element = Type(type.getTag() == TypeTag::Int2Vector ? TypeTag::SmallInt : TypeTag::Oid, true);
   } else {
      impl.throwAtNode(position, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "'{0}' requires an array argument", name.name));
   }
   std::vector<std::unique_ptr<algebra::IU>> produced;
   produced.push_back(std::make_unique<algebra::IU>(element));
   Scope::ColumnEntry column;
   column.name = aliasName ? ASTHelper::getLiteralText(aliasName) : name.name;
   column.iu = produced.front().get();
   // The elements take the collation of the array argument.
   if (!collations.empty()) column.collation = collations.front();
   columns.push_back(std::move(column));
   return std::make_unique<algebra::TableFunction>(kind, std::move(input), std::move(arguments), std::move(produced));
}

// json_array_elements: the elements of a json array as "value"; json_each: the members of an object as "key" and
// "value". A string literal is read as json here; any other argument must be json already.
std::unique_ptr<algebra::Operator> analyzeJsonFunction(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input, bool members, std::vector<Scope::ColumnEntry>& columns) {
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   if (arguments.size() != 1)
      impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}", name.toString()));
   if (isStringLiteral(*arguments[0])) {
      try {
         // The literal is replaced by a JSON constant during analysis, so malformed text is
         // reported at the call and not when the query runs. The cast to Const relies on
         // isStringLiteral accepting constants only.
         SqlValue text = static_cast<const algebra::Const&>(*arguments[0]).getValue();
         arguments[0] = algebra::Const::create(text.castTo(Type(TypeTag::JSON, false), ErrorHandling::Trap));
      } catch (const RuntimeException& error) {
         // The conversion's message, with the state of a statement that does not fit.
         impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(error.message));
      }
   }
   // A literal has become a JSON constant by now and passes. A varchar column arrives here
   // unconverted and is refused, even if its text would be valid JSON.
   if (arguments[0]->getType().getTag() != TypeTag::JSON)
      impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}' requires a JSON argument", name.name));
   std::vector<std::unique_ptr<algebra::IU>> produced;
   // Appends to produced and columns together, so both lists keep the same order. Growing produced
   // does not disturb earlier entries, because they point to the IUs and not into the vector. The
   // collation is that of the single argument, which the count check above has ensured.
   auto addColumn = [&](const char* columnName, Type type) {
      produced.push_back(std::make_unique<algebra::IU>(type));
      Scope::ColumnEntry column;
      column.name = columnName;
      column.iu = produced.back().get();
      column.collation = collations.front();
      columns.push_back(std::move(column));
   };
   // The key must be added before the value, as the order of the calls is the order of the output
   // columns. Only json_each asks for members; json_array_elements yields the value alone.
   if (members) addColumn("key", Type(TypeTag::Varchar, false));
   addColumn("value", Type(TypeTag::JSON, false));
   return std::make_unique<algebra::TableFunction>(members ? algebra::TableFunctionKind::JsonEach : algebra::TableFunctionKind::JsonArrayElements,
      std::move(input), std::move(arguments), std::move(produced));
}

// regexp_split_to_table(text, pattern [, flags]): the elements of regexp_split_to_array of the arguments.
std::unique_ptr<algebra::Operator> analyzeRegexpSplitFunction(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input, const sqlparser::Node* aliasName,
   std::vector<Scope::ColumnEntry>& columns) {
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   if (arguments.size() < 2 || arguments.size() > 3)
      impl.throwAtNode(position, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}", name.toString()));
   // The flags are optional. The filler constant comes with a collation entry of its own, so that
   // the two lists handed to makeNaryFunction stay equally long.
   if (arguments.size() == 2) {
      arguments.push_back(makeTextConstant(""));
      collations.emplace_back();
   }
   CollateInfo collation;
   std::vector<std::unique_ptr<algebra::Expression>> split;
   // The splitting is an ordinary scalar function that returns an array. That array becomes the
   // only argument of an Unnest operator, so this table function needs no operator kind of its
   // own. The descriptor is used without a check, so the name must match a registered function.
   split.push_back(impl.makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find("regexpsplittoarray")->id,
      "unsupported data types in call to 'regexp_split_to_table'", collation));
   std::vector<std::unique_ptr<algebra::IU>> produced;
   produced.push_back(std::make_unique<algebra::IU>(Type(TypeTag::Varchar, true)));
   Scope::ColumnEntry column;
   column.name = aliasName ? ASTHelper::getLiteralText(aliasName) : name.name;
   column.iu = produced.front().get();
   columns.push_back(std::move(column));
   return std::make_unique<algebra::TableFunction>(algebra::TableFunctionKind::Unnest, std::move(input), std::move(split), std::move(produced));
}

// regexp_matches(text, pattern [, flags]): one text array of groups per match, as one column.
std::unique_ptr<algebra::Operator> analyzeRegexpMatchesFunction(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input, const sqlparser::Node* aliasName,
   std::vector<Scope::ColumnEntry>& columns) {
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   // Filling in the flags comes before the count check, which then has a single valid size: two
   // arguments become three and pass, while one or four are refused.
   if (arguments.size() == 2) {
      arguments.push_back(makeTextConstant(""));
      collations.emplace_back();
   }
   if (arguments.size() != 3)
      impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling '{0}'", name.name));
   // Each argument, flags included, is converted to varchar, so the operator sees a single
   // argument type.
   for (auto& argument : arguments)
      if (!impl.coerceExpression(argument, Type(TypeTag::Varchar, false), true))
         impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}' requires string arguments", name.name));
   std::vector<std::unique_ptr<algebra::IU>> produced;
   // Builds the type of a varchar array by the rule that an array's tag code follows its
   // element's; analyzeUnnestFunction goes the opposite way by subtracting one.
   Type textArray(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), false);
   produced.push_back(std::make_unique<algebra::IU>(textArray));
   Scope::ColumnEntry column;
   column.name = aliasName ? ASTHelper::getLiteralText(aliasName) : name.name;
   column.iu = produced.front().get();
   column.collation = collations.front();
   columns.push_back(std::move(column));
   return std::make_unique<algebra::TableFunction>(algebra::TableFunctionKind::RegexpMatches, std::move(input), std::move(arguments), std::move(produced));
}

// pg_options_to_table(options): "option_name" and "option_value" of every "name=value" element. Only text
// elements are split: the bytes of other variable-size values need not be characters.
std::unique_ptr<algebra::Operator> analyzeOptionsToTable(SemanticAnalysis::Impl& impl, const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input, std::vector<Scope::ColumnEntry>& columns) {
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = impl.analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   if (arguments.size() != 1)
      impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}", name.toString()));
   Type type = arguments[0]->getType();
   bool textArray = false;
   // Uses the same array rule as analyzeUnnestFunction, then narrows it to four element types. An
   // integer array is an array too, but leaves textArray false and is refused below.
   if (type.getTagCode() & 1 && type.getTagCode() < 70) {
      TypeTag element = static_cast<TypeTag>(type.getTagCode() - 1);
      textArray = element == TypeTag::Varchar || element == TypeTag::Char || element == TypeTag::Clob || element == TypeTag::JSON;
   }
   if (!textArray)
      impl.throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'{0}' requires a string array argument", name.name));
   std::vector<std::unique_ptr<algebra::IU>> produced;
   // The operator's outputs are told apart by position, so the name has to come before the value.
   for (const char* columnName : {"option_name", "option_value"}) {
      produced.push_back(std::make_unique<algebra::IU>(Type(TypeTag::Varchar, true)));
      Scope::ColumnEntry column;
      column.name = columnName;
      column.iu = produced.back().get();
      column.collation = collations.front();
      columns.push_back(std::move(column));
   }
   return std::make_unique<algebra::TableFunction>(algebra::TableFunctionKind::PgOptionsToTable, std::move(input), std::move(arguments),
      std::move(produced));
}

// pg_available_extensions(): the rows of the system table of that name; the call's arguments are never looked at,
// and the installed version is not shown.
std::unique_ptr<algebra::Operator> analyzeAvailableExtensions(SemanticAnalysis::Impl& impl, const sqlparser::Node& position,
   const QualifiedName& name, std::vector<Scope::ColumnEntry>& columns) {
   // The function's own name is looked up again, this time as a relation. The caller therefore
   // needs the select privilege on the system table as well.
   CatalogObject table = impl.resolveReadableSystemTable(position, name);
   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<bool> hidden;
   bool isView = false;
   VirtualTable::getTableSchema(table.id, names, types, hidden, isView);
   // The scan gets the complete column list, including the one left out below. This keeps position
   // i the same in names, types, hidden and the scan's values.
   auto scan = std::make_unique<algebra::VirtualTable>(table.catalog, table.id, name.name, names, types);
   // Only the binding skips installed_version; removing it from names instead would shift the
   // later columns against the scan's values. The hidden flag is passed on with each bound column.
   for (uint32_t i = 0; i < names.size(); ++i)
      if (names[i] != "installed_version") columns.push_back({names[i], scan->getValues()[i].iu.get(), CollateInfo(), ColumnReference::none(), hidden[i]});
   return scan;
}

}

// Finds a virtual table by name and checks that it may be read. Existence is tested first, so an
// unknown name gives 42P01 and a known one without the privilege gives 42501.
CatalogObject SemanticAnalysis::Impl::resolveReadableSystemTable(const sqlparser::Node& position, const QualifiedName& name) {
   SchemaLookupResult found = lookupSchemaObject(name, NameClass::Relation);
   // The privilege check needs a Transaction. With another kind of transaction object the cast
   // yields null, and the table is reported as not existing.
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!found.found() || found.entry.kind != SchemaEntryKind::VirtualTable || !runTimeTransaction)
      throwAtNode(position, makeSqlstate("42P01"), LocalizedString(semanticAnalysisModule, "relation {0} does not exist", name.toString()));
   // The lookup hands out a const catalog pointer, while CatalogObject holds a mutable one, hence
   // the const_cast.
   CatalogObject object{const_cast<Schema*>(static_cast<const Schema*>(found.ns.catalog)), static_cast<SchemaObjectId>(found.entry.id),
      SchemaEntryKind::VirtualTable};
   if (!hasPrivileges(*runTimeTransaction, object, SelectPrivilege))
      throwAtNode(position, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", name.toString()));
   return object;
}

// Entry point for a function in FROM. It refuses the unsupported syntax forms, unwraps the call
// and passes the whole FROM item on as the position for error messages.
void SemanticAnalysis::Impl::analyzeTableFunction(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope,
   const sqlparser::Node* aliasName) {
   // Cleared first, so that the caller holds no stale operator if one of the checks throws.
   result.reset();
   if (!node.is(astql::TableFunction::kind)) ASTHelper::throwInvalidAST();
   if (node.child(astql::TableFunction::ordinality))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "WITH ORDINALITY not implemented yet"));
   if (node.variant() != astql::TableFunction::Normal)
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "ROWS FROM not implemented yet"));
   const sqlparser::Node* call = node.child(astql::TableFunction::function);
   if (!call || !call->is(astql::FunctionCall::kind))
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid table function"));
   analyzeTableFunctionCall(result, *call, node, scope, aliasName);
}

// Resolves the callee, lets the matching helper build the operator, and adds one binding with its
// columns to the scope. Helpers report their columns in one of two ways: as finished entries in
// columns, or as pairs of name and IU in results, which are turned into entries after the
// dispatch.
void SemanticAnalysis::Impl::analyzeTableFunctionCall(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& call,
   const sqlparser::Node& position, Scope& scope, const sqlparser::Node* aliasName) {
   QualifiedName name = ASTHelper::getFunctionName(call.child(astql::FunctionCall::name));
   // Throws at the modifier itself and not at the call, so the message points to the offending
   // clause. A modifier that is absent has no child node and passes.
   auto refuse = [&](astql::FunctionCall::Field field, const char* message) {
      if (const sqlparser::Node* at = call.child(field))
         throwAtNode(*at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, name.toString()));
   };
   refuse(astql::FunctionCall::order, "ORDER BY invalid in call to {0}");
   refuse(astql::FunctionCall::variadicarg, "VARIADIC invalid in call to {0}");
   refuse(astql::FunctionCall::distinct, "DISTINCT invalid in call to {0}");
   refuse(astql::FunctionCall::fromLast, "FROM FIRST/LAST invalid in call to {0}");

   SchemaLookupResult callee = lookupSchemaObject(name, NameClass::Function);
   // A name that names no function at all is 42883, as a call of a function that does not exist.
   auto notTableFunction = [&](Sqlstate state) {
      throwAtNode(position, state, LocalizedString(semanticAnalysisModule, "{0} is not a table function", name.toString()));
   };
   // This has to come before the entry is read, as there is no valid entry when nothing was found.
   if (!callee.found()) notTableFunction(makeSqlstate("42883"));
   auto code = static_cast<uint32_t>(callee.entry.id);
   // The category is asked only for built-in functions, because for a user-defined function the id
   // is a schema object and not a built-in code. A built-in scalar function exists but gives no
   // rows, so it ends here with 42601 and not 42883.
   if (callee.entry.kind != SchemaEntryKind::Function &&
      (callee.entry.kind != SchemaEntryKind::BuiltinFunction || builtinFunctionCategory(code) != BuiltinFunctionCategory::Table))
      notTableFunction(makeSqlstate("42601"));

   // A table without columns but with one row. A function in FROM has no rows of its own to run
   // on, and this row makes it run once; with zero rows it would give nothing. Branches that do
   // not take the input simply let it be destroyed.
   std::unique_ptr<algebra::Operator> input = std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{},
      std::vector<algebra::TableConstruction::Row>(1));
   std::vector<Scope::ColumnEntry> columns;
   std::vector<std::pair<std::string, const algebra::IU*>> results;
   if (callee.entry.kind == SchemaEntryKind::Function) {
      const Schema& catalog = *static_cast<const Schema*>(callee.ns.catalog);
      result = analyzeUserDefinedTableFunction(call, position, catalog, static_cast<SchemaObjectId>(callee.entry.id), name, scope, std::move(input),
                                               results);
   } else switch (builtinFunctionNumber(code)) {
      case queryPlanNumber: result = analyzeQueryPlanInjection(call, position, name, scope, results); break;
      case logNumber: result = analyzeLogTableFunction(name.name, call, position, scope, columns); break;
      case sequenceNumber: result = analyzeSequenceFunction(*this, call, position, name.name, scope, std::move(input), aliasName, columns); break;
      case unnestNumber: result = analyzeUnnestFunction(*this, call, position, name, scope, std::move(input), aliasName, columns); break;
      // Both functions share one analysis; the comparison passed as the flag decides whether the
      // key column is added.
      case jsonArrayElementsNumber:
      case jsonEachNumber:
         result = analyzeJsonFunction(*this, call, position, name, scope, std::move(input), builtinFunctionNumber(code) == jsonEachNumber, columns);
         break;
      case regexpSplitToTableNumber:
         result = analyzeRegexpSplitFunction(*this, call, position, name, scope, std::move(input), aliasName, columns);
         break;
      case regexpMatchesNumber:
         result = analyzeRegexpMatchesFunction(*this, call, position, name, scope, std::move(input), aliasName, columns);
         break;
      case optionsToTableNumber: result = analyzeOptionsToTable(*this, call, position, name, scope, std::move(input), columns); break;
      case availableExtensionsNumber: result = analyzeAvailableExtensions(*this, position, name, columns); break;
      case kmeansNumber: result = analyzeKMeans(call, position, name.name, scope, nullptr, columns); break;
      case trainNumber: result = analyzeTrain(call, position, name.name, scope, columns); break;
      case predictNumber: result = analyzePredict(call, position, name.name, scope, columns); break;
      case confusionMatrixNumber: result = analyzeConfusionMatrix(call, position, name.name, scope, columns); break;
      // Reached by built-in functions of the table category whose number has no case above.
      default: throwNotSupportedYet(position, "this table function");
   }
   // Only the branches that filled results have work here. The names are moved out, which is fine
   // because results is not read again.
   for (auto& [columnName, iu] : results) {
      Scope::ColumnEntry column;
      column.name = std::move(columnName);
      column.iu = iu;
      columns.push_back(std::move(column));
   }
   Scope::Binding binding;
   binding.name = name.name;
   binding.columns = std::move(columns);
   // Counted on binding.columns because columns has just been moved from. It is true for unnest
   // with its single column, and false for json_each with key and value.
   binding.namesItsValue = binding.columns.size() == 1;
   // The binding is added last, so a call that fails its analysis leaves no binding behind.
   scope.addBinding(std::move(binding));
}


// Handles a table function used as a value. The function is analysed in a scope of its own, its
// single column becomes the resulting expression, and the operator is placed on the block's input,
// which the caller passes by pointer because it gets replaced.
void SemanticAnalysis::Impl::analyzeTableFunctionAsScalar(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   const sqlparser::Node* nameNode = call->child(astql::FunctionCall::name);
   // In the arguments of another one, the call crosses the rows that the other runs on, before the other runs.
   if (scope.setReturningInput) input = scope.setReturningInput;
   // Both cases are refused: the context passes no input at all, or there is one but no operator
   // in it yet. Without rows to run on, the call has no place to go.
   if (!input || !*input)
      throwAtNode(nameNode ? *nameNode : invocation, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "table function {0} not allowed here", name.toString()));
   checkCallModifiers(invocation, name, CallModifiers{});
   // Tested before the general permission, so a call inside an aggregate gets the more specific
   // message even where set-returning calls are not allowed either.
   if (scope.insideAggregate)
      throwAtNode(invocation, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "aggregate function calls cannot contain set-returning function calls"));
   if (!scope.setReturningAllowed)
      throwAtNode(invocation, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "set-returning functions are not allowed here"));
   // Counted in the enclosing scope, and only after the checks above have accepted the call.
   ++scope.setReturningCalls;
   // The binding that analyzeTableFunctionCall adds goes into this inner scope, so the function's
   // column does not become visible by name in the enclosing block.
   Scope own(scope.mode, &scope);
   // Its arguments may read the block's aggregates and grouping keys: the function runs on the grouped rows. They
   // may call one set-returning function themselves.
   own.groupsInOuter = true;
   own.setReturningAllowed = true;
   // A call nested in the arguments picks this pointer up at the start of this method. It is then
   // placed on the same input as the outer call, and before it.
   own.setReturningInput = input;
   std::unique_ptr<algebra::Operator> function;
   analyzeTableFunctionCall(function, *call, invocation, own, nullptr);
   // A select list asks for the function's rows one at a time: a LIMIT above ends the function before its
   // later rows are formed.
   if (function->getKind() == algebra::OperatorKind::TableFunction) static_cast<algebra::TableFunction&>(*function).setRowsOnDemand(true);
   // The inner scope received its binding from the call just analysed. A scalar needs exactly one
   // column: json_array_elements qualifies, json_each with two columns is refused.
   const std::vector<Scope::Binding>& bindings = own.getBindings();
   if (bindings.size() != 1 || bindings.front().columns.size() != 1)
      throwAtNode(nameNode ? *nameNode : invocation, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "table functions used as scalars must produce a single column"));
   const Scope::ColumnEntry& column = bindings.front().columns.front();
   collation = column.collation;
   // A call beside others of its level gives NULLs after its last row.
   for (const Scope::ColumnEntry& produced : bindings.front().columns) {
      // The column entry holds a const pointer, but the IU belongs to the operator built just now.
      // The type is changed before the reference to it is created below; generate_series, for
      // example, declares its column as not nullable.
      auto* iu = const_cast<algebra::IU*>(produced.iu);
      iu->setType(iu->getType().withNullable(true));
   }
   // Nested calls have raised the depth of the inner scope by now. If depths start at 0, then in
   // generate_series(1, unnest(a)) the unnest gets 1 and the series gets 2. Two calls side by side
   // both get 1, since the enclosing scope keeps the maximum and not the sum.
   const uint32_t depth = own.setReturningDepth + 1;
   scope.setReturningDepth = std::max(scope.setReturningDepth, depth);
   result = std::make_unique<algebra::IURef>(column.iu);
   // Must follow the analysis of the arguments, as nested calls have already changed *input and
   // this operator has to go above them. The reference made above stays valid, because the move
   // passes on ownership without relocating the IU.
   placeSetReturningCall(std::move(function), depth, invocation, scope, *input);
}

}
