// The early probe: its walks, unnesting, optimisation, the equivalence of probes against equal
// hash tables, estimates and the JSON form.
#include "cts/algebra/operator/EarlyProbe.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

#include <unordered_map>

namespace norda::algebra {

namespace {

// Implements an operator that passes its input's rows through while testing values against the
// hash table of another operator, the builder. The builder is only referenced: its keys and left
// input are looked up on demand, and key i belongs to value i. Deduplication uses getSignature as
// a coarse hash and establishEquivalenceMapping as the exact test, which compares inputs, builder
// inputs and then key and value pairs through ProbePairs. Estimates and dependencies are derived
// from the input alone.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::EarlyProbe, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<EarlyProbe>(reader); });
   return true;
}();

// The distinct (builder key, probe value) pairs of one probe, keys compared through one mapping
// and values through another.
class ProbePairs {
   public:
   ProbePairs(const IUMapping& builderMapping, const IUMapping& inputMapping) : keyContext(&builderMapping), valueContext(&inputMapping) {}

   // The index of the pair equal to (key, value), or -1.
   int64_t find(const Expression& key, const Expression& value) {
      // The hash only narrows the candidates; unequal pairs may share one, so both halves are
      // compared before an index is returned.
      auto [begin, end] = byHash.equal_range(hash(key, value));
      for (auto it = begin; it != end; ++it) {
         auto& [candidateKey, candidateValue] = pairs[it->second];
         // The stored pair is the first argument and the one looked up the second, matching
         // mappings that lead from this probe's IUs to the other's.
         if (keyContext.equals(*candidateKey, key) && valueContext.equals(*candidateValue, value)) return static_cast<int64_t>(it->second);
      }
      return -1;
   }
   void add(const Expression& key, const Expression& value) {
      if (find(key, value) >= 0) return;
      // The size before the append is the index the new pair is about to take, so this line must
      // stay ahead of the emplace_back.
      byHash.emplace(hash(key, value), pairs.size());
      pairs.emplace_back(&key, &value);
   }
   size_t size() const { return pairs.size(); }

   private:
   uint64_t hash(const Expression& key, const Expression& value) {
      uint64_t words[2] = {keyContext.hash(key), valueContext.hash(value)};
      return hashWords(words, words + 2);
   }

   NonCachingExpressionAnalysisContext keyContext;
   NonCachingExpressionAnalysisContext valueContext;
   // Borrowed pointers: the probes and builders that own the expressions must outlive this object.
   std::vector<std::pair<const Expression*, const Expression*>> pairs;
   std::unordered_multimap<uint64_t, size_t> byHash;
};

}

EarlyProbe::EarlyProbe(std::unique_ptr<Operator>&& input, const std::vector<const IU*>& values, Operator* builder)
   : UnaryOperator(std::move(input)), builder(builder) {
   // The parameter hides the member of the same name, hence the explicit this.
   this->values.reserve(values.size());
   for (const IU* iu : values) this->values.push_back(std::make_unique<IURef>(iu));
}

EarlyProbe::EarlyProbe(PlanReader&) : UnaryOperator(nullptr) {}

EarlyProbe::~EarlyProbe() = default;

std::vector<const Expression*> EarlyProbe::getBuilderKeys(const Operator& builder) {
   std::vector<const Expression*> keys;
   if (builder.getKind() == OperatorKind::GroupJoin)
      for (auto& key : static_cast<const GroupJoin&>(builder).getLeftKey()) keys.push_back(key.get());
   else if (auto* join = dynamic_cast<const Join*>(&builder))
      keys = join->computeJoinKeys().leftKeys;
   return keys;
}

Operator* EarlyProbe::getBuilderInput(Operator& builder) {
   auto* binary = dynamic_cast<BinaryOperator*>(&builder);
   return binary ? binary->getLeft().get() : nullptr;
}

void EarlyProbe::enumerateInputs(const std::function<void(Operator&)>& callback) {
   if (input) callback(*input);
   // The builder's left input is also reachable through the builder itself, so a walk over the
   // whole plan can meet it twice and has to remember what it has visited.
   if (builder.get())
      if (Operator* built = getBuilderInput(*builder.get())) callback(*built);
}

