// The Map operator: pruning, inlining and pushing down of computed columns, estimates, equivalence and the JSON form.
#include "cts/algebra/operator/Map.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/Session.hpp"

#include <unordered_map>

namespace norda::json {

// One computed column: {"iu": definition, "value": expression}.
template <>
struct ValueIO<algebra::Map::Column> {
   // Mirrors output() below: both use the same two keys, so a change to one has to be made in the
   // other.
   static void input(IO& io, algebra::Map::Column& column) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      io.field("iu", column.iu, Required);
      io.field("value", column.value, Required);
   }
   static void output(IO& io, const algebra::Map::Column& column) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("iu", column.iu);
      io.field("value", column.value);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

// Read in getInlineableExpressions(). Switched off, a Map offers nothing to the operators above
// it, not even what its input would offer.
Setting<bool> optimizeInlineableExpression(SettingOptions::Public | SettingOptions::Session, "optimize_inlineable_expression",
                                           "Inline constant expressions from Map-Operator", true);

namespace {
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Map, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Map>(reader); });
   return true;
}();
}

Map::Map(std::unique_ptr<Operator>&& input, std::vector<Column>&& values) : UnaryOperator(std::move(input)), values(std::move(values)) {}

Map::Map(PlanReader&) : UnaryOperator(nullptr) {}

Map::~Map() = default;

void Map::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& column : values) callback(column.value, [this] { return input->estimateOutputCardinality(); });
}

// Input columns stay visible above the Map; the computed ones are added to them.
void Map::getProduced(IUSet& out) const {
   input->getProduced(out);
   for (auto& column : values) out.insert(column.iu.get());
}

void Map::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& column : values) out.push_back(&column.iu);
}

// The input is unnested before the values are rewritten, so they use the replacements in place
// afterwards. The IUs of the columns keep their identity; just the expressions behind them change.
void Map::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   for (auto& column : values) updateIUsRecursively(column.value.get(), info.getReplacements());
}

// Maps this operator's IUs to those of an equivalent Map, or returns nothing. Inputs must
// correspond first, as values are compared under their mapping. Equal column counts plus
// one-to-one matching leave no column of the other Map unmatched, while column order does not
// matter.
std::optional<IUMapping> Map::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   if (other.getKind() != OperatorKind::Map) return std::nullopt;
   auto& map = static_cast<Map&>(other);
   std::optional<IUMapping> inputs = getIUMapping(info, input.get(), map.input.get());
   if (!inputs || map.values.size() != values.size()) return std::nullopt;
   // A copy: the context keeps pointing at the mapping of the inputs, so pairs added for computed
   // columns do not affect the comparisons.
   IUMapping result = *inputs;
   NonCachingExpressionAnalysisContext context(&*inputs);
   // The other Map's columns by expression hash; each is matched once.
   std::unordered_multimap<uint64_t, const Column*> candidates;
   for (auto& column : map.values) candidates.emplace(context.hash(*column.value), &column);
   for (auto& column : values) {
      // Equal hashes are just candidates, so equals() decides among them.
      auto [begin, end] = candidates.equal_range(context.hash(*column.value));
      auto match = begin;
      while (match != end && !context.equals(*column.value, *match->second->value)) ++match;
      if (match == end) return std::nullopt;
      result.set(column.iu.get(), match->second->iu.get());
      // Without this, two equal columns here could map to one there. With a = x+1 and b = x+1
      // against c = x+1 and d = y, a takes c, b finds nothing left and the Maps differ.
      candidates.erase(match);
   }
   return result;
}

// The values do not enter the signature, so Maps with different columns over equally signed inputs
// share it; establishEquivalenceMapping() tells them apart. An input without a signature counts as
// 0.
uint64_t Map::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   uint64_t words[2] = {static_cast<uint64_t>(OperatorKind::Map), found == signatures.end() ? 0 : found->second};
   return hashWords(words, words + 2);
}

// Fills the gap with the last column instead of shifting the rest. Order is not kept, and index i
// then holds a column the caller has not seen yet.
void Map::removeColumn(size_t i) {
   if (i + 1 != values.size()) values[i] = std::move(values.back());
   values.pop_back();
}

