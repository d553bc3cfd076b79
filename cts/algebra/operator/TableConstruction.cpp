// The VALUES operator and the empty relation that replaces operators whose result is known to be empty.
#include "cts/algebra/operator/TableConstruction.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"

#include <string>

namespace norda::algebra {

namespace {
// Makes the operator known to the plan reader during static initialization. The factory needs
// nothing from the reader, as read fills in the columns, rows and input.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::TableConstruction, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TableConstruction>(); });
   return true;
}();
}

TableConstruction::TableConstruction() : UnaryOperator(nullptr) {}

// Each row must have as many expressions as there are output columns. That is not checked here;
// read checks it for plans.
TableConstruction::TableConstruction(std::vector<std::unique_ptr<IU>>&& output, std::vector<Row>&& rows)
   : UnaryOperator(nullptr), output(std::move(output)), values(std::move(rows)) {}

TableConstruction::~TableConstruction() = default;

std::unique_ptr<Operator> TableConstruction::makeEmpty(std::unique_ptr<Operator>&& op) {
   IUSet produced = op->getProducedIUSet();
   // One empty slot per produced column. The swap moves the owned IU objects out of op into these
   // slots, so they survive when op is destroyed.
   IUDefinitions definitions;
   for (const IU* iu : produced) definitions.emplace(iu, nullptr);
   op->swapIUDefinitions(definitions);
   auto empty = std::make_unique<TableConstruction>();
   for (const IU* iu : produced) {
      std::unique_ptr<IU>& defined = definitions[iu];
      // A slot that is still null received no definition, so there is nothing to own for that
      // column.
      if (!defined) continue;
      defined->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(0));
      empty->output.push_back(std::move(defined));
   }
   // Must come before the reset, while op still exists to take the references from.
   empty->takeOverReferencesFrom(*op);
   op.reset();
   return empty;
}

void TableConstruction::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Without an input each row's values are evaluated once.
   auto rows = [this] { return input ? std::max(estimateInputCardinality(), 1.0) : 1.0; };
   for (auto& row : values)
      for (auto& expression : row) callback(expression, rows);
}

// The input's columns stay visible beside the operator's own, whereas getProducedIUs lists just
// the columns defined here.
void TableConstruction::getProduced(IUSet& out) const {
   if (input) input->getProduced(out);
   for (auto& iu : output) out.insert(iu.get());
}

void TableConstruction::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : output) out.push_back(&iu);
}

void TableConstruction::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // Rows that read outer values are produced once for every outer binding: over the domain of the bindings.
   if (input)
      input->unnest(info, input);
   else
      input = info.createDomainScan();
   // The rows now read the bindings from the input. Two rows over a domain of 5 bindings become 10
   // rows, which estimateOutputCardinality reflects.
   for (auto& row : values)
      for (auto& expression : row) updateIUsRecursively(expression.get(), info.getReplacements());
}

void TableConstruction::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&&) {
   // The expressions get an empty set of inlineable expressions, so nothing from an input is
   // merged into them.
   for (auto& row : values)
      for (auto& expression : row) expression->optimize(pass, expression, false, InlineableExpressions());
}

double TableConstruction::estimateOutputCardinality() const {
   // Each input row yields all the rows: 3 rows over 200 input rows give 600, and without an input
   // just 3. The result of makeEmpty has no rows and is estimated at 0, with no lower limit of 1.
   if (cardinality < 0) cardinality = double(values.size()) * (input ? input->estimateOutputCardinality() : 1.0);
   return cardinality;
}

void TableConstruction::estimateCostBounds(double& lower, double& upper) const { lower = upper = estimateOutputCardinality(); }

const FDInfo& TableConstruction::getFDs() {
   // Created on first use and left as constructed: no keys or dependencies are derived from the
   // rows or taken from the input.
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

// The number of rows is exact without an input, so the flag makes no difference. With an input
// even a single row is repeated for each input row.
bool TableConstruction::isSingleton(bool) const { return !input && values.size() == 1; }

void TableConstruction::read(json::IO& io) {
   // The input first: the rows may read the columns it introduces.
   io.field("input", input, json::Optional);
   io.field("output", output);
   io.field("values", values);
   // Code that pairs values with columns by position relies on equal lengths, so a row of 2 values
   // for 3 columns is rejected.
   for (auto& row : values)
      if (row.size() != output.size()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "a row of {0} values for {1} columns", std::to_string(row.size()), std::to_string(output.size())));
}

void TableConstruction::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("output", output);
   io.field("values", values);
   // Written last although read takes it first; the fields are found by name. Without an input the
   // field is omitted.
   io.field("input", input, input ? json::Required : json::Omitted);
   endOperatorObject(io, *this, state);
}

}
