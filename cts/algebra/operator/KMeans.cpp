// k-means: its expressions, optimisation, unnesting, estimates and the JSON form.
#include "cts/algebra/operator/KMeans.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

#include <cmath>

namespace norda::json {

// One parameter column: {"source": expression, "target": IU definition}.
template <>
struct ValueIO<algebra::KMeans::ParameterColumn> {
   // Anything but a JSON object is rejected before a field is looked up. Both fields are required,
   // since a column needs its source and its target.
   static void input(IO& io, algebra::KMeans::ParameterColumn& column) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      io.field("source", column.source, Required);
      io.field("target", column.target, Required);
   }
   static void output(IO& io, const algebra::KMeans::ParameterColumn& column) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("source", column.source);
      io.field("target", column.target);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
// The initializer runs during static initialization and registers the factory as its side effect;
// the constant exists to trigger it.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::KMeans, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<KMeans>(reader); });
   return true;
}();
}

// The operator creates and owns the cluster column here, so a plan built this way has its IU at
// once. A null distance is allowed, a null clusters is not: later methods dereference clusters
// unchecked.
KMeans::KMeans(std::unique_ptr<Operator>&& input, std::vector<ParameterGroup>&& iuMappings, std::unique_ptr<Expression>&& distance,
               std::vector<std::unique_ptr<Expression>>&& dimensions, std::unique_ptr<Expression>&& clusters)
   : UnaryOperator(std::move(input)), iuMappings(std::move(iuMappings)), distance(std::move(distance)), dimensions(std::move(dimensions)),
     clusters(std::move(clusters)), iu(std::make_unique<IU>(Type(TypeTag::Integer, false))) {}

// Must be followed by read(): the methods below use input, clusters and iu without a null check.
KMeans::KMeans(PlanReader&) : UnaryOperator(nullptr) {}

// Defined where Expression and IU are included, because destroying the unique_ptr members needs
// the complete types.
KMeans::~KMeans() = default;

// The second argument tells the callback how often the expression is evaluated. It is a function,
// so the input's cardinality is estimated just when the callback asks for it.
void KMeans::enumerateExpressions(const ExpressionSlotCallback& callback) {
   auto once = [] { return 1.0; };
   auto perRow = [this] { return input->estimateOutputCardinality(); };
   for (auto& group : iuMappings)
      for (auto& column : group) callback(column.source, once);
   if (distance) callback(distance, perRow);
   for (auto& dimension : dimensions) callback(dimension, perRow);
   callback(clusters, once);
}

// The targets of the parameter columns are left out: they exist for the lambda body and are not
// part of the output.
void KMeans::getProduced(IUSet& out) const {
   input->getProduced(out);
   out.insert(iu.get());
}

// When resolveOuter handles the operator itself, nothing is left to do. Otherwise the input goes
// first, and the expressions are then rewritten with the replacements as they stand after its
// unnesting. In the parameter columns just the sources change; the targets stay the same IUs.
void KMeans::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   const IUMapping& replacements = info.getReplacements();
   for (auto& group : iuMappings)
      for (auto& column : group) updateIUsRecursively(column.source.get(), replacements);
   if (distance) updateIUsRecursively(distance.get(), replacements);
   for (auto& dimension : dimensions) updateIUsRecursively(dimension.get(), replacements);
   updateIUsRecursively(clusters.get(), replacements);
}

void KMeans::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Fetched and used before the input is optimized: the map points to expressions owned by
   // operators below, which may drop or move them in their own optimize.
   auto inlineable = input->getInlineableExpressions();
   clusters->optimize(pass, clusters, false, inlineable);
   if (distance) distance->optimize(pass, distance, false, inlineable);
   for (auto& dimension : dimensions) dimension->optimize(pass, dimension, false, inlineable);
   // Duplicates must survive below, since each input row is passed on and repeated points also
   // weigh on the clusters.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

// A negative cardinality means not yet estimated. The first call also sets the column
// distributions, after the input's estimate has had the chance to set those the sources read;
// later calls return the stored number alone.
double KMeans::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   cardinality = input->estimateOutputCardinality();
   // A target carries the values of its source, so it takes over the distribution unchanged.
   for (auto& group : iuMappings)
      for (auto& column : group) column.target->setDistribution(column.source->getValueDistribution());
   iu->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   return cardinality;
}

// Adds 100 * lower * ln(lower) to upper and leaves lower as the input set it. With lower 1000 and
// upper 5000, upper becomes about 690776 + 5000 = 695776; with lower 1, ln is 0 and nothing is
// added.
void KMeans::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // An empty input costs nothing more; 0 x ln 0 would make the bound NaN.
   if (lower > 0) upper = 100 * lower * std::log(lower) + upper;
}

// Rows pass through with one more column, so the input's dependencies still hold; none is added
// for the cluster number. The copy is made once and does not follow later changes of the input.
const FDInfo& KMeans::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>(input->getFDs());
   return *fds;
}

void KMeans::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("iuMappings", iuMappings, json::Required);
   // The key is required even when the dimensions give the coordinates; its value is then null, as
   // write() emits it.
   io.field("distance", distance, json::Required);
   io.field("dimensions", dimensions, json::Required);
   io.field("clusters", clusters, json::Required);
   io.field("iu", iu, json::Required);
}

void KMeans::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("iuMappings", iuMappings);
   io.field("distance", distance);
   io.field("dimensions", dimensions);
   io.field("clusters", clusters);
   io.field("iu", iu);
   endOperatorObject(io, *this, state);
}

}