// Unused columns go first, so they are neither optimized nor able to make the Map duplicate
// sensitive through a volatile value. Pushing down comes after the input's optimization, which may
// have replaced the operator directly below.
void Map::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   // One pass: erasing unused columns one by one would move the rest each time.
   std::erase_if(values, [](const Column& column) { return !column.iu->hasUsers(); });
   // Taken before the input is optimized, as the map points into expressions owned by the
   // operators below.
   auto inlineable = input->getInlineableExpressions();
   for (auto& column : values) column.value->optimize(pass, column.value, false, inlineable);
   bool volatileValue = false;
   for (auto& column : values) volatileValue |= column.value->isVolatile();
   // Volatile values make every input row count, duplicates included.
   auto mode = volatileValue ? OptimizerContext::DuplicateMode::Sensitive : OptimizerContext::DuplicateMode::Inherit;
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, mode));
   pushDown();
   // A Map without columns just passes rows on, so its input takes its place. The input is moved
   // out first because the slot holds this Map; no member may be used after the replacement.
   if (values.empty() && &slot != &input) {
      std::unique_ptr<Operator> replacement = std::move(input);
      replaceOperator(std::move(replacement), slot);
   }
}

// Moves each value down the run of Maps directly below, to the lowest one that still sees all it
// reads. Here chain[0] is the nearest Map and computed[k] holds the IUs chain[k] makes. Moved
// columns are not added to computed, which relies on values of one Map not reading each other's
// IUs.
void Map::pushDown() {
   std::vector<Map*> chain;
   std::vector<IUSet> computed;
   for (Operator* below = input.get(); below && below->getKind() == OperatorKind::Map; below = static_cast<Map*>(below)->input.get()) {
      auto* map = static_cast<Map*>(below);
      chain.push_back(map);
      IUSet own;
      for (auto& column : map->values) own.insert(column.iu.get());
      computed.push_back(std::move(own));
   }
   if (chain.empty()) return;
   for (size_t i = 0; i < values.size();) {
      IUSet reads = values[i].value->collectInputs();
      // Finds the first Map that computes something the value reads; the value belongs right above
      // it. If chain[0] makes b and chain[1] makes a, then b*2 gives k = 0 and stays, a+1 gives k
      // = 1 and moves to chain[0], and a value reading neither gives k = 2 and moves to chain[1].
      size_t k = 0;
      while (k < chain.size() && !reads.intersects(computed[k])) ++k;
      if (k == 0) {
         ++i;
         continue;
      }
      // No step of i afterwards: removeColumn() puts another column at this index, or shortens the
      // list so that the loop ends.
      chain[k - 1]->values.push_back(std::move(values[i]));
      removeColumn(i);
   }
}

double Map::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   cardinality = input->estimateOutputCardinality();
   // Part of the first estimate only, as a stored cardinality returns early above. The input is
   // estimated before, so that distributions it sets are there for the values.
   for (auto& column : values) column.iu->setDistribution(column.value->getValueDistribution());
   return cardinality;
}

// Charges a thousandth of the summed expression costs per unit of lower. Costs of 20 with lower
// 5000 and upper 8000 add 100, giving upper 8100; lower itself stays.
void Map::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   double costs = 0;
   for (auto& column : values) costs += estimateExpressionCost(*column.value);
   upper = costs / 1000.0 * lower + upper;
}

const FDInfo& Map::getFDs() {
   if (!fds) {
      fds = std::make_unique<FDInfo>(input->getFDs());
      // A value that may raise is not known as determined by its inputs: a grouping by it and by them keeps it as a
      // key, so that it is computed and its error raised.
      for (auto& column : values)
         if (!column.value->canThrow()) fds->addDependency(column.value->collectInputs(), column.iu.get());
   }
   return *fds;
}

// Offers columns that are a constant, a plain column reference or a parameter, which can be
// repeated above without computing anything again; a sum such as a+b is not offered. The pointers
// stay owned by the Maps and hold just as long as those columns exist.
std::unordered_map<const IU*, const Expression*> Map::getInlineableExpressions() const {
   if (!Session::getBoolSetting(Session::tryGetCurrent(), optimizeInlineableExpression)) return {};
   auto result = input->getInlineableExpressions();
   for (auto& column : values) {
      ExpressionKind kind = column.value->getKind();
      if (kind == ExpressionKind::Const || kind == ExpressionKind::IURef || kind == ExpressionKind::Parameter) result.emplace(column.iu.get(), column.value.get());
   }
   return result;
}

void Map::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("values", values, json::Required);
}

// Uses the keys read() requires, between the begin and end calls that share the state.
void Map::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("values", values);
   endOperatorObject(io, *this, state);
}

}
