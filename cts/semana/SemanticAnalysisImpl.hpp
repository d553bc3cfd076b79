// The analyser behind the facade: the per-statement state and the analysers of statements,
// queries, select lists, expressions and type names.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "rts/types/ParameterComparison.hpp"
#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace norda {

struct Collator;
class LocalizedString;
class SchemaSearchPath;
class Scope;
struct SharedWithResult;
struct WithQuery;
struct QualifiedName;
struct CollateInfo;
struct CallArgument;
struct CatalogObject;
struct CallArguments;
struct BoundTableArgument;
struct UDFFunctionInterface;
enum class SchemaEntryKind : uint8_t;
enum class OperatorCode : uint8_t;
enum class Sqlstate : uint32_t;

namespace sqlparser {
class ParserArena;
}

namespace algebra {
struct AggregateInfo;
class AggregationLogic;
class Expression;
class IU;
class IUSet;
class Operator;
class TableConstruction;
using TableId = QualifiedSchemaObjectId<2>;
}

class SemanticAnalysis::Impl {
   public:
   // Without an owner no name is offered as a parameter.
   Impl(TransactionBase* transaction, std::vector<Type> declaredParameterTypes, SemanticAnalysis* owner = nullptr);
   ~Impl();

   const std::vector<Type>& getParameterTypes() const { return parameterTypes; }
   void bindParameterValues(std::vector<SqlValue> values) { parameterValues = std::move(values); }
   void declareNumericParameters(std::vector<bool> numeric) { numericDeclaredParameters = std::move(numeric); }
   // Whether the expression is a parameter of no type yet that the client declared numeric.
   bool isUntypedNumericDeclaredParameter(const algebra::Expression& expression) const;
   // The type an untyped operand takes where it is compared with a value of the type other (boundValueTypeMeeting),
   // but a numeric for a parameter the client declared numeric that the statement names more than once beside an
   // integer: one comparison alone lets the Bind take such a value as an integer key.
   Type comparedUntypedType(const algebra::Expression& value, Type other) const;
   void bindDescribingNulls(std::vector<SqlValue> nulls) {
      parameterValues = std::move(nulls);
      describingNulls = true;
   }
   bool usesParameters() const { return parameterUsed; }
   bool needsParameterValues() const { return parameterValueNeeded; }
   // A $n was analysed before values were bound: where a value is needed now, mark it.
   bool hasUnboundParameters() const { return parameterUsed && !parameterValues; }
   void markParameterValueNeeded() { parameterValueNeeded = true; }
   // The standalone analysis of the facade: a fresh parameter list from the declared types.
   std::unique_ptr<algebra::Expression> analyzeOwnExpression(const sqlparser::Node& node, Type expected, uint8_t scopeMode);
   // An expression that outlives its statement (a column's default) without an input: no $n has a value in it.
   void analyzeParameterlessExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope, Type hint,
      CollateInfo& collation);

   AnalyzedStatement analyzeStatement(const sqlparser::Node& statement);
   AnalyzedStatement analyzePreparedStatement(const sqlparser::Node& statement);

   // Queries and query blocks; the result columns go to scope as one binding. The defaults stand
   // for DEFAULT in the VALUES list of an INSERT.
   void analyzeQuery(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& query, Scope& scope,
      const std::vector<Type>& expectedTypes, bool orderIrrelevant,
      const std::vector<std::unique_ptr<algebra::Expression>>* defaults = nullptr);
   std::unique_ptr<algebra::Operator> analyzeSelectOptions(const sqlparser::Node& node, Scope& scope,
      const std::vector<Type>& expectedTypes, bool orderIrrelevant);
   std::unique_ptr<algebra::Operator> analyzeSelect(const sqlparser::Node& node, Scope& scope,
      const std::vector<Type>& expectedTypes, const sqlparser::Node* outer, bool orderIrrelevant);
   std::unique_ptr<algebra::Operator> analyzeTargetList(const sqlparser::Node* targets, Scope& inputScope, Scope& outputScope,
      std::unique_ptr<algebra::Operator> input, const std::vector<Type>& expectedTypes);

   // A tree of UNION, INTERSECT and EXCEPT; scope receives one nameless output binding.
   void analyzeSetOperation(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& root, Scope& scope,
      const std::vector<Type>& expectedTypes);
   // The columns one operand of a set operation contributes, by position.
   struct SetOperationColumns {
      std::vector<const algebra::IU*> ius;
      std::vector<CollateInfo> collations;
      std::vector<std::string> names;
      // Per column of a plain SELECT operand, the string literal as written that it selects, else null.
      std::vector<const sqlparser::Node*> literals;
   };
   // Types untyped columns from the other side and casts both sides to the common type of each
   // position (replacing the IUs cast); collations receives the output collations. True when the
   // left input changed.
   // The literal that the input Map computes for the IU is read as a value of the target type (22P02 and the like
   // when it is none); the IU takes the literal's new type.
   void readMapLiteralAs(algebra::Operator& input, algebra::IU& iu, const sqlparser::Node& literal, Type target);
   bool unifySetOperationColumns(std::unique_ptr<algebra::Operator>& leftInput, SetOperationColumns& left,
      std::unique_ptr<algebra::Operator>& rightInput, SetOperationColumns& right, std::vector<CollateInfo>& collations,
      const sqlparser::Node& node);

   // FROM: the items of a list cross-joined left-deep in list order, their bindings added to the
   // block scope; one item with its alias, its bindings added to scope at the end. A subquery item
   // keeps its ORDER BY where keepsOrder says so (its block passes the order on), else it is dropped.
   std::unique_ptr<algebra::Operator> analyzeFromClause(const sqlparser::Node& from, Scope& scope, bool keepsOrder = false);
   void analyzeTableRef(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& tableRef, Scope& scope,
      const std::vector<Type>& expectedTypes, bool keepsOrder = false);
   // A joined table; its sides' bindings are added to scope, left side first.
   void analyzeJoin(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope);
   // The joins a continuous view refuses, by the streams counted on each side.
   void checkContinuousViewJoin(const sqlparser::Node& node, const sqlparser::Node& leftNode, const sqlparser::Node& rightNode, uint32_t kind,
      int32_t total, int32_t rightStreams);
   // The names a USING or NATURAL join merges, and its condition: their equalities.
   std::unique_ptr<algebra::Expression> analyzeMergedJoinCondition(const sqlparser::Node& node, Scope& leftScope, Scope& rightScope,
      std::vector<std::string>& names);
   std::pair<const algebra::IU*, const algebra::IU*> resolveMergedColumns(Scope& leftScope, Scope& rightScope, const std::string& name,
      CollateInfo& collation);
   // A FULL join whose ON condition holds a subquery reading both sides: over the sides stored once, the left join
   // and the right rows without a partner, the bindings added to scope. Null, with the sides left as they were,
   // when no subquery reads both.
   std::unique_ptr<algebra::Operator> analyzeFullJoinWithSubqueries(const sqlparser::Node& node, const sqlparser::Node& on, Scope& scope,
      const Scope& leftScope, const Scope& rightScope, std::unique_ptr<algebra::Operator>& left, std::unique_ptr<algebra::Operator>& right);
   // The merged columns over the join; the receiving scope gets the left side's other columns, the
   // merged ones, then the right side's other columns.
   void mergeJoinColumns(std::unique_ptr<algebra::Operator>& join, const sqlparser::Node& node, Scope& scope, Scope& leftScope,
      Scope& rightScope, const std::vector<std::string>& names);
   // A table function in FROM (an astql::TableFunction): its operator over a single-row input, its columns
   // bound in scope under the function's name; aliasName, when given, names a single column of its own.
   void analyzeTableFunction(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope,
      const sqlparser::Node* aliasName);
   // The same from the call itself; errors of the call are positioned at position.
   void analyzeTableFunctionCall(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& call, const sqlparser::Node& position,
      Scope& scope, const sqlparser::Node* aliasName);
   // norda_execute_query_plan: the rows of a plan given as text, for superusers; results receives the columns.
   std::unique_ptr<algebra::Operator> analyzeQueryPlanInjection(const sqlparser::Node& call, const sqlparser::Node& position,
      const QualifiedName& name, Scope& scope, std::vector<std::pair<std::string, const algebra::IU*>>& results);
   // The system table of a table function's name that the current role may read; 42501 when it may not.
   CatalogObject resolveReadableSystemTable(const sqlparser::Node& position, const QualifiedName& name);
   // A table function of one column inside an expression: cross-joined into the input, read through its column.
   void analyzeTableFunctionAsScalar(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
      const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // Joins the rows of a set-returning call of the given level into the rows of its clause: a level's first call
   // crosses them, a further one runs beside the level's calls, the rows of the shorter padded with NULLs.
   void placeSetReturningCall(std::unique_ptr<algebra::Operator> function, uint32_t depth, const sqlparser::Node& invocation, Scope& scope,
      std::unique_ptr<algebra::Operator>& input);
   // A LIMIT without ORDER BY and DISTINCT reads at most rows rows of the select list's set-returning calls: those of
   // the top level form no more where nothing but the select list's values stands between them and the selected rows.
   void limitSetReturningRows(algebra::Operator& selected, Scope& scope, uint64_t rows);
   // A WITH clause: its queries registered in scope, in order, each analysed once.
   void analyzeWithClause(const sqlparser::Node& clause, Scope& scope);
   // A WITH query analysed anew, its columns bound under the name in target; 42P10 at position when
   // the alias list names more columns than the query has.
   std::unique_ptr<algebra::Operator> analyzeWithQuery(const WithQuery& with, const std::string& name, const sqlparser::Node& position,
      Scope& target);
   // A recursive WITH query over UNION as an iteration, its columns bound under the name in target; null when its
   // recursive term does not read it, which makes it an ordinary WITH query.
   std::unique_ptr<algebra::Operator> analyzeRecursiveWithQuery(const WithQuery& with, const std::string& name, const sqlparser::Node& position,
      Scope& target);
   // A scan of a WITH query's stored result, its columns bound under the name in target.
   std::unique_ptr<algebra::Operator> scanSharedWithQuery(const SharedWithResult& shared, const std::string& name, Scope& target);
   // The recursive term's reference to its own query: the scan of the last step's rows, bound under the name in target.
   std::unique_ptr<algebra::Operator> analyzeIterationReference(const WithQuery& self, const std::string& name, const sqlparser::Node& reference,
      Scope& target);
   // A reference of a recursive WITH query to itself.
   [[noreturn]] void throwSelfReference(const WithQuery& self, const sqlparser::Node& reference);
   // The view's query analysed anew in a scope of its own, its columns, named as the view declares
   // them, bound in scope under the namespace and name. The stored text is parsed once per
   // statement; 42601 "view parsing failed" at position when it does not parse, 42P17 when the
   // view reaches itself.
   std::unique_ptr<algebra::Operator> expandView(const Schema& catalog, SchemaObjectId view, const std::string& namespaceName,
      const std::string& name, Scope& scope, const sqlparser::Node& position);
   // Remembers that the name, written without schema and database, was resolved in that namespace:
   // qualifyStatementText inserts the namespace in front of it.
   void recordNameResolution(const QualifiedName& name, const Schema& catalog, SchemaObjectId namespaceId);
   // The text between begin and end with the qualifier of every name resolved in that range inserted in front of
   // it; names resolved into pg_catalog only with qualifyCatalogNames.
   std::string qualifyStatementText(const char* begin, const char* end, bool qualifyCatalogNames);
   // The qualifier of a namespace in statement text: the alias of its database where that is not the session's
   // default one, a ".", and the namespace's name, each quoted where the lexer needs it.
   std::string qualifierTextOf(const Schema& catalog, SchemaObjectId namespaceId);
   // The schema a CREATE statement puts its new object of the name in (see the facade).
   QualifiedNamespaceId resolveCreateTargetSchema(const QualifiedName& name, bool temporary, sqlparser::SourceSpan statementText);
   // The analysis of a CREATE VIEW's query, for the facade.
   ViewQuery analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView);
   SemanticAnalysis::AnalyzedStatement analyzeContinuousView(const sqlparser::Node& query, const sqlparser::Node& createView);
   const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& getReferencedObjects() const { return referencedObjects; }

   // The scan of the catalog relation of that name, its columns bound under the name as written. A table read
   // needs the SELECT privilege (42501); a target of a change that checks its own privileges does not.
   std::unique_ptr<algebra::Operator> analyzeRelationReference(const sqlparser::Node& name, Scope& scope, bool reads = true);
   // The random sample of a base table that a TABLESAMPLE clause asks for, its columns bound under the name as
   // written (no system columns); size, bounds and seed are constants, the method "bernoulli" or "system".
   std::unique_ptr<algebra::Operator> analyzeTableSample(const sqlparser::Node& tableRef, Scope& scope);
   // FROM EXTERNAL STREAM name: the scan of the stream's files, its columns bound under the stream's
   // name; 42704 for no object of the name, 42501 without SELECT on it, 42804 for another kind.
   std::unique_ptr<algebra::Operator> analyzeStreamReference(const sqlparser::Node& stream, Scope& scope);
   // FROM 'path' (SCHEMA ... options): the scan of a server file in its format, for superusers only, its
   // columns bound under the file's base name; 42601 when no columns are given.
   std::unique_ptr<algebra::Operator> analyzeFileTable(const sqlparser::Node& fileTable, Scope& scope);
   // A file (its path already resolved) read in the format the options and the path name: its
   // columns, given or inferred (42601 for a format that cannot infer them, at the options), the
   // format's options checked against them, the format's statistics and the keys they prove.
   // Without options the refusal points at the file name's literal, when there is one.
   FileTableReference analyzeFileTableReference(const std::string& path, FileTableSchemaSpec schemaSpec, const sqlparser::Node* options,
      const sqlparser::Node* fileName = nullptr);
   // The columns of a SCHEMA list or of the table a name stands for (42P01, 42804); none for no node.
   ExternalTableSchema analyzeExternalTableSchema(const sqlparser::Node* schema);
   // The filter of a WHERE condition over the input.
   std::unique_ptr<algebra::Operator> analyzeWhere(const sqlparser::Node& condition, Scope& scope, std::unique_ptr<algebra::Operator> input);
   // The filter of a HAVING condition; the COUNT(*) > 0 form of an ungrouped block groups instead.
   std::unique_ptr<algebra::Operator> analyzeHaving(const sqlparser::Node& condition, Scope& scope, std::unique_ptr<algebra::Operator> input);
   // Whether the condition is COUNT(*) > 0 or COUNT(integer) > 0 of the built-in count.
   bool isCountGreaterThanZero(const sqlparser::Node& condition);
   // The block's grouping by the GROUP BY list, whose items may name select-list entries.
   std::unique_ptr<algebra::Operator> analyzeGroupBy(const sqlparser::Node& list, const sqlparser::Node* targets, Scope& scope,
      std::unique_ptr<algebra::Operator> input);
   // A GROUP BY position that names a column of a star of the select list: the column.
   struct StarKey {
      const algebra::IU* iu = nullptr;
      CollateInfo collation;
   };
   // An ordinal or output name replaced by the select-list value it names, or a column of a star in starKey;
   // false for a position named before, whose item is dropped.
   bool resolveGroupByReference(const sqlparser::Node*& item, const sqlparser::Node* targets, Scope& scope, std::unordered_set<uint32_t>& used,
      StarKey& starKey);
   // The last stage of a query expression: ORDER BY keys over the output columns or the block's
   // expressions, DISTINCT [ON], LIMIT and OFFSET.
   std::unique_ptr<algebra::Operator> analyzeOrderByAndDistinct(const sqlparser::Node* sort, const sqlparser::Node* distinct, Scope& output,
      const sqlparser::Node* targets, Scope& block, std::unique_ptr<algebra::Operator> input, uint64_t limit, uint64_t offset,
      bool orderIrrelevant);
   // The collator that decides equality of values of the type under the collation; none for
   // non-string values and values without collation.
   const Collator* equalityCollator(const CollateInfo& collation, Type type, const sqlparser::Node* position);
   // The 0-based output column a DISTINCT ON item written as a whole number names, none for an expression;
   // 42601 for another constant, 42P10 for a position without a column.
   std::optional<uint32_t> distinctOnPosition(const sqlparser::Node& item, const std::vector<Scope::ColumnEntry>* columns);
   // The 0-based output column an ORDER BY item's value written as an integer literal names, none for any other
   // value; 42601 at the item for a position without a column.
   std::optional<uint32_t> orderByPosition(const sqlparser::Node& item, const sqlparser::Node& value, const std::vector<Scope::ColumnEntry>* columns);
   // json values and arrays of them have no order, as in PostgreSQL (42883): refused wherever a statement sorts
   // them, also where the plan would sort nothing (ORDER BY ... LIMIT 0).
   void refuseUnorderedType(Type type, const sqlparser::Node& at);
   // json values, also in arrays, have no equality: what must tell values apart (DISTINCT, grouping, the set
   // operations that compare rows) refuses them with 42883, as PostgreSQL does.
   void refuseTypeWithoutEquality(Type type, const sqlparser::Node& at);

   // LIMIT and OFFSET of a query expression (null for none), 0 for none; LIMIT 0 gives limitZero.
   static constexpr uint64_t limitZero = ~uint64_t{0};
   uint64_t analyzeLimit(const sqlparser::Node* node);
   uint64_t analyzeOffset(const sqlparser::Node* node);
   // A table without rows whose columns replace the IUs of the scope's columns, in order.
   std::unique_ptr<algebra::TableConstruction> makeEmptyResult(Scope& scope);
   // Evaluates every constant expression of a plan that LIMIT 0 drops, raising the first error.
   void evaluateDroppedConstants(algebra::Operator& dropped);

   // A VALUES list of a query into its rows, its columns bound anonymously as "1", "2", ...;
   // column i takes target type i when there is one, and DEFAULT in it a copy of default i.
   std::unique_ptr<algebra::TableConstruction> analyzeValues(const sqlparser::Node& values, Scope& scope,
      const std::vector<Type>& targetTypes, const std::vector<std::unique_ptr<algebra::Expression>>& defaults);
   // A string literal of a VALUES list read as a constant of its non-string target type through
   // the cast from text, as that type's input reads it; its failure positioned at the literal.
   void readLiteralAs(std::unique_ptr<algebra::Expression>& literal, const sqlparser::Node& node, Type target);
   // A constant of a VALUES list that converts to its target type without error becomes the
   // converted constant (an integer literal for a smallint column, 1.5 for numeric(12,3)); any
   // other expression stays, for the conversion the column's consumer makes.
   void adoptTargetType(std::unique_ptr<algebra::Expression>& constant, Type target);
   // TABLE name: the block SELECT * FROM name.
   std::unique_ptr<algebra::Operator> analyzeExplicitTable(const sqlparser::Node& table, Scope& scope);
   // The block SELECT * FROM the table of the name node.
   std::unique_ptr<algebra::Operator> analyzeSelectAllFrom(const sqlparser::Node& table, Scope& scope);

   // Data-modifying statements; a RETURNING list publishes its columns in the statement scope.
   void analyzeInsert(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& insert, Scope& scope);
   void analyzeDelete(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& deletion, Scope& scope);
   void analyzeUpdate(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& update, Scope& scope);
   // Checked, then analysed as the DELETE of its one table without USING, WHERE and RETURNING.
   void analyzeTruncate(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& truncate, Scope& scope);
   // COPY FROM into an insert over the format's scan of the file or the client's stream; COPY TO
   // into an export of the table's or the query's rows. COPY has no result columns.
   void analyzeCopy(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy);
   // EXPLAIN: the listing of result columns and parameters, the printed plan as rows of text, or
   // the EXPLAIN ANALYZE operator over the optimised plan; the explained statement's context
   // becomes the statement's, and the scope holds the one binding of the result columns.
   std::unique_ptr<algebra::Operator> analyzeExplain(const sqlparser::Node& explain, Scope& scope);
   // SHOW: the parameter's text, or SHOW ALL's rows, read now as constants of one text column per
   // shown value; the scope holds the one binding of the result columns.
   std::unique_ptr<algebra::TableConstruction> analyzeShow(const sqlparser::Node& show, Scope& scope);
   void analyzeCopyFrom(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy);
   void analyzeCopyTo(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& copy);
   // The file name of a statement, checked and resolved by the path rules; 42601 "file name must
   // be non-empty" at the literal.
   std::string resolveFileName(const sqlparser::Node& fileName);
   // Server files are read and written with the server's rights: the role decides, not a catalog
   // (every session is superuser of its own temporary database). Without a session nobody is.
   bool actsAsSuperuser() const;
   // Whether the session may use only the plain formats of server files and client streams.
   bool isRestrictedSession() const;
   // The stored SQL text of an expression (a column DEFAULT) analysed and coerced to the type;
   // 42601 "parsing failed" at errorNode when it is no single expression.
   void analyzeStoredExpression(std::unique_ptr<algebra::Expression>& result, const std::string& text, Type type,
      const sqlparser::Node& errorNode);
   // The catalog object a relation name names, recorded as referenced; 42P01 "table {0} does not
   // exist" at the name when there is none.
   SchemaLookupResult lookupRelation(const QualifiedName& name);
   // The owner's own table of an unqualified name (SemanticAnalysis::resolveTableName); none otherwise.
   std::optional<SemanticAnalysis::LocalTable> findLocalTable(const QualifiedName& name);
   // The scan of an owner's table, its columns bound in the scope under the name.
   std::unique_ptr<algebra::Operator> scanLocalTable(const SemanticAnalysis::LocalTable& table, const std::string& name, Scope& scope);
   // The entry of the name class that the name denotes, from the given database and schema or the
   // search path, recorded as referenced; not found: empty.
   SchemaLookupResult lookupSchemaObject(const QualifiedName& name, NameClass nameClass);

   // Whether a select-list value stands for a star expansion; 42601 for a star that is not last.
   bool isStar(const sqlparser::Node* value);
   // The name of the one column of each scalar subquery analysed, by its SubLink node.
   using SubqueryColumnNames = std::unordered_map<const sqlparser::Node*, std::string>;
   // The output name of an unnamed select-list value, from the shape of its parse tree, a scalar subquery named
   // after its column as analysed where subqueries holds it; "?column?" when it gives none.
   std::string implicitColumnName(const sqlparser::Node* node, const SubqueryColumnNames* subqueries = nullptr);

   // Expressions: hint is the type the context expects (void for none), collation receives the result's.
   void analyzeExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   // An integer literal's digits with their sign: integer or bigint where the value fits, else numeric as in PostgreSQL,
   // made by the cast of the digits to numeric, which fails beyond numeric's precision with its error at the literal.
   std::unique_ptr<algebra::Expression> analyzeIntegerLiteral(const sqlparser::Node& at, const sqlparser::Node& digits, bool negative);
   void analyzeConstant(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Type hint, CollateInfo& collation);
   void analyzeCast(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // expression COLLATE name: the expression with the named collation as its explicit one.
   // An untyped operand is text; any other type than a string raises 42804 at the node: COLLATE and COLLATION FOR
   // apply only to values that carry a collation.
   void checkCollationSupported(std::unique_ptr<algebra::Expression>& operand, const sqlparser::Node& node);
   // 42804 for a type that takes no collation.
   void checkCollatable(const Type& type, const sqlparser::Node& node);
   // The collation a COLLATE clause names: 42704 for a name no collator knows.
   CollateInfo collationNamed(const sqlparser::Node& node);
   void analyzeCollateClause(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   void analyzeUnaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);

   // A boolean condition filtering the input; notBoolean is the message for any other type.
   std::unique_ptr<algebra::Operator> analyzeCondition(const sqlparser::Node& condition, Scope& scope, std::unique_ptr<algebra::Operator> input,
      const char* notBoolean);

   // The built-in one-operand function over the operand; message (42601, no position) when no
   // implementation takes the operand's type.
   void makeUnaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand, uint32_t function,
      const char* message, CollateInfo& collation);

   // Function calls: the dispatch by the callee's class, the modifiers a callee permits and the
   // positional arguments.
   void analyzeFunctionCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // A call of a name that no function has: with one argument and a type of that name, the cast of the
   // argument to the type; otherwise "function ... does not exist".
   void analyzeTypeNameCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, const QualifiedName& name,
      Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   struct CallModifiers {
      bool distinct = false;
      bool order = false;
      bool withinGroup = false;
      bool over = false;
      bool fromFirstLast = false;
      bool nullTreatment = false;
   };
   void checkCallModifiers(const sqlparser::Node& invocation, const QualifiedName& name, const CallModifiers& permitted);
   std::vector<std::unique_ptr<algebra::Expression>> analyzeArguments(const sqlparser::Node* arguments, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, std::vector<CollateInfo>& collations);
   // A call of the built-in scalar function of that code over the analysed arguments, whose
   // collations are kept parallel to them; name is the function as called.
   void analyzeBuiltinFunction(std::unique_ptr<algebra::Expression>& result, uint32_t code, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
      std::vector<CollateInfo>& collations, const QualifiedName& name, CollateInfo& collation);
   // The catalog text functions (pg_get_expr, pg_get_indexdef and their kin, current_database, current_schema)
   // and format_type's untyped NULL modifier; false for the other built-in numbers, which the caller analyses.
   // current_database() and current_schema() (CURRENT_CATALOG, CURRENT_SCHEMA): text constants of the session's
   // search path, NULL of text without a default database or schema.
   void makeCurrentDatabase(std::unique_ptr<algebra::Expression>& result);
   void makeCurrentSchema(std::unique_ptr<algebra::Expression>& result);
   // current_schemas(b): the text[] constant of the search path's schemas in order, pg_catalog and pg_temp left out
   // unless implicit schemas are included.
   void makeCurrentSchemas(std::unique_ptr<algebra::Expression>& result, bool includeImplicit);
   // norda_database_of_schema, norda_database_of_table, norda_schema_of_table and norda_has_database_attached:
   // constants of the search path for a constant name; false for the other built-in numbers.
   bool analyzeCatalogLocationFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name);
   // norda_schema_json: the JSON constant of an attached database's catalog; false for the other built-in numbers.
   bool analyzeSchemaDump(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name);
   // pg_table_is_visible and pg_function_is_visible of a constant identifier, answered here; false otherwise.
   bool analyzeConstantVisibility(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments);
   bool analyzeCatalogTextFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name);
   // concat, concat_ws, textcat and quote_literal, whose values of other types become text; false for the other
   // built-in numbers.
   bool analyzeStringBuildingFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name, CollateInfo& collation);
   // The korvane normalize_datetime and to_datetime; false for the other built-in numbers.
   bool analyzeKorvaneDateTimeForm(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name);
   // The korvane find, findnth, mid, space, char, left, right, hash and icontains; false for the other built-in numbers.
   bool analyzeKorvaneStringFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, std::vector<CollateInfo>& collations, const QualifiedName& name,
      CollateInfo& collation);
   // has_table_privilege, has_schema_privilege, has_database_privilege and has_function_privilege: the role and the
   // object as text or as identifiers, the privileges as text; answered at once when every argument is a constant;
   // false for the other built-in numbers.
   bool analyzePrivilegeFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, std::vector<CollateInfo>& collations, const QualifiedName& name,
      CollateInfo& collation);
   // The argument as an integer: integers as they are, a double or a numeric with a fraction rounded down first;
   // 42601 at the called name for any other type.
   void coerceIntegerArgument(std::unique_ptr<algebra::Expression>& argument, const QualifiedName& name);
   // The case-insensitive variant of the collation, keeping its derivation; 42704 at the called name when no such
   // collation exists.
   void makeCaseInsensitiveCollation(CollateInfo& collation, const QualifiedName& name);
   // pg_encoding_to_char(n): PostgreSQL's name of the encoding number, the empty text for none, NULL for NULL.
   void analyzeEncodingName(std::unique_ptr<algebra::Expression>& result, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
      const QualifiedName& name);
   // pg_char_to_encoding(name): the number of the encoding PostgreSQL names so, -1 for none, NULL for NULL.
   void analyzeEncodingNumber(std::unique_ptr<algebra::Expression>& result, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
      const QualifiedName& name);
   // pg_collation_is_visible(oid): true for a collation pg_collation lists, NULL for any other identifier.
   void analyzeCollationVisibility(std::unique_ptr<algebra::Expression>& result, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
      const QualifiedName& name);
   // pg_size_pretty(bytes): the size with the largest unit that keeps it readable, as PostgreSQL prints it.
   void analyzeSizeText(std::unique_ptr<algebra::Expression>& result, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
      const QualifiedName& name);
   // EXTRACT, OVERLAY, POSITION, SUBSTRING, TRIM and the value keywords such as CURRENT_DATE.
   void analyzeBuiltinExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   // 42601 at the called name unless the call has exactly expected arguments.
   void checkArgumentCount(const QualifiedName& name, size_t given, size_t expected);
   // A built-in aggregate call of that number without OVER, read through its result IU.
   void analyzeAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, uint32_t number,
      const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // mode, percentile_cont or percentile_disc (number within their class) with WITHIN GROUP.
   void analyzeOrderedSetAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, uint32_t number,
      const QualifiedName& name, Scope& scope, CollateInfo& collation);
   // The ordered-set aggregate of that number ordered by the WITHIN GROUP list order, or ascending by medianKey,
   // with the direct arguments (for median, none: the fraction .5); a Window below the block's grouping computes it.
   void analyzeOrderedSetAggregate(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& at, uint32_t number,
      const QualifiedName& name, const sqlparser::Node* order, const sqlparser::Node* arguments, const sqlparser::Node* medianKey, Scope& scope,
      CollateInfo& collation);
   // A user-defined aggregate of the catalog called without OVER.
   void analyzeUserDefinedAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, const Schema& catalog,
      SchemaObjectId aggregate, const QualifiedName& name, Scope& scope, CollateInfo& collation);
   // The arguments of a user-defined aggregate's call converted to its parameter types (42601 with the mismatch
   // message when they do not fit), and the aggregate recorded as read.
   void coerceUserDefinedAggregateArguments(const sqlparser::Node& call, const Schema& catalog, SchemaObjectId aggregate,
      std::vector<std::unique_ptr<algebra::Expression>>& arguments, const char* mismatch);
   // The aggregate registered with the logic over its one converted argument; the expression reading its result.
   std::unique_ptr<algebra::Expression> registerUserDefinedAggregate(algebra::AggregationLogic& logic, std::unique_ptr<algebra::Expression> argument,
      const Schema& catalog, SchemaObjectId aggregate);
   // The statement reads the aggregate, its support functions and the tables those read.
   void recordUserDefinedAggregate(const Schema& catalog, SchemaObjectId aggregate);
   // A fresh copy of the body with every parameter read replaced by the argument at its position:
   // an argument's first use is the argument itself, later uses are copies of it. Parameters inside
   // the arguments stay (they are the calling statement's); every position must have an argument.
   static std::unique_ptr<algebra::Expression> instantiateParameterizedExpression(const algebra::Expression& body,
      std::vector<std::unique_ptr<algebra::Expression>> arguments);
   // A call of a user-defined function: its arguments converted to the parameter types and the
   // function's inline expression instantiated with them (guarded by NULL tests of the nullable
   // arguments when it is strict). 42883 for arguments that do not fit the parameters; 0A000 for a
   // function without an inline expression and for a volatile argument.
   void analyzeUserDefinedFunctionCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, const Schema& catalog,
      SchemaObjectId function, const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // A call's arguments in order, positional before named (42601 otherwise, and for a name given twice, a
   // descriptor or a lambda); TABLE(name) passes a script's table variable.
   CallArguments analyzeCallArguments(const sqlparser::Node* list, Scope& scope, std::unique_ptr<algebra::Operator>* input);
   // One bound argument per declared parameter of a table function the engine implements itself, each argument
   // matched by position or by name and analysed as its parameter's kind asks; 42601 for a name that matches no
   // parameter, a parameter bound twice, too many or missing arguments and an argument of the wrong form.
   std::vector<BoundArgument> bindTableFunctionArguments(const std::string& function, const sqlparser::Node& call,
      const sqlparser::Node* arguments, std::span<const TableFunctionParameter> parameters, Scope& scope,
      std::unique_ptr<algebra::Operator>* input);
   // The body of a lambda argument (or a plain expression over the first parameter's row, bound as arg), its
   // parameters standing for the rows given; one result per element of a row body. bindings receive, per lambda
   // parameter, the columns the body reads. 42601 for a wrong number of names and for a name given twice.
   std::vector<std::unique_ptr<algebra::Expression>> analyzeLambdaArgument(const std::string& function, const std::string& argument,
      const sqlparser::Node& node, const std::vector<LambdaParameter>& parameters, Type expected,
      std::vector<std::vector<LambdaColumnBinding>>& bindings);
   // The same for an argument of one value; 42601 for a row body of several.
   std::unique_ptr<algebra::Expression> analyzeSingleResultLambdaArgument(const std::string& function, const std::string& argument,
      const sqlparser::Node& node, const std::vector<LambdaParameter>& parameters, Type expected,
      std::vector<std::vector<LambdaColumnBinding>>& bindings);
   // kmeans(input, distance, clusters, dimensions): the input's rows with their cluster numbers; columns receives
   // the input's columns and "cluster". 0A000 unless machine-learning functions are enabled. A subquery in the
   // scalar arguments joins input (none: refused).
   std::unique_ptr<algebra::Operator> analyzeKMeans(const sqlparser::Node& call, const sqlparser::Node& position, const std::string& name,
      Scope& scope, std::unique_ptr<algebra::Operator>* input, std::vector<Scope::ColumnEntry>& columns);
   // norda_log(filename, current_session, last_log_scope, nth_query): the server's JSON-lines log as rows of
   // its nine keys; columns receives them. 0A000 unless the introspection functions are enabled; a named
   // file and other sessions' records for superusers only (42501).
   std::unique_ptr<algebra::Operator> analyzeLogTableFunction(const std::string& function, const sqlparser::Node& call,
      const sqlparser::Node& position, Scope& scope, std::vector<Scope::ColumnEntry>& columns);
   // The boolean constant bound at the index (TRUE when left out, FALSE for NULL); 42601 at call for
   // anything that is no constant convertible to boolean.
   bool getConstantBooleanArgument(std::vector<BoundArgument>& arguments, size_t index, const char* parameter, const std::string& function,
      const sqlparser::Node& call);
   // line ->> key = value (or <>, when not equal) over the log line's json value.
   std::unique_ptr<algebra::Expression> buildLogFieldComparison(const algebra::IU& line, const char* key, const std::string& value, bool equal);
   // Keeps the log lines of every request but the request of the session: sess <> session OR req <> request.
   std::unique_ptr<algebra::Expression> buildRequestExclusion(const algebra::IU& line, uint64_t session, int64_t request);
   // 42601 unless the classifier method is the constant text naivebayes, in any case.
   void checkClassifierMethod(const std::string& function, const sqlparser::Node& position, std::unique_ptr<algebra::Expression>& method);
   // train(method, input, class): one model row per class of the input, columns receiving "class", "prior" and
   // the "mean_" and "stddev_" columns of every other column, which must be numeric. 0A000 unless
   // machine-learning functions are enabled.
   std::unique_ptr<algebra::Operator> analyzeTrain(const sqlparser::Node& call, const sqlparser::Node& position, const std::string& name,
      Scope& scope, std::vector<Scope::ColumnEntry>& columns);
   // predict(method, probeset, model): every probe row with the class the model predicts for it; columns receives
   // the probe columns and "prediction". The model's "class" and "prior" and its "mean_" and "stddev_" pair of
   // each probe column it knows are read; 42601 for half a pair and for a model column nothing reads. 0A000
   // unless machine-learning functions are enabled.
   std::unique_ptr<algebra::Operator> analyzePredict(const sqlparser::Node& call, const sqlparser::Node& position, const std::string& name,
      Scope& scope, std::vector<Scope::ColumnEntry>& columns);
   // confusionmatrix(input): the input's rows counted per pair of its columns class and prediction; columns
   // receives "class", "prediction" and "count". 0A000 unless machine-learning functions are enabled.
   std::unique_ptr<algebra::Operator> analyzeConfusionMatrix(const sqlparser::Node& call, const sqlparser::Node& position, const std::string& name,
      Scope& scope, std::vector<Scope::ColumnEntry>& columns);
   CallArgument analyzeArgumentValue(const sqlparser::Node& source, const sqlparser::Node& value, Scope& scope,
      std::unique_ptr<algebra::Operator>* input);
   // One value per parameter of the user-defined function: the argument given by position or by the
   // parameter's name, else the parameter's default, converted to the parameter's type (42601 when a
   // count, a name, a kind or a type does not fit). A query passed to a table parameter goes into tables
   // (its value stays empty); without tables it is refused with 42601.
   std::vector<std::unique_ptr<algebra::Expression>> bindFunctionArguments(const QualifiedName& name, CallArguments arguments,
      const UDFFunctionInterface& interface, const sqlparser::Node& invocation, std::vector<BoundTableArgument>* tables = nullptr);
   // The statement latches the tables the function's code reads, and writes when it may, as its own.
   void referenceFunctionTables(const Schema& catalog, const norda::Function& entry);
   // A table-generating user-defined function called in FROM: a UDTableFunction over a single-row input, its
   // result columns' names and IUs in columns; a function of one value with compiled code gives one column
   // named after it (0A000 for one without), a query passed to a table parameter becomes the argument's input.
   std::unique_ptr<algebra::Operator> analyzeUserDefinedTableFunction(const sqlparser::Node& call, const sqlparser::Node& position,
      const Schema& catalog, SchemaObjectId function, const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator> input,
      std::vector<std::pair<std::string, const algebra::IU*>>& columns);
   // A call with OVER (or of a window function without it): the window's partitioning, ordering and frame, the
   // function by callee (a built-in code, or the user-defined aggregate of aggregateCatalog), and a Window
   // computing it put over the operator in input.
   void analyzeWindowFunctionCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, uint32_t callee,
      const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation,
      const Schema* aggregateCatalog = nullptr);
   // A definition of the WINDOW clause against the windows defined before it: the window it copies must be one of
   // them, and what it adds must not override that window (42704, 42P20), whether or not a call uses it.
   void checkWindowDefinition(const sqlparser::Node& spec, Scope& block);
   // Whether the built-in window function of that number ranks by the ORDER BY written inside its call.
   static bool isHolisticWindowFunction(uint32_t number);
   // The built-in window function of that number over the analysed arguments, completing the descriptor;
   // ignoreNulls is the IGNORE NULLS clause of the call, if it has one. A holistic one of a NULL fraction gives a
   // NULL and leaves the descriptor without result.
   std::unique_ptr<algebra::Expression> analyzeWindowFunction(const sqlparser::Node& call, uint32_t number, const QualifiedName& name,
      algebra::AggregateInfo& info, std::vector<std::unique_ptr<algebra::Expression>> arguments, const sqlparser::Node* ignoreNulls);
   // A percentile's fraction as a double, which must lie between 0 and 1 (22003 at the node otherwise).
   double percentileFraction(const sqlparser::Node& at, const SqlValue& fraction);
   // percentile_cont interpolates in double precision, so its rows are ordered by the key as a double.
   void orderByDoubleKey(algebra::SortOrder::OrderByEntry& key);
   // holistic_percentile_cont (cont) or holistic_percentile_disc: a constant fraction over the one key of the
   // ordering inside the call, already in the descriptor.
   std::unique_ptr<algebra::Expression> analyzeHolisticPercentile(const sqlparser::Node& call, bool cont, const QualifiedName& name,
      algebra::AggregateInfo& info, std::vector<std::unique_ptr<algebra::Expression>> arguments);
   // The frame clause and one of its bounds (start or end) into the descriptor.
   void analyzeFrame(const sqlparser::Node& frame, algebra::AggregateInfo& info, Scope& scope, std::unique_ptr<algebra::Operator>* input);
   void analyzeFrameBound(const sqlparser::Node& bound, bool start, const sqlparser::Node& frame, algebra::AggregateInfo& info, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type orderedType);
   // The value a RANGE frame's offset bound lies at for each row: the single ordering key minus or plus the offset.
   // orderedType is the type the query orders by, which the key may have left for a wider one (analyzeFrame).
   std::unique_ptr<algebra::Expression> analyzeRangeOffset(const sqlparser::Node& value, bool start, bool preceding, algebra::AggregateInfo& info,
      Scope& scope, std::unique_ptr<algebra::Operator>* input, Type orderedType);
   // The keys of an ORDER BY list of a window or a call, NULLS LAST for ascending and FIRST for descending keys.
   std::vector<algebra::SortOrder::OrderByEntry> analyzeSortSpecification(const sqlparser::Node* list, Scope& scope,
      std::unique_ptr<algebra::Operator>* input);
   // FILTER and the modifiers an aggregate call may not carry; ORDER BY only where ordered says.
   void checkAggregateCall(const sqlparser::Node& invocation, const QualifiedName& name, bool ordered);
   // array_agg(x ORDER BY x ...): the aggregated array's elements sorted as the one key says; other keys are
   // not supported yet.
   void orderAggregatedArray(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& call, const sqlparser::Node& order,
      const Type& valueType, const CollateInfo& valueCollation);
   // The aggregated array's elements sorted by their value, descending or ascending, NULLs first or last.
   void sortAggregatedArray(std::unique_ptr<algebra::Expression>& result, bool descending, bool nullsAhead, const CollateInfo& collation);
   // Where aggregates may stand: the grouping installed when missing, the arguments analysed below
   // it with insideAggregate set (the caller clears it).
   std::vector<std::unique_ptr<algebra::Expression>> analyzeAggregateArguments(const sqlparser::Node& call, Scope& scope,
      std::vector<CollateInfo>& collations);
   // The block an aggregate call met in scope belongs to: the innermost block whose columns its arguments (ORDER BY
   // and WITHIN GROUP keys included) read, where it is computed over that block's groups and read from here as any
   // of its columns; scope itself when they read none. Decided from the names alone; arguments holding a subquery
   // or a lambda stay in scope, where refuseOuterLevelAggregate sees what they read.
   Scope& aggregateLevel(const sqlparser::Node& invocation, Scope& scope);
   // Collects into nearest the innermost scope of the chain from scope that holds a column the expression names;
   // false when some name is not decided by a lookup alone.
   bool findAggregateLevel(const sqlparser::Node* node, Scope& scope, const Scope*& nearest);
   // An aggregate whose arguments read columns of enclosing queries alone from a subquery among them (or the result
   // of an aggregate that aggregateLevel gave to one of them) belongs to the innermost of those queries, which
   // aggregateLevel does not see: aggregating those values over this block's rows would answer another query.
   // Refused (0A000).
   void refuseOuterLevelAggregate(const sqlparser::Node& call, Scope& scope);
   // An aggregate inside another one's arguments, or in a clause that takes none (WHERE, GROUP BY, JOIN ON...): 42601.
   void refuseMisplacedAggregate(const sqlparser::Node& call, const Scope& scope);
   // Records for the scopes analysing aggregate arguments whether a column reference from the scope from, resolved
   // in foundIn, reads their own block or an enclosing one.
   void noteAggregateArgumentRead(Scope& from, const Scope* foundIn);
   std::unique_ptr<algebra::Expression> analyzeBuiltinAggregate(const sqlparser::Node& call, uint32_t number, algebra::AggregationLogic& logic,
      std::vector<std::unique_ptr<algebra::Expression>> arguments, const std::vector<CollateInfo>& collations, bool distinct,
      const QualifiedName& name);
   // corr (covariance false), covar_pop and covar_samp over two arguments convertible to double
   // precision: the aggregate over their pairs registered with the logic.
   std::unique_ptr<algebra::Expression> analyzePairedStatistic(const sqlparser::Node& call, bool covariance, bool sample,
      algebra::AggregationLogic& logic, std::vector<std::unique_ptr<algebra::Expression>> arguments);
   // The GROUP BY key the expression's parse tree is equal to, read through the key; false when
   // the tree is no key or the scope reads no keys here.
   bool matchGroupingExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope, CollateInfo& collation);

   // The name parts of a column reference up to its first indirection that is no name step, which is
   // returned (null when every step is a name).
   static const sqlparser::Node* collectNameParts(const sqlparser::Node& node, std::vector<std::string>& parts);
   // A column reference of one to three name parts read through its IU.
   void analyzeColumnRef(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // The IU of an unqualified column name, never null; 42601 when unknown or ambiguous, at the
   // position node when one is given.
   const algebra::IU* resolveColumnName(Scope& scope, const std::string& name, CollateInfo& collation, const sqlparser::Node* position,
      bool searchOuter, const Scope** foundIn = nullptr);
   // The value of a function call in FROM read by the call's name alone (x of json_array_elements(...) x), where
   // no column of the scope chain takes the name; else null.
   const algebra::IU* resolveCallValue(const Scope& scope, const std::string& name, CollateInfo& collation, const Scope*& found);
   // A column read in a grouped block is read through its GROUP BY key; in an ungrouped block
   // where aggregates may stand it marks the block; table is the qualifier as written.
   void checkGrouping(const algebra::IU*& iu, const Scope* foundIn, const std::string* table, const std::string& column,
      const sqlparser::Node& position);
   // Operators, comparisons, BETWEEN, IN and the conditional shorthands. Messages are raised
   // (42601, no position) when the type logic has no implementation for the operand types.
   void analyzeBinaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   void analyzeComparison(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, uint8_t mode);
   // The row constructor, ROW(...) or (a, b, ...), that node is within any parentheses; null for other nodes.
   static const sqlparser::Node* rowConstructorOf(const sqlparser::Node& node);
   // The fields of a row constructor, in order.
   static std::vector<const sqlparser::Node*> rowFields(const sqlparser::Node& row);
   // The AND (else OR) of boolean operands; one operand alone is itself.
   std::unique_ptr<algebra::Expression> makeJunction(std::vector<std::unique_ptr<algebra::Expression>> operands, bool isAnd);
   // A comparison of two row constructors, (a, b) < (c, d): their fields compared pair by pair, left to right.
   void analyzeRowComparison(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, const sqlparser::Node& leftRow,
      const sqlparser::Node& rightRow, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, uint8_t mode);
   void analyzeBinaryFunction(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& left, const sqlparser::Node& right,
      Scope& scope, std::unique_ptr<algebra::Operator>* input, Type hint, uint32_t function, const char* message, CollateInfo& collation);
   void makeBinaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> left, CollateInfo leftCollation,
      std::unique_ptr<algebra::Expression> right, CollateInfo rightCollation, uint32_t function, const char* message, CollateInfo& collation);
   // String literals among the operands become byte strings when the operand types fit then, as an untyped
   // literal beside a bytea value reads (b || '\x01', get_byte('\x0102', 1)); false, changing nothing, when
   // there is no such literal or the types do not fit.
   bool retypeLiteralsAsBytes(std::span<std::unique_ptr<algebra::Expression>* const> operands,
      const std::function<bool(const std::vector<Type>&)>& fits);
   // Whether the argument of the built-in call being analysed is a quoted literal as written.
   bool isQuotedLiteralArgument(const algebra::Expression& argument) const;
   // Quoted literals as written among the arguments of a built-in call (isQuotedLiteralArgument) read as the types
   // an untyped value would take where the argument types do not fit as they are (abs('-2'), sqrt('4')); false
   // when there is no such literal or no reading fits.
   bool retypeLiteralsAsUntyped(std::span<std::unique_ptr<algebra::Expression>* const> operands,
      const std::function<bool(const std::vector<Type>&)>& fits);
   // Null when no implementation takes the argument types and message is null; the arguments then go to
   // rejected when it is given, for another attempt.
   std::unique_ptr<algebra::Expression> makeNaryFunction(std::vector<std::unique_ptr<algebra::Expression>> arguments,
      std::vector<CollateInfo> collations, uint32_t function, const char* message, CollateInfo& collation,
      std::vector<std::unique_ptr<algebra::Expression>>* rejected = nullptr);
   // The condition under which the next operand of an AND (or OR) is read: no operand before it is false (true);
   // none for the first operand, in a join condition, or where an operand before it is no truth value yet.
   std::unique_ptr<algebra::Expression> answerStillOpen(uint32_t variant, const std::vector<std::unique_ptr<algebra::Expression>>& before);
   // Appends the operands of a chain of one connective (And or Or), in source order.
   void flattenOperandChain(uint32_t variant, std::vector<std::unique_ptr<algebra::Expression>>& operands, std::vector<CollateInfo>& collations,
      const sqlparser::Node& node, Scope& scope, std::unique_ptr<algebra::Operator>* input);
   void makeNot(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand);
   // LIKE (insensitive false) or ILIKE over the node's operands with the escape node (none: the
   // backslash), NOT around the call when negate is set; message when no signature fits.
   void analyzePatternMatch(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, bool insensitive, const char* message, const sqlparser::Node* escape,
      bool negate);
   // The three-argument pattern predicate function over the node's operands and the escape.
   void analyzePatternCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, uint32_t function, const char* message, const sqlparser::Node* escape,
      bool negate);
   // [NOT] SIMILAR TO with the escape node (none: the backslash).
   void analyzeSimilarTo(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, const sqlparser::Node* escape, bool negate);
   void analyzeConcatenation(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   // EXTRACT(field FROM value) as the field's extraction function.
   void analyzeExtract(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   void analyzeBetween(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   void analyzeInPredicate(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation, bool negate);
   void analyzeCaseExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   // CASE in its simple and its searched form.
   void analyzeCase(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   struct CaseResults;
   // One THEN or ELSE value, folded into the result type the values agree on.
   std::unique_ptr<algebra::Expression> analyzeCaseResult(const sqlparser::Node& node, Scope& scope, std::unique_ptr<algebra::Operator>* input,
      CaseResults& results, CollateInfo& collation);
   // Converts the string literals among the values and settles the result and fallback types.
   void finishCaseResults(CaseResults& results, Type hint);
   // $n: typed as declared or as deduced so far, else unknown until its context deduces a type.
   void analyzeParameter(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, CollateInfo& collation);
   // A subquery in an expression, joined to the input of its clause (42601 without one): a scalar
   // subquery read through its value column, a quantified comparison through a mark join's marker.
   void analyzeSubLink(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   // ARRAY[e, ...]: the array of the elements' common type (the hint's element type, else text, for
   // untyped elements), built by appending each to the empty array; ARRAY[] needs an array hint (42P18).
   // Under a cast to an array type (castTarget) every element is converted to that type's element type.
   void analyzeArrayConstructor(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation, bool castTarget = false);
   // Applies the subscripts of the indirection list to the array value in result: an element access, or a
   // slice when one of them is a range.
   void applySubscripts(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& steps, Scope& scope,
      std::unique_ptr<algebra::Operator>* input);
   // test op ANY/SOME/ALL (array): the comparison quantified over the array's elements.
   void analyzeArrayQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // test [NOT] LIKE|ILIKE ANY/ALL (ARRAY[...]): the matches of the test with each pattern, joined by OR (ANY) or
   // AND (ALL), which gives the quantifier's NULLs too; op is the pattern operator's node.
   void analyzePatternQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, const sqlparser::Node& op,
      bool all, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // EXISTS (query): the marker of a mark join of the input with the query under TRUE.
   void analyzeExists(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // test op ANY (query), or op ALL as NOT (test negated-op ANY (query)); mode is the algebra comparison
   // mode of op. IN is = ANY, NOT IN <> ALL. Only a query that is no VALUES list needs an input to join.
   void analyzeQuantifiedSubquery(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, const sqlparser::Node& test,
      const sqlparser::Node& query, Scope& scope, std::unique_ptr<algebra::Operator>* input, uint8_t mode, bool all, CollateInfo& collation);
   // test op ANY/ALL over an int2vector or oidvector (vector, analysed; comparison one of the six): the
   // comparison with each element the vector unnests to, as the quantified subquery over those elements.
   void analyzeVectorQuantifier(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
      std::unique_ptr<algebra::Expression> test, std::unique_ptr<algebra::Expression> vector, std::unique_ptr<algebra::Operator>* input,
      OperatorCode comparison, bool all, CollateInfo& collation);
   // The slot a subquery's join goes to: the input, or in the ON condition of a RIGHT or FULL join whose right side is
   // the input, the left side when the subquery or its comparison (condition) reads that side.
   std::unique_ptr<algebra::Operator>& attachmentSlot(std::unique_ptr<algebra::Operator>& input, const algebra::Operator& subquery,
      const algebra::Expression* condition);
   // The query analysed in a scope of its own below scope. With notOneColumn (the message, 42601 at
   // position) it must yield one column, whose IU and collation are returned.
   // With columns, the IUs and collations of all its columns are returned there, untyped ones typed as text.
   std::unique_ptr<algebra::Operator> analyzeSubquery(const sqlparser::Node& query, const sqlparser::Node& position, Scope& scope, Type hint,
      bool orderIrrelevant, const char* notOneColumn, const algebra::IU*& column, CollateInfo& collation,
      std::vector<std::pair<const algebra::IU*, CollateInfo>>* columns = nullptr);
   // The subquery joined to the input by a mark join under condition; result is its marker, negated with negate.
   void attachMarkJoin(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, std::unique_ptr<algebra::Operator> subquery,
      std::unique_ptr<algebra::Expression> condition, Scope& scope, std::unique_ptr<algebra::Operator>* input, bool negate);
   // (a, b) [NOT] IN (SELECT x, y ...): a mark join whose condition compares the row's fields with the columns.
   void analyzeRowInSubquery(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, const sqlparser::Node& row,
      const sqlparser::Node& query, Scope& scope, std::unique_ptr<algebra::Operator>* input, bool negate, CollateInfo& collation);

   // Typing: an untyped parameter or NULL takes the target type; anything else raises the
   // deduction error.
   void assignDeducedType(std::unique_ptr<algebra::Expression>& expression, Type target);
   // An untyped value that fills a column takes the type values reach the column in (storedValueHint);
   // a parameter among them is described to clients as of the column's type.
   void assignStoredValueType(std::unique_ptr<algebra::Expression>& expression, Type column);
   // A parameter the client declared numeric that fills an integer column is recorded as stored there, so that Bind
   // rounds a value with places as the column would round a numeric; so is any that fills a numeric column, whose
   // value Bind need not keep with its own places.
   void noteStoredNumericParameter(uint32_t id, Type column);
   // Clients are told of the parameter with that id as of the type (a length its own type drops).
   void describeParameterAs(uint32_t id, Type type);
   [[noreturn]] void throwCannotDeduceType(const algebra::Expression& expression, const sqlparser::Node* node);
   // Makes the two comparable, casting a string constant at analysis time where needed;
   // bothUntyped tells that both stayed untyped with a NULL constant among them.
   void unifyComparisonOperands(std::unique_ptr<algebra::Expression>& left, std::unique_ptr<algebra::Expression>& right, bool& bothUntyped);
   // Why a string constant is no value of a type: the cast's message and SQL state; empty while none failed.
   struct CastFailure {
      std::string message;
      Sqlstate state{};
      bool empty() const { return message.empty(); }
   };
   // The string constant converted to the target type; null when it is no such constant, or with
   // castError set when the conversion fails.
   std::unique_ptr<algebra::Expression> tryCastStringConstant(const algebra::Expression& expression, Type target, CastFailure& castError);
   // A string literal (node, analysed as literal) compared with a character(n) or character(1) value (other) loses
   // its trailing blanks, as that value does.
   static void trimLiteralAgainstCharacter(Type other, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal);
   // A string literal (node, analysed as literal) where only a value of the target type fits, an operand of AND,
   // OR or NOT, reads as that type, as an untyped literal takes its type from its place; a text that is no such
   // value raises the type's input error.
   void readLiteralAs(Type target, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal);
   // A failed cast of a string constant raises with the cast's SQL state (22P02 for a text that is no value of the type).
   [[noreturn]] void throwNotComparable(Type first, Type second, const CastFailure& castError);
   // A string constant of a declared type (a cast, a typed literal, a folded string expression) compared with a
   // value of another kind is refused as a string column would be: only an untyped literal (its node a string
   // literal) reads as the other operand's type.
   void refuseDeclaredStringAgainst(const sqlparser::Node& leftNode, const algebra::Expression& left, const sqlparser::Node& rightNode,
      const algebra::Expression& right);
   // An operand that was an untyped parameter before unifyComparisonOperands typed it from the other operand, a
   // numeric one (or an integer compared with an integer), is recorded as compared so (mode is the algebra comparison mode, read "parameter mode other"
   // when the parameter stood left).
   void noteComparedParameter(const algebra::Expression& parameter, const algebra::Expression& other, uint8_t mode, bool parameterLeft);
   // A decimal literal (node, analysed as literal) that reads as a double (19 or more digits, an exponent) compared
   // with a numeric or integer value of the other type is compared as its exact value, as a numeric: it becomes the
   // numeric that compares the same (comparedNumericValue), or the constant an integer compares the same with
   // (integerComparand); mode is the algebra comparison mode.
   void readDecimalLiteralAgainstNumeric(Type other, const sqlparser::Node& node, std::unique_ptr<algebra::Expression>& literal, uint8_t mode,
      bool literalLeft);
   // mode is the algebra comparison mode.
   std::unique_ptr<algebra::Expression> makeComparison(const sqlparser::Node& node, std::unique_ptr<algebra::Expression> left,
      std::unique_ptr<algebra::Expression> right, uint8_t mode, CollateInfo& collation);
   // Folds an element's type into the accumulated common type; false when there is none.
   bool mergeElementType(Type& accumulated, Type element);
   // Implicit coercion; false, with the expression unchanged, when no conversion exists.
   // keepNullable makes a nullable expression's target nullable.
   bool coerceExpression(std::unique_ptr<algebra::Expression>& expression, Type target, bool keepNullable);
   // A trap cast of a constant becomes the converted constant; a conversion that fails keeps the cast.
   void foldConstantCast(std::unique_ptr<algebra::Expression>& cast);
   // Types the defining expression of a Map operator's output column, and the column.
   void deduceMapColumnType(algebra::Operator& op, algebra::IU& iu, Type target);
   // Each output without a type of its own (a NULL) becomes text, as the column of a table or file that it fills:
   // the select list's Map types its own, the others are replaced by the NULL of text that a Map over the plan adds.
   void typeUntypedOutputsAsText(std::unique_ptr<algebra::Operator>& plan, std::vector<const algebra::IU*>& outputs);
   // The same for the columns of a subquery or WITH query that the scope's bindings hold, which then read the typed
   // outputs: as in PostgreSQL, the query around it sees a text column.
   void typeUntypedColumnsAsText(std::unique_ptr<algebra::Operator>& plan, Scope& scope);
   // One expression analysed on its own, in an empty scope of that mode and without input; an
   // untyped result takes the expected type unless that is void or unknown.
   std::unique_ptr<algebra::Expression> analyzeStandaloneExpression(const sqlparser::Node& node, Type expected, CollateInfo* collation,
      uint8_t scopeMode);
   // The value of a constant integer argument (LIMIT, OFFSET ...); message (42601) for anything
   // else. A NULL gives 0 and sets isNull where the caller asks, else it raises the message.
   int64_t evaluateIntegerConstant(const algebra::Expression& expression, LocalizedString&& message, bool* isNull);

   Type analyzeTypeName(const sqlparser::Node& node, uint32_t defaultLength, bool* setOf);
   // The type a name written in the statement stands for, with its modifiers; 42704 at the node
   // for a name that is no type.
   Type lookupNamedType(const QualifiedName& name, const std::vector<int64_t>& modifiers, const sqlparser::Node& node);
   // Not nullable; modifiers as written (numeric precision and scale, a character length).
   Type makeTypeWithModifiers(TypeTag tag, const std::vector<int64_t>& modifiers, uint32_t defaultLength);

   // The statement under analysis, for the positions of errors raised outside the analyser.
   const sqlparser::Node* statementNode() const { return statement; }

   // Raises the error positioned at the node's text.
   [[noreturn]] void throwAtNode(const sqlparser::Node& node, Sqlstate state, LocalizedString&& message);
   // Positioned at the range when both ends are given and lie in the statement under analysis.
   [[noreturn]] void throwAtSourceRange(Sqlstate state, LocalizedString&& message, const char* begin, const char* end);
   // The missing or wrong-kind catalog object, positioned at the name; expected is the kind the
   // statement asked for.
   [[noreturn]] void throwObjectNotFound(const QualifiedName& name, SchemaEntryKind expected);
   [[noreturn]] void throwWrongObjectKind(const QualifiedName& name, SchemaEntryKind expected);
   // 0A000 naming what cannot be analysed yet, positioned at the node.
   [[noreturn]] void throwNotSupportedYet(const sqlparser::Node& node, const char* what);

   private:
   std::unique_ptr<algebra::Operator> analyzeStatementBody(const sqlparser::Node& statement, Scope& scope);
   AnalyzedStatement finishStatement(Scope& scope, std::unique_ptr<algebra::Operator> tree);
   // The session's search path, built on first use.
   SchemaSearchPath& getSearchPath();

   struct SearchPathDeleter {
      void operator()(SchemaSearchPath* path) const;
   };

   TransactionBase* transaction;
   // The facade, which may know names of its own; null for none.
   SemanticAnalysis* owner;
   std::vector<Type> declaredParameterTypes;
   // Per parameter, whether the client declared it numeric (declareNumericParameters, noteStoredNumericParameter).
   std::vector<bool> numericDeclaredParameters;
   std::vector<Type> parameterTypes;
   // Per parameter, the type a client is told of where it is not the parameter's own (unknown then).
   std::vector<Type> describedParameterTypes;
   // The values $n stands for once they are bound.
   std::optional<std::vector<SqlValue>> parameterValues;
   // A $n has been analysed.
   bool parameterUsed = false;
   // Per parameter, how often it occurs and how its one comparison with a numeric value compares (None for
   // no such comparison); both may be shorter than parameterTypes.
   std::vector<uint32_t> parameterOccurrences;
   // Per parameter, how often the statement's text names it, known before its analysis starts.
   std::vector<uint32_t> parameterMentions;
   std::vector<ParameterComparison> parameterComparisons;
   // The arguments of the built-in call being analysed that are quoted literals as written, not cast ('1', not
   // '1'::text): only these read as another type where the call takes no string.
   std::vector<const algebra::Expression*> quotedLiteralArguments;
   // Before values are bound: a $n stands where the analysis needs a value (LIMIT, OFFSET), so
   // the statement is analysed as if the clause were not there and is compiled only with its values.
   bool parameterValueNeeded = false;
   // The bound values are NULLs that only describe the statement.
   bool describingNulls = false;
   // The statement under analysis, for error positions; null between statements.
   const sqlparser::Node* statement = nullptr;
   // Makes a node the statement under analysis until the analysis returns or fails.
   struct StatementUnderAnalysis {
      StatementUnderAnalysis(const sqlparser::Node*& slot, const sqlparser::Node& node) : slot(slot) { slot = &node; }
      StatementUnderAnalysis(const StatementUnderAnalysis&) = delete;
      StatementUnderAnalysis& operator=(const StatementUnderAnalysis&) = delete;
      ~StatementUnderAnalysis() { slot = nullptr; }
      const sqlparser::Node*& slot;
   };
   // Forgets what the last statement's analysis learnt of parameters and views.
   void startStatementAnalysis();
   std::unique_ptr<CompiledStatementContext> statementContext;
   // Every catalog object name resolution met, for the life of the analyser.
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> referencedObjects;
   std::unique_ptr<SchemaSearchPath, SearchPathDeleter> searchPath;

   // A view's stored text parsed for the statement: the tree points into the text.
   struct ParsedView {
      ParsedView();
      ParsedView(ParsedView&&) noexcept;
      ~ParsedView();
      std::unique_ptr<std::string> text;
      std::unique_ptr<sqlparser::ParserArena> arena;
      const sqlparser::Node* query = nullptr;
      std::vector<std::string> columnNames;
      // The view's object identifier, which describes its result columns.
      uint32_t oid = 0;
      // The role that owns the view, in the view's catalog.
      int32_t owner = -1;
   };
   // Keyed by catalog and view id; cleared when a statement's analysis begins.
   std::map<std::pair<const Schema*, SchemaObjectId>, ParsedView> viewDefinitionCache;
   // The views whose expansion is under way, to refuse one that reaches itself.
   std::set<std::pair<const Schema*, SchemaObjectId>> viewsBeingExpanded;
   // While a view's query is analysed: its owner, whose rights read the relations of the view's catalog that
   // the query names (the innermost view's owner for a view within a view).
   struct ViewOwner {
      const Schema* catalog = nullptr;
      int32_t role = -1;
   };
   std::optional<ViewOwner> viewOwner;
   // Whether the relation may be read (SELECT): by the owner of the view being expanded when the relation is
   // of that view's catalog, else by the current role.
   bool mayRead(Transaction& transaction, const CatalogObject& object) const;
   // A name resolved along the search path, or a CREATE statement's new object written without schema: where
   // it starts in the statement text and the namespace it was found or put in.
   struct NameResolution {
      const char* at = nullptr;
      const Schema* catalog = nullptr;
      SchemaObjectId namespaceId = 0;
   };
   std::vector<NameResolution> nameResolutions;
   // The sides of the RIGHT or FULL join whose ON condition is under analysis, null elsewhere.
   struct OuterJoinSides {
      std::unique_ptr<algebra::Operator>* left = nullptr;
      std::unique_ptr<algebra::Operator>* right = nullptr;
      bool full = false;
      const sqlparser::Node* condition = nullptr;
      // Where set, a FULL join's subquery reading both sides is noted here, not refused.
      bool* readsBoth = nullptr;
   };
   const OuterJoinSides* outerJoinSides = nullptr;
   // The ON condition in scope, a subquery in it joining right, or, as sides tells for a RIGHT or FULL join, left.
   std::unique_ptr<algebra::Expression> analyzeJoinCondition(const sqlparser::Node& node, const sqlparser::Node& on, Scope& scope,
      std::unique_ptr<algebra::Operator>& right, const OuterJoinSides* sides);
   // Where the select-list value under analysis collects the column names of its scalar subqueries; null elsewhere.
   SubqueryColumnNames* subqueryColumnNames = nullptr;
   // The conditions, over the input of the expression under analysis, under which the CASE branches around it are
   // taken, innermost last. A scalar subquery that may yield several rows reads them, so that a branch the rows do
   // not take cannot fail with 21000 for them; so does a subquery that computes something that can raise.
   std::vector<std::unique_ptr<algebra::Expression>> branchConditions;
   // The same for the AND and OR operands before the one under analysis: it is read only where they leave the
   // answer open. They filter only a subquery reading rows around it, which is computed per outer row anyway
   // (an uncorrelated one would become correlated and be computed once per distinct outer value).
   std::vector<std::unique_ptr<algebra::Expression>> junctionConditions;
   // The top conjunction of the WHERE or HAVING condition under analysis: its operands become filters of their
   // own, which the optimizer moves below the subqueries of the others, so they need no junction conditions.
   const sqlparser::Node* filterConjunction = nullptr;
   // Set while a join condition is analysed: its subqueries are attached to one side or the other by what they
   // read, which a junction condition over both sides would change.
   bool inJoinCondition = false;
   // Whether the subquery is to be filtered by the branch or junction conditions around it.
   bool underReachConditions(const algebra::Operator& subquery) const;
   // The subquery, yielding rows only where the enclosing branches are taken and the junctions around it leave
   // the answer open, when every such condition reads only columns of input, of the scope chain's FROM items and
   // groupings, or columns the subquery reads already; else the subquery unchanged.
   std::unique_ptr<algebra::Operator> onlyWhereBranchesTaken(std::unique_ptr<algebra::Operator> subquery, const algebra::Operator& input,
      const Scope& scope) const;
};

// CASE WHEN c1 THEN false ... WHEN cn THEN false WHEN taken THEN true ELSE (no taken) END over the conditions before:
// true exactly for the rows whose CASE reaches the branch of taken, or without it the branch after them. Null when
// every row reaches it, or when a condition is volatile: evaluated a second time, it could decide otherwise.
std::unique_ptr<algebra::Expression> branchReached(const std::vector<std::unique_ptr<algebra::Expression>>& before, const algebra::Expression* taken);
// The same for a CASE over an operand compared with the values under the collation: CASE operand WHEN v1 THEN false
// ... WHEN v(taken) THEN true ELSE false END, or for the ELSE branch (taken past the last value) false for every value
// and ELSE true. Null when the operand or a value it compares is volatile.
std::unique_ptr<algebra::Expression> simpleBranchReached(const algebra::Expression& operand, const std::vector<std::unique_ptr<algebra::Expression>>& values,
   size_t taken, const Collator* collation);

// A branch condition in force while the value of its branch is analysed; none for a null condition.
class BranchConditionScope {
   public:
   BranchConditionScope(std::vector<std::unique_ptr<algebra::Expression>>& conditions, std::unique_ptr<algebra::Expression> condition)
      : conditions(conditions), pushed(condition != nullptr) {
      if (pushed) conditions.push_back(std::move(condition));
   }
   ~BranchConditionScope() {
      if (pushed) conditions.pop_back();
   }
   BranchConditionScope(const BranchConditionScope&) = delete;
   BranchConditionScope& operator=(const BranchConditionScope&) = delete;

   private:
   std::vector<std::unique_ptr<algebra::Expression>>& conditions;
   bool pushed;
};

// The input extended by the subquery's result columns, each input row exactly once: NULL columns
// when the subquery yields no row for it, a run-time error (21000) when it yields more than one.
std::unique_ptr<algebra::Operator> attachSingleValueSubquery(std::unique_ptr<algebra::Operator> input, std::unique_ptr<algebra::Operator> subquery,
   const std::vector<const algebra::IU*>& results);

// A constant text longer than a character column of limited length becomes a value that raises 22001
// where it is computed (excess blanks are cut by the conversion); other expressions stay.
void refuseTooLongText(std::unique_ptr<algebra::Expression>& expression, Type type);

// The start of a substring that runs to the end of its string: an integer start becomes position 1 at the earliest,
// so that one far before the string (down to the smallest integer) still reaches the end.
void clampStartToTheString(std::unique_ptr<algebra::Expression>& start);

// A string literal as written, not cast: it has no type of its own until its context gives one.
bool isPlainStringLiteral(const sqlparser::Node& value);

// A string constant (value, analysed from node) of a declared type: a cast, a typed literal, a folded string
// expression. It keeps its type where a plain string literal would be read as the type of what it meets.
bool isDeclaredStringConstant(const sqlparser::Node& node, const algebra::Expression& value);

// NULL as written, without a type of its own.
bool isPlainNullLiteral(const sqlparser::Node& value);

// The type a string literal of this text takes when read as the given type: character without a length becomes
// character of the literal's own length, so the literal keeps its blanks; every other type stays.
Type literalCharacterType(const std::string& text, Type type);

// An array of strings as its text, to be read anew as an array of strings of another kind or length (each element
// cut to the new length) by a cast of that text.
void castStringArrayToText(std::unique_ptr<algebra::Expression>& operand);

// An array of strings of a limited length joined to a string or an array of strings of another kind or length
// (||, array_append, array_prepend, array_cat) becomes an array of text first, as PostgreSQL takes text for their
// common type: no element is cut to the array's length (ARRAY['a'::varchar(2)] || 'bcd'::text is {a,bcd}).
void widenStringArray(std::unique_ptr<algebra::Expression>& array, const algebra::Expression& other);

// The numeric type that holds a decimal text exactly ('2.50' is numeric(3,2), '15e-1' numeric(2,1)); none for
// other texts (more than 18 digits, an exponent of three digits), which the plain NUMERIC reads.
std::optional<Type> typeOfDecimalText(std::string_view text);

// The numeric type that holds every element of a one-dimensional array literal of decimal numbers and NULLs
// ('{1.5,NULL,"20"}' is numeric(3,1)); none for any other text.
std::optional<Type> typeOfDecimalArrayText(std::string_view text);

// The type a string constant is read as where it is compared with a value of the other type: beside a numeric the
// numeric of its own digits, so that the comparison is exact ('12.341' never equals a numeric(10,2) 12.34, and a
// value wider than the column still compares); else the other type.
Type comparedLiteralType(const algebra::Expression& literal, Type other);

// The type a bound value takes where it meets a value of the column type, stored or compared: for numeric(p, s) every
// place that p - s integer digits leave in the widest numeric, so that one with more places than the column keeps is
// read whole, then rounded to the column's scale as it is stored or compared exactly (PostgreSQL reads it as numeric
// of any scale); one with more integer digits than the column holds is refused (22003), unless the parameter is
// compared once (parameterComparisons), where the Bind takes a value that compares the same. Else the column type.
Type boundValueTypeMeeting(const algebra::Expression& value, Type column);

// A text constant, not null, of the characters.
std::unique_ptr<algebra::Expression> makeTextConstant(const std::string& characters);

// Whether a TableScan of the tree reads the table.
bool accessesRelation(const algebra::Operator& tree, const algebra::TableId& table);

// Adds every IU that an operator of the tree defines (each shared operator visited once); what the set
// held stays.
void collectProducedIndirectly(algebra::IUSet& produced, const algebra::Operator& tree);

// Every scan of the table in the tree, outside the change of it, gets a Temp of its own: the scan then feeds
// nothing but its copy, and so runs before the change, seeing the table as it was before the statement.
void materializeReadsBeside(std::unique_ptr<algebra::Operator>& tree, const algebra::Operator& change, const algebra::TableId& table);

// Appends the hidden system columns (tableoid, ctid, cmin, cmax, xmin, xmax) over an operator's table oid, row
// identifier and tuple flags.
void addSystemColumns(std::vector<Scope::ColumnEntry>& columns, const algebra::IU* tableOid, const algebra::IU* rowId,
   const algebra::IU* tupleFlags);

// The module path of the analyser's messages.
inline constexpr const char* semanticAnalysisModule = "norda/cts/semana/SemanticAnalysis";

}
