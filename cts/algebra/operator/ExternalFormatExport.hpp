// The root operator of COPY TO: evaluates one expression per exported column for every input row and
// writes the values in an external format to a file or to the client.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

#include <string>
#include <variant>
#include <vector>

namespace norda::algebra {

class PlanReader;

class ExternalFormatExport final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   struct FileTarget {
      std::string fileName;
   };
   struct StdoutTarget {};
   // Semantic analysis always picks a file or the client; only an unfinished operator has neither.
   using Target = std::variant<std::monostate, FileTarget, StdoutTarget>;

   // One column reference per output IU, in order. nullMarked lists the positions of the outputs that read a
   // nullable table column whose values the plan knows to hold no NULL: the engine's binary format frames them as
   // the table declares them, with a null mark, so that the file reads back into the table.
   ExternalFormatExport(std::unique_ptr<Operator>&& input, const std::vector<const IU*>& outputIUs, Target&& target, const ExternalFormatOptions& options,
                        std::vector<std::string>&& columnNames, std::vector<uint32_t>&& nullMarked = {});
   // The reading constructor: no input or output, a file target without name and default options.
   explicit ExternalFormatExport(PlanReader&);
   ~ExternalFormatExport() override;

   // Whether COPY TO can write the format: csv, nordabinary, binary and text.
   static bool supportsFormat(ExternalFormat format);

   const std::vector<std::unique_ptr<Expression>>& getOutput() const { return output; }
   const Target& getTarget() const { return target; }
   const ExternalFormatOptions& getOptions() const { return options; }
   const std::vector<std::string>& getColumnNames() const { return columnNames; }
   // Whether the engine's binary format gives the output at the position a null mark.
   bool isFramedAsNullable(size_t position) const;

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The output over the input's inlineable expressions, then the input.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // One row: the statement's result.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return !flag; }
   OperatorKind getKind() const override { return OperatorKind::ExternalFormatExport; }
   // "input", "output", "target" ({"kind": "file", "fileName"} or {"kind": "stdout"}), "options" and, when not
   // empty, "nullMarked".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   std::vector<std::unique_ptr<Expression>> output;
   Target target;
   ExternalFormatOptions options;
   std::vector<std::string> columnNames;
   std::vector<uint32_t> nullMarked;
};

}
