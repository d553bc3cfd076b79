// The kinds of plan operators with their plan names, the optimizer passes and the walk control value.
#pragma once

#include <cstdint>

namespace norda {

// The passes of the optimizer, always run in this order over the whole plan.
enum class OptimizerPass : uint8_t { Unnesting = 0, PredicatePushdown = 1, Reordering = 2, ChoosePhysical = 3 };

// What a walk callback answers: Continue descends into the inputs of the node just visited;
// any other value skips them.
enum class EnumerationMode : uint8_t { Continue = 0, SkipInputs = 1 };

namespace algebra {

enum class OperatorKind : uint8_t {
   ApacheArrowScan = 0,
   AssertSingle,
   BinaryScan,
   CSVScan,
   CursorCreate,
   CursorScan,
   DebugPrint,
   Delete,
   EarlyProbe,
   ExecutionTarget,
   ExplainAnalyze,
   ExplicitScan,
   ExternalFormatExport,
   GroupBy,
   GroupJoin,
   Insert,
   Iteration,
   IterationIncrement,
   FullOuterJoin,
   Join,
   LeftAntiJoin,
   LeftMarkJoin,
   LeftOuterJoin,
   LeftSemiJoin,
   LeftSingleJoin,
   RightAntiJoin,
   RightMarkJoin,
   RightOuterJoin,
   RightSemiJoin,
   RightSingleJoin,
   KMeans,
   Map,
   NaiveBayesPredict,
   OptimizationBarrier,
   ParquetScan,
   Project,
   RCFileScan,
   Select,
   Except,
   ExceptAll,
   Intersect,
   IntersectAll,
   Union,
   UnionAll,
   Sort,
   TableConstruction,
   TableFunction,
   TableSample,
   TableScan,
   RVXScan,
   Temp,
   UDTableFunction,
   Update,
   VirtualTable,
   Window
};

inline constexpr unsigned operatorKindCount = 55;

// The plan name of a kind code; null for a code without kind.
const char* getOperatorKindName(unsigned code);
// The kind code of a plan name; -1 when no kind has that name.
int findOperatorKind(const char* name);

}
}
