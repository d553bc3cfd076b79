// The call of a user-defined function in FROM: per input row the function's result rows, each with the
// input row's columns. The scalar form calls a function returning one value and yields one row per input row.
#pragma once

#include "cts/algebra/Operator.hpp"
#include "rts/types/Type.hpp"
#include "cts/infra/FunctionBehavior.hpp"

#include <string>
#include <vector>

namespace norda {
class Schema;
}

namespace norda::algebra {

class PlanReader;

class UDTableFunction final : public Operator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;
   static constexpr uint32_t noFunctionId = 0xFFFFFFFF;

   // A scalar argument (expr), or a table argument: the rows of op with the columns computed over them.
   struct Argument {
      std::unique_ptr<Expression> expr;
      std::unique_ptr<Operator> op;
      std::vector<std::unique_ptr<Expression>> columnExprs;
   };
   struct ResultColumn {
      std::string name;
      Type type;
   };

   // The table form: one new IU per result column.
   UDTableFunction(std::unique_ptr<Operator>&& input, const Schema* schema, uint32_t functionId, std::string&& name, std::vector<Argument>&& args,
                   const std::vector<ResultColumn>& resultColumns, FunctionBehavior behavior);
   // The scalar form: one new IU of the result type.
   UDTableFunction(std::unique_ptr<Operator>&& input, const Schema* schema, uint32_t functionId, std::string&& name, std::vector<Argument>&& args,
                   Type resultType, FunctionBehavior behavior);
   // The reading constructor: no function, input, arguments or IUs until read.
   explicit UDTableFunction(PlanReader&);
   ~UDTableFunction() override;

   const Schema* getSchema() const { return schema; }
   uint32_t getFunctionId() const { return functionId; }
   const std::string& getName() const { return name; }
   FunctionBehavior getBehavior() const { return behavior; }
   const std::vector<Argument>& getArgs() const { return args; }
   const Operator* getInput() const { return input.get(); }
   // The result columns' IUs, then the row number where one was added.
   const std::vector<std::unique_ptr<IU>>& getIUs() const { return ius; }
   bool isScalar() const { return scalar; }
   // The number of each result row of a call, from 1, as a bigint IU after the result columns; added once.
   IU& addRowNumber();
   const IU* getRowNumber() const { return ordinality ? ius.back().get() : nullptr; }

   // The input, then each table argument's operator.
   void enumerateInputs(const SlotCallback& callback) override;
   // Per argument its scalar value (per input row), then its columns (per row of its operator).
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // 0A000 unless the subtree needs no unnesting of its own.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The same function with equal scalar arguments over equivalent inputs; results position by position.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's for the scalar form, a hundred rows per input row for the table form.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   // The input's dependencies; its keys no longer hold.
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return scalar && input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::UDTableFunction; }
   // "functionId", "schema", "name" (when not empty), "scalar" (when true), "ordinality" (when true), "behavior", "ius", "args",
   // "input".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   const Schema* schema = nullptr;
   uint32_t functionId = noFunctionId;
   std::string name;
   FunctionBehavior behavior = FunctionBehavior::Immutable;
   std::unique_ptr<Operator> input;
   std::vector<Argument> args;
   std::vector<std::unique_ptr<IU>> ius;
   bool scalar = false;
   bool ordinality = false;
};

}
