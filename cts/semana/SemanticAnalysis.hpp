// The entry to semantic analysis: one object per statement turns the statement's parse tree into
// an algebra plan and the record the statement compiler needs with it.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/semana/FileTableReference.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class SqlValue;
class TransactionBase;
struct QualifiedName;
struct CompiledStatementContext;

namespace algebra {
class ExecutionTarget;
class Expression;
}
namespace sqlparser {
struct Node;
struct SourceSpan;
}

class ExperimentalFeature;

// COPY TO a server file is refused while it is off.
extern ExperimentalFeature copyToFeature; // experimental_copy_to

template <class T>
class Setting;
// While on, every query whose row order is left open gets random() as its last sort key.
extern Setting<bool> randomizeTupleOrder; // randomize_tuple_order_in_underspecified_queries

// NUMERIC without a precision or scale: the type of a column, but in a cast of a value or a typed literal
// (NUMERIC '1.5') it keeps the value, and a parameter declared with it takes its type from the context.
bool isBareNumeric(const sqlparser::Node& typeName);

class SemanticAnalysis {
   public:
   // Both set, or both null for a statement the compiler compiles by other means.
   struct AnalyzedStatement {
      AnalyzedStatement();
      AnalyzedStatement(std::unique_ptr<algebra::ExecutionTarget> plan, std::unique_ptr<CompiledStatementContext> context);
      AnalyzedStatement(AnalyzedStatement&&) noexcept;
      AnalyzedStatement& operator=(AnalyzedStatement&&) noexcept;
      ~AnalyzedStatement();

      std::unique_ptr<algebra::ExecutionTarget> plan;
      std::unique_ptr<CompiledStatementContext> context;
   };

   // The statement's parameters are typed as declared.
   SemanticAnalysis(TransactionBase* transaction, std::vector<Type> declaredParameterTypes);
   SemanticAnalysis(const SemanticAnalysis&) = delete;
   SemanticAnalysis& operator=(const SemanticAnalysis&) = delete;
   virtual ~SemanticAnalysis();

   // Offered every column reference of a single name before the name is resolved as a column: an
   // owner that knows names of its own (a function body's parameters) answers the expression the
   // name stands for. The base knows none and answers null.
   virtual std::unique_ptr<algebra::Expression> lookupNamedParameter(const std::string& name);

   // A table an owner declares itself (a script's table variable), read and written by statements but
   // held in no catalog: its identifier (top bit set) and its columns.
   struct LocalTable {
      uint32_t id = 0;
      std::vector<std::pair<std::string, Type>> columns;
   };
   // Offered every table name without database and schema before the catalog is asked; the base
   // knows none.
   virtual std::optional<LocalTable> resolveTableName(const std::string& name);

   // Whether the statement is a query (SELECT without INTO, VALUES, set operations, EXPLAIN, SHOW ...).
   static bool isQuery(const sqlparser::Node& statement);
   // Whether the statement is INSERT, UPDATE, DELETE, TRUNCATE or COPY.
   static bool isDataModification(const sqlparser::Node& statement);

   // The plan and context of a query or data modification; the empty pair for other statements.
   AnalyzedStatement analyzeStatement(const sqlparser::Node& statement);
   // The same for a statement prepared for later runs (PREPARE, and the check whether a prepared statement
   // must be compiled again), its context carrying the plan text.
   AnalyzedStatement analyzePreparedStatement(const sqlparser::Node& statement);
   // A view's defining query: one name, type and collation name (empty for none) per output column,
   // and its text with the namespace of every name that was resolved along the search path written
   // in front of it, so that it means the same under another search path.
   struct ViewQuery {
      std::vector<std::string> columnNames;
      std::vector<Type> columnTypes;
      std::vector<std::string> columnCollations;
      std::string qualifiedText;
      // The query has $n parameters.
      bool usesParameters = false;
   };
   // The query of the CREATE VIEW statement node analysed with row order irrelevant; its errors
   // pass through.
   ViewQuery analyzeViewQuery(const sqlparser::Node& query, const sqlparser::Node& createView);
   // The query of CREATE CONTINUOUS VIEW analysed under the rules of continuous views (no UDFs, at most one
   // stream, joins, set operations, ORDER BY, DISTINCT, windows and subqueries limited where streams are read)
   // and with a top-level GROUP BY; its errors pass through.
   AnalyzedStatement analyzeContinuousView(const sqlparser::Node& query, const sqlparser::Node& createView);
   // The source text between begin and end with the namespace written in front of every name that the
   // analyses of this object resolved along the search path, and of a CREATE statement's new object written
   // without schema; a name resolved into pg_catalog only with qualifyCatalogNames.
   std::string qualifyStatementText(const char* begin, const char* end, bool qualifyCatalogNames);
   // The schema a CREATE statement puts its new object of the name in: with a database or schema part the
   // namespace as written (3F000 "schema {0} does not exist" when there is none); without, the session's
   // temporary namespace for a temporary object and the search path's creation namespace for any other
   // (3F000 "create statement could not resolve the schema"). A temporary object in a catalog that is not
   // transient is 42P16 at the name inside the statement text.
   QualifiedNamespaceId resolveCreateTargetSchema(const QualifiedName& name, bool temporary, sqlparser::SourceSpan statementText);
   // Every catalog object that the analyses of this object resolved a name to.
   const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& getReferencedObjects() const;
   // The object a name stands for, along the search path unless the name has a schema; an object found
   // becomes one of the referenced objects.
   SchemaLookupResult lookupSchemaObject(const QualifiedName& name, NameClass nameClass);