void EarlyProbe::enumerateExpressions(const ExpressionSlotCallback& callback) {
   auto rows = [this] { return input->estimateOutputCardinality(); };
   for (auto& value : values) callback(value, rows);
}

void EarlyProbe::getProduced(IUSet& out) const { input->getProduced(out); }

void EarlyProbe::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   // Runs after the input is unnested, so that the replacements found there are the ones written
   // into the values.
   for (auto& value : values) updateIUsRecursively(value.get(), info.getReplacements());
}

std::optional<IUMapping> EarlyProbe::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   if (other.getKind() != OperatorKind::EarlyProbe) return std::nullopt;
   auto& probe = static_cast<EarlyProbe&>(other);
   if (probe.values.size() != values.size() || !builder.get() || !probe.builder.get()) return std::nullopt;
   std::optional<IUMapping> inputMapping = getIUMapping(info, input.get(), probe.input.get());
   if (!inputMapping) return std::nullopt;
   Operator* builtInput = getBuilderInput(*builder.get());
   Operator* otherBuiltInput = getBuilderInput(*probe.builder.get());
   if (!builtInput || !otherBuiltInput) return std::nullopt;
   // Probes of one and the same built input need no translation, and an empty mapping leaves each
   // IU as its own partner. getIUMapping expects two different operators, so this case is decided
   // before calling it.
   std::optional<IUMapping> builderMapping = builtInput == otherBuiltInput ? IUMapping() : getIUMapping(info, builtInput, otherBuiltInput);
   if (!builderMapping) return std::nullopt;
   // Key i is probed with value i; a builder whose keys do not pair up with the values matches nothing.
   auto keys = getBuilderKeys(*builder.get());
   auto otherKeys = getBuilderKeys(*probe.builder.get());
   // Together with the earlier size test this makes all four lists equally long, which the
   // indexing in both loops relies on. A builder that is neither a join nor a group join yields no
   // keys and fails here as soon as there is a value.
   if (keys.size() != values.size() || otherKeys.size() != probe.values.size()) return std::nullopt;
   ProbePairs pairs(*builderMapping, *inputMapping);
   for (size_t i = 0; i < keys.size(); ++i) pairs.add(*keys[i], *values[i]);
   // Order does not matter, but each stored pair must be hit. With stored pairs A and B, the other
   // probe's B, A takes unmatched from 2 to 0 and succeeds; A, A stops at 1 and is rejected below.
   std::vector<bool> matched(pairs.size(), false);
   size_t unmatched = pairs.size();
   for (size_t i = 0; i < otherKeys.size(); ++i) {
      int64_t found = pairs.find(*otherKeys[i], *probe.values[i]);
      if (found < 0) return std::nullopt;
      if (!matched[found]) {
         matched[found] = true;
         --unmatched;
      }
   }
   if (unmatched) return std::nullopt;
   // The probe defines no IUs, so the mapping between the inputs already covers all it produces.
   return inputMapping;
}

uint64_t EarlyProbe::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto signatureOf = [&](Operator* op) -> uint64_t {
      // A missing operator or one without a recorded signature counts as 0.
      auto found = op ? signatures.find(op) : signatures.end();
      return found == signatures.end() ? 0 : found->second;
   };
   Operator* builtInput = builder.get() ? getBuilderInput(*builder.get()) : nullptr;
   // Values and builder keys are left out, so probes that differ only there share a signature and
   // must be told apart by establishEquivalenceMapping.
   uint64_t words[3] = {static_cast<uint64_t>(OperatorKind::EarlyProbe), signatureOf(input.get()), signatureOf(builtInput)};
   return hashWords(words, words + 3);
}

void EarlyProbe::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Inherit));
}

double EarlyProbe::estimateOutputCardinality() const {
   // No selectivity is applied: an input of 1000 rows is estimated as 1000 here, even though the
   // probe may drop some.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void EarlyProbe::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The input's lower bound is added once more for the probing: 4 and 10 become 4 and 14.
   upper = lower + upper;
}

// Dropping rows cannot break a functional dependency, so the input's remain valid.
const FDInfo& EarlyProbe::getFDs() { return input->getFDs(); }

void EarlyProbe::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("values", values, json::Required);
   io.field("builder", builder, json::Required);
}

void EarlyProbe::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("values", values);
   io.field("builder", builder);
   endOperatorObject(io, *this, state);
}

}
