// The SQL words of the plan's expression and operator kinds, for the messages of refusals.
#include "cts/codegen/querycompilation/ConstructNames.hpp"

namespace norda::codegen {

// Returns string literals, so the caller neither frees nor copies them. Each is a noun phrase to
// be set into a sentence. Several kinds share one, so the text can't be used to tell kinds apart.
const char* describeExpressionKind(algebra::ExpressionKind kind) {
   using Kind = algebra::ExpressionKind;
   // Without a default label, a compiler that checks switches over enumerations can report a newly
   // added kind that has no phrase here.
   switch (kind) {
      case Kind::BinaryFunction: return "this operator";
      case Kind::BuiltinFunction: return "this function call";
      case Kind::CachingExpression: return "this expression";
      case Kind::Coalesce: return "COALESCE";
      case Kind::NullIf: return "NULLIF";
      case Kind::Case:
      case Kind::SimpleCase: return "CASE";
      case Kind::Greatest: return "GREATEST";
      case Kind::Least: return "LEAST";
      case Kind::CaseContainsAny: return "CASE over a list of values";
      case Kind::Cast: return "this cast";
      case Kind::Comparison: return "this comparison";
      case Kind::Const: return "this constant";
      // Both kinds come out as an IN list for the user, whichever of the two the plan holds.
      case Kind::Lookup:
      case Kind::ContainsAny: return "IN over a list of values";
      case Kind::Error: return "this expression";
      case Kind::IURef: return "this column reference";
      // An example of such a condition is x BETWEEN 1 AND 3 OR x BETWEEN 7 AND 9.
      case Kind::LookupInterval: return "this OR of ranges of one value";
      case Kind::Parameter: return "this query parameter";
      case Kind::SessionParameter: return "this session value";
      // One kind stands for both quantifiers and only the kind is passed in, so the phrase has to
      // name both.
      case Kind::Quantor: return "ANY or ALL";
      case Kind::UDF: return "this call of a user-defined function";
      case Kind::UnaryFunction: return "this operator";
   }
   // Reached only by a value that matches no case above; it also keeps the function from ending
   // without a return.
   return "this expression";
}

// Works as describeExpressionKind does, for operators: literals as noun phrases, in SQL words
// where the user wrote some and as a description of the work where not.
const char* describeOperatorKind(algebra::OperatorKind kind) {
   using Kind = algebra::OperatorKind;
   switch (kind) {
      case Kind::ApacheArrowScan: return "reading Arrow files";
      case Kind::AssertSingle: return "a scalar subquery";
      case Kind::BinaryScan: return "reading binary COPY data";
      case Kind::CSVScan: return "reading CSV or text data";
      case Kind::CursorCreate: return "DECLARE CURSOR";
      case Kind::CursorScan: return "FETCH";
      case Kind::DebugPrint: return "a debug print";
      case Kind::Delete: return "DELETE";
      case Kind::EarlyProbe: return "an early probe of a join";
      case Kind::ExecutionTarget: return "the delivery of the result";
      case Kind::ExplainAnalyze: return "EXPLAIN ANALYZE";
      case Kind::ExplicitScan: return "a WITH query read more than once";
      case Kind::ExternalFormatExport: return "COPY TO in this format";
      case Kind::GroupBy: return "GROUP BY";
      case Kind::GroupJoin: return "a join with its grouping";
      case Kind::Insert: return "INSERT";
      case Kind::Iteration:
      case Kind::IterationIncrement: return "WITH RECURSIVE";
      case Kind::FullOuterJoin: return "FULL JOIN";
      case Kind::Join: return "JOIN";
      // Left and right variants share a phrase here and below, since the side is a matter of the
      // plan and would tell the user nothing about the statement.
      case Kind::LeftAntiJoin:
      case Kind::RightAntiJoin: return "NOT EXISTS or NOT IN";
      // The mark joins are worded apart from the semi joins further down: here the outcome is used
      // as a value, as in SELECT x IN (SELECT ...), there it filters rows.
      case Kind::LeftMarkJoin:
      case Kind::RightMarkJoin: return "IN or EXISTS as a value";
      case Kind::LeftOuterJoin:
      case Kind::RightOuterJoin: return "LEFT or RIGHT JOIN";
      case Kind::LeftSemiJoin:
      case Kind::RightSemiJoin: return "IN or EXISTS";
      // The same words as for AssertSingle, so a message with them may come from either a join or
      // the single-row check.
      case Kind::LeftSingleJoin:
      case Kind::RightSingleJoin: return "a scalar subquery";
      case Kind::KMeans: return "k-means clustering";
      case Kind::Map: return "computed columns";
      case Kind::NaiveBayesPredict: return "naive Bayes prediction";
      case Kind::OptimizationBarrier: return "an optimization barrier";
      case Kind::ParquetScan: return "reading Parquet files";
      case Kind::Project: return "the select list";
      case Kind::RCFileScan: return "reading RCFile or SequenceFile data";
      case Kind::Select: return "WHERE";
      case Kind::Except: return "EXCEPT";
      case Kind::ExceptAll: return "EXCEPT ALL";
      case Kind::Intersect: return "INTERSECT";
      case Kind::IntersectAll: return "INTERSECT ALL";
      case Kind::Union: return "UNION";
      case Kind::UnionAll: return "UNION ALL";
      case Kind::Sort: return "ORDER BY";
      case Kind::TableConstruction: return "VALUES";
      case Kind::TableFunction: return "a table function";
      case Kind::TableSample: return "TABLESAMPLE";
      case Kind::TableScan: return "a table scan";
      case Kind::RVXScan: return "reading extract files";
      case Kind::Temp: return "a shared intermediate result";
      case Kind::UDTableFunction: return "a user-defined table function";
      case Kind::Update: return "UPDATE";
      case Kind::VirtualTable: return "a system table";
      case Kind::Window: return "a window function";
   }
   // The fallback for a value outside the cases, kept general so that it fits any operator.
   return "this operation";
}

}