   // The nullable type a type name stands for; setOf receives whether SETOF was written, and
   // without it SETOF is refused.
   Type analyzeTypeName(const sqlparser::Node& typeName, uint32_t defaultLength, bool* setOf);
   // A server file (its path already resolved) as a table: its columns, options, statistics and keys.
   FileTableReference analyzeFileTableReference(const std::string& path, FileTableSchemaSpec schemaSpec, const sqlparser::Node* options);
   // The columns of a SCHEMA list or of a named table; none for no node.
   ExternalTableSchema analyzeExternalTableSchema(const sqlparser::Node* schema);

   // A column's default expression analysed standalone, without FROM scope, for the column's type. A truth value
   // for a number column or a number for a truth-value column converts only by an explicit cast, which a default
   // does not make: 42804 naming the column and both types.
   struct ColumnDefault {
      // The value is the constant NULL.
      bool isNull = false;
      // Its type is the column's, converts to it without loss or, for an expression that is no constant, implicitly.
      bool convertible = false;
   };
   ColumnDefault analyzeColumnDefault(const sqlparser::Node& expression, Type columnType, const std::string& columnName);
   // The value of a column's stored default text, analysed and converted to the column's type; NULL of the
   // type for an empty text. 42601 for a text that does not parse, does not convert or is not constant.
   SqlValue evaluateStoredDefault(const std::string& text, Type columnType, const std::string& columnName);
   // A column's stored default text analysed for what it names (getReferencedObjects), constant or not; 42601 for a
   // text that does not parse or convert.
   void analyzeStoredDefault(const std::string& text, Type columnType);
   // An expression analysed on its own, without FROM scope, for the expected type (void for none);
   // $n parameters are typed as declared and extend the parameter types beyond the declared ones.
   std::unique_ptr<algebra::Expression> analyzeExpression(const sqlparser::Node& expression, Type expected);
   // The parameter types of the last analysis: the declared ones and those that $n added.
   const std::vector<Type>& getParameterTypes() const;
   // From now on each $n stands for the nth value, a constant of its type; a $n beyond the
   // values is refused with 42P02.
   void bindParameterValues(std::vector<SqlValue> values);
   // Per parameter, whether the client declared it numeric, a type it leaves to the context: such a parameter only
   // tested for NULL holds its decimal text, and one that fills an integer column is rounded there.
   void declareNumericParameters(std::vector<bool> numeric);
   // The same with a NULL for each $n, only to describe a statement compiled later with its values: a
   // clause that refuses a NULL (a window frame's offset) takes it as no value.
   void bindDescribingNulls(std::vector<SqlValue> nulls);
   // Whether a $n has been analysed.
   bool usesParameters() const;
   // Whether, before values were bound, a $n stood where the analysis needs its value (LIMIT,
   // OFFSET); the plan of such an analysis only describes the statement.
   bool needsParameterValues() const;
   // Implicit coercion to the target type; false, with the expression unchanged, when no conversion
   // exists. keepNullable makes a nullable expression's target nullable.
   bool coerceExpression(std::unique_ptr<algebra::Expression>& expression, Type target, bool keepNullable);
   // Each output of the analysed query that has no type of its own (a NULL in its select list) becomes text,
   // as the column of a table or a file that the output fills and the column a query's result describes.
   void typeUntypedOutputsAsText(algebra::ExecutionTarget& plan);
   // A procedure argument analysed standalone, integer being the type of a still untyped NULL:
   // false when it is not a constant, else true with its value.
   bool evaluateProcedureArgument(const sqlparser::Node& expression, SqlValue& value);

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

}
