// The plan operator of a built-in table function: per input row, the rows the function produces from its
// arguments, each with the input row's columns.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"

#include <cstdint>
#include <vector>

namespace norda::algebra {

enum class TableFunctionKind : uint8_t {
   PgOptionsToTable = 0,
   RegexpMatches = 1,
   Sequence = 2,
   Unnest = 3,
   UnnestVector = 4,
   JsonArrayElements = 5,
   JsonEach = 6
};

// The plan name of a kind; null for a value without kind.
const char* getTableFunctionKindName(TableFunctionKind kind);

class TableFunction : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // Over the input, with the arguments in the function's order and one produced IU per result column.
   // A sequence takes start, stop, step and the zero of the step's type (its direction is its order to zero).
   TableFunction(TableFunctionKind function, std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& arguments,
                 std::vector<std::unique_ptr<IU>>&& produced);
   // The reading form: no input, arguments or IUs until read.
   TableFunction();
   ~TableFunction() override;

   virtual TableFunctionKind getFunctionKind() const { return function; }
   const std::vector<std::unique_ptr<Expression>>& getArguments() const { return arguments; }
   const std::vector<std::unique_ptr<IU>>& getProducedColumns() const { return produced; }
   // A call in a select list hands its rows over one by one, as its consumers ask for them: an error that a row
   // the consumers never ask for would raise (a sequence's value after its last leaving the range) is not raised.
   bool producesRowsOnDemand() const { return rowsOnDemand; }
   void setRowsOnDemand(bool onDemand) { rowsOnDemand = onDemand; }
   // The last produced IU numbers the rows of one input row from 1 (bigint), where asked for: calls side by side
   // in a select list pair their rows by it.
   bool numbersRows() const { return ordinality; }
   IU& addRowNumber();
   // At most this many rows of each call are read above (0: all of them); a sequence forms no more.
   uint64_t getRowsRead() const { return rowsRead; }
   void setRowsRead(uint64_t rows) { rowsRead = rows; }

   bool isLinear() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Arguments that read outer values are evaluated per outer binding, as the columns of a map are.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // Every row the function produces counts, duplicates included.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // Constant sequences by their length, everything else by a fixed number of rows per input row.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool) const override { return false; }
   OperatorKind getKind() const final { return OperatorKind::TableFunction; }
   // "function" (the plan name), "input", "arguments", "ius", and "rowsOnDemand", "ordinality" and "rowsRead" where set.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   TableFunctionKind function = TableFunctionKind::Sequence;
   std::vector<std::unique_ptr<Expression>> arguments;
   std::vector<std::unique_ptr<IU>> produced;
   bool rowsOnDemand = false;
   bool ordinality = false;
   uint64_t rowsRead = 0;
};

}
