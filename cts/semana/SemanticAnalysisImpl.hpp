// The analyser behind the facade: the per-statement state and the analysers of statements,
// queries, select lists, expressions and type names.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/semana/SemanticAnalysis.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class LocalizedString;
class SchemaSearchPath;
class Scope;
struct QualifiedName;
struct CollateInfo;
enum class Sqlstate : uint32_t;

namespace algebra {
class Expression;
class IU;
class Operator;
class TableConstruction;
using TableId = QualifiedSchemaObjectId<2>;
}

class SemanticAnalysis::Impl {
   public:
   Impl(TransactionBase* transaction, std::vector<Type> declaredParameterTypes);
   ~Impl();

   AnalyzedStatement analyzeStatement(const sqlparser::Node& statement);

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

   // FROM: the items of a list cross-joined left-deep in list order, their bindings added to the
   // block scope; one item with its alias, its bindings added to scope at the end.
   std::unique_ptr<algebra::Operator> analyzeFromClause(const sqlparser::Node& from, Scope& scope);
   void analyzeTableRef(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& tableRef, Scope& scope,
      const std::vector<Type>& expectedTypes);
   // A joined table; its sides' bindings are added to scope, left side first.
   void analyzeJoin(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope);
   // The scan of the catalog relation of that name, its columns bound under the name as written.
   std::unique_ptr<algebra::Operator> analyzeRelationReference(const sqlparser::Node& name, Scope& scope);
   // The filter of a WHERE condition over the input.
   std::unique_ptr<algebra::Operator> analyzeWhere(const sqlparser::Node& condition, Scope& scope, std::unique_ptr<algebra::Operator> input);

   // LIMIT and OFFSET of a query expression (null for none), 0 for none; LIMIT 0 gives limitZero.
   static constexpr uint64_t limitZero = ~uint64_t{0};
   uint64_t analyzeLimit(const sqlparser::Node* node);
   uint64_t analyzeOffset(const sqlparser::Node* node);
   // A table without rows whose columns replace the IUs of the scope's columns, in order.
   std::unique_ptr<algebra::TableConstruction> makeEmptyResult(Scope& scope);

   // A VALUES list of a query into its rows, its columns bound anonymously as "1", "2", ...;
   // column i takes target type i when there is one, and DEFAULT in it a copy of default i.
   std::unique_ptr<algebra::TableConstruction> analyzeValues(const sqlparser::Node& values, Scope& scope,
      const std::vector<Type>& targetTypes, const std::vector<std::unique_ptr<algebra::Expression>>& defaults);
   // TABLE name: the block SELECT * FROM name.
   std::unique_ptr<algebra::Operator> analyzeExplicitTable(const sqlparser::Node& table, Scope& scope);

   // Data-modifying statements; a RETURNING list publishes its columns in the statement scope.
   void analyzeInsert(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& insert, Scope& scope);
   void analyzeDelete(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& deletion, Scope& scope);
   // Checked, then analysed as the DELETE of its one table without USING, WHERE and RETURNING.
   void analyzeTruncate(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& truncate, Scope& scope);
   // The stored SQL text of an expression (a column DEFAULT) analysed and coerced to the type;
   // 42601 "parsing failed" at errorNode when it is no single expression.
   void analyzeStoredExpression(std::unique_ptr<algebra::Expression>& result, const std::string& text, Type type,
      const sqlparser::Node& errorNode);
   // The catalog object a relation name names, recorded as referenced; 42P01 "table {0} does not
   // exist" at the name node when there is none.
   SchemaLookupResult lookupRelation(const QualifiedName& name, const sqlparser::Node& nameNode);

   // Whether a select-list value stands for a star expansion; 42601 for a star that is not last.
   bool isStar(const sqlparser::Node* value);
   // The output name of an unnamed select-list value at that 0-based position.
   std::string implicitColumnName(const sqlparser::Node* node, uint32_t position);

   // The expression analysed in a scope of its own, without bindings and without input.
   std::unique_ptr<algebra::Expression> analyzeConstantExpression(const sqlparser::Node& node, Type hint, CollateInfo* collation);
   // The value of a constant integer expression, cast to bigint; a NULL sets isNull and gives 0
   // when isNull is given. 42601 with the message otherwise.
   int64_t evaluateIntegerConstant(const algebra::Expression& expression, LocalizedString&& message, bool* isNull);

   // Expressions: hint is the type the context expects (void for none), collation receives the result's.
   void analyzeExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);
   void analyzeConstant(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Type hint, CollateInfo& collation);
   void analyzeCast(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   void analyzeUnaryExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation);

   // The built-in one-operand function over the operand; message (42601, no position) when no
   // implementation takes the operand's type.
   void makeUnaryFunction(std::unique_ptr<algebra::Expression>& result, std::unique_ptr<algebra::Expression> operand, uint32_t function,
      const char* message, CollateInfo& collation);

   // A column reference of one to three name parts read through its IU.
   void analyzeColumnRef(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
      std::unique_ptr<algebra::Operator>* input, CollateInfo& collation);
   // The IU of an unqualified column name, never null; 42601 when unknown or ambiguous, at the
   // position node when one is given.
   const algebra::IU* resolveColumnName(Scope& scope, const std::string& name, CollateInfo& collation, const sqlparser::Node* position,
      bool searchOuter);

   Type analyzeTypeName(const sqlparser::Node& node, uint32_t defaultLength, bool* setOf);
   // Not nullable; modifiers as written (numeric precision and scale, a character length).
   Type makeTypeWithModifiers(TypeTag tag, const std::vector<int64_t>& modifiers, uint32_t defaultLength);

   // Raises the error positioned at the node's text.
   [[noreturn]] void throwAtNode(const sqlparser::Node& node, Sqlstate state, LocalizedString&& message);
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
   std::vector<Type> declaredParameterTypes;
   std::vector<Type> parameterTypes;
   // The statement under analysis, for error positions; null between statements.
   const sqlparser::Node* statement = nullptr;
   std::unique_ptr<CompiledStatementContext> statementContext;
   // Every catalog object name resolution met, for the life of the analyser.
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> referencedObjects;
   std::unique_ptr<SchemaSearchPath, SearchPathDeleter> searchPath;
};

// The value converted to the type of a table column it is stored in, with a cast where the types
// differ; a nullable value for a NOT NULL column stays nullable, so that the violation is found
// per row. False when no cast leads to the type.
bool coerceToColumnType(std::unique_ptr<algebra::Expression>& value, Type columnType);

// Whether a TableScan of the tree reads the table.
bool accessesRelation(const algebra::Operator& tree, const algebra::TableId& table);

// The module path of the analyser's messages.
inline constexpr const char* semanticAnalysisModule = "norda/cts/semana/SemanticAnalysis";

}
