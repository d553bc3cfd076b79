// Set operations: construction, merging of nested set operations, the kinds' optimizer steps,
// unnesting, equivalence, estimates and the JSON form.
#include "cts/algebra/operator/SetOperation.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace norda::algebra {

namespace {

// The reader argument goes unused: the kind's default constructor leaves every list empty, and
// read fills them afterwards.
template <typename Kind>
std::unique_ptr<Operator> makeEmpty(PlanReader&) {
   return std::make_unique<Kind>();
}

// The initializer runs during static initialization and enters all six kinds into PlanReader's
// registry; the bool exists only to give the lambda something to initialize.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Union, &makeEmpty<SetOperation::Union>);
   PlanReader::registerOperator(OperatorKind::UnionAll, &makeEmpty<SetOperation::UnionAll>);
   PlanReader::registerOperator(OperatorKind::Intersect, &makeEmpty<SetOperation::Intersect>);
   PlanReader::registerOperator(OperatorKind::IntersectAll, &makeEmpty<SetOperation::IntersectAll>);
   PlanReader::registerOperator(OperatorKind::Except, &makeEmpty<SetOperation::Except>);
   PlanReader::registerOperator(OperatorKind::ExceptAll, &makeEmpty<SetOperation::ExceptAll>);
   return true;
}();

bool isUnionKind(OperatorKind kind) { return kind == OperatorKind::Union || kind == OperatorKind::UnionAll; }
bool isIntersectKind(OperatorKind kind) { return kind == OperatorKind::Intersect || kind == OperatorKind::IntersectAll; }
bool isExceptKind(OperatorKind kind) { return kind == OperatorKind::Except || kind == OperatorKind::ExceptAll; }

// Whether a child of the kind at the position merges into a set operation of the parent kind.
bool merges(OperatorKind parent, size_t position, OperatorKind child) {
   // The child's duplicate handling must be implied by the parent's. Union absorbs UnionAll
   // because it removes duplicates itself, but UnionAll cannot absorb Union, whose removal of
   // duplicates would be lost.
   switch (parent) {
      case OperatorKind::Union: return isUnionKind(child);
      case OperatorKind::UnionAll: return child == OperatorKind::UnionAll;
      case OperatorKind::Intersect: return isIntersectKind(child);
      case OperatorKind::IntersectAll: return child == OperatorKind::IntersectAll;
      // Only the first input of Except is the left side. (A except B) except C and A except (B
      // union C) both become the list A, B, C. With ALL the row counts matter, so there the right
      // side accepts only UnionAll.
      case OperatorKind::Except: return position == 0 ? child == OperatorKind::Except : isUnionKind(child);
      case OperatorKind::ExceptAll: return position == 0 ? child == OperatorKind::ExceptAll : child == OperatorKind::UnionAll;
      default: return false;
   }
}

// Falls back to one shared Unknown distribution, so callers need no null check. The reference
// otherwise points into what the IU holds and must not be kept across a setDistribution on it.
const ValueDistribution& distributionOf(const IU* iu) {
   static const ValueDistribution::Unknown unknown;
   const auto& distribution = iu->getDistribution();
   return distribution ? *distribution : unknown;
}

// The ascending selectivities, each after the first weighted less: s0 x (s1/2 + 1/2) x (s2/4 + 3/4) ...
double combineSelectivities(std::vector<double> selectivities) {
   std::sort(selectivities.begin(), selectivities.end());
   double result = 1;
   for (size_t i = 0; i < selectivities.size(); ++i) {
      // The weight halves with each position, so further columns reduce the result less and less.
      // For 0.5 and 0.1 the sorted order gives 0.1 x (0.5/2 + 1/2) = 0.075, where a plain product
      // would give 0.05. An empty list yields 1.
      double weight = std::ldexp(1.0, -static_cast<int>(i));
      result *= selectivities[i] * weight + (1 - weight);
   }
   return result;
}

[[noreturn]] void malformed() { throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "malformed set operation")); }

}

// Needs at least one input, since columns[0] decides the number and types of the output columns.
// Entry k of columns belongs to entry k of inputs, and collates holds one entry per column, null
// where there is none.
SetOperation::SetOperation(std::vector<std::unique_ptr<Operator>>&& inputs, const std::vector<std::vector<const IU*>>& columns, std::vector<const Collator*>&& collates)
   : input(std::move(inputs)), collates(std::move(collates)) {
   ius.reserve(columns[0].size());
   for (const IU* first : columns[0]) ius.push_back(std::make_unique<IU>(first->getType()));
   values.resize(columns.size());
   for (size_t k = 0; k < columns.size(); ++k)
      for (const IU* iu : columns[k]) values[k].push_back(std::make_unique<IURef>(iu));
}

SetOperation::SetOperation() = default;

// The members go in reverse order: collates, values, ius (detaching references still to them), inputs.
SetOperation::~SetOperation() = default;

// The cast is unchecked. The constructor, unnest and flattenInput store only IURefs and read
// rejects anything else, so code that replaces an entry through enumerateExpressions must put an
// IURef back.
const IU* SetOperation::valueIU(size_t k, size_t c) const { return static_cast<const IURef&>(*values[k][c]).getIU(); }

void SetOperation::enumerateInputs(const SlotCallback& callback) {
   for (auto& slot : input) callback(slot);
}

void SetOperation::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& list : values)
      for (auto& entry : list) callback(entry, [] { return 1.0; });
}

void SetOperation::getProduced(IUSet& out) const {
   for (auto& iu : ius) out.insert(iu.get());
}

// Hands out the addresses of the slots inside ius. They become invalid as soon as ius grows, as in
// unnest, or shrinks, as in removeUnusedColumns.
void SetOperation::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : ius) out.push_back(&iu);
}

void SetOperation::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   std::vector<std::unique_ptr<UnnestingInfo>> children;
   children.reserve(input.size());
   for (auto& in : input) {
      // Each input gets its own state because the same outer IU can end up with a different
      // replacement in each input. The slot is passed along so that an input can replace itself.
      children.push_back(std::make_unique<UnnestingInfo>(info));
      in->unnest(*children.back(), in);
   }
   for (size_t k = 0; k < input.size(); ++k) {
      // Existing entries are redirected to what the input now delivers, then one entry per outer
      // IU is appended. With two columns and one outer IU each list grows to three. For the kinds
      // that compare rows, the extra column keeps rows of different outer values apart.
      for (auto& entry : values[k]) entry = std::make_unique<IURef>(children[k]->getReplacement(static_cast<const IURef&>(*entry).getIU()));
      for (const IU* outerIU : info.outer) {
         values[k].push_back(std::make_unique<IURef>(children[k]->getReplacement(outerIU)));
         // Collations are kept per column and not per input, so they grow only during the first
         // input's turn.
         if (k == 0) collates.push_back(nullptr);
      }
   }
   // Walks info.outer in the same order as the loop above, so that each new output IU lines up
   // with the entries appended to the value lists and with its collation.
   for (const IU* outerIU : info.outer) {
      ius.push_back(std::make_unique<IU>(outerIU->getType()));
      info.setReplacement(outerIU, ius.back().get());
   }
}

uint64_t SetOperation::hashColumn(size_t c, const std::vector<IUMapping>& mappings) const {
   std::vector<uint64_t> words;
   words.reserve(input.size() + 1);
   // Collators are told apart by address, so the hash is meaningful only within the running
   // process.
   words.push_back(reinterpret_cast<uintptr_t>(collates[c]));
   for (size_t k = 0; k < values.size(); ++k) {
      NonCachingExpressionAnalysisContext context(&mappings[k]);
      words.push_back(context.hash(*values[k][c]));
   }
   return hashWords(words.data(), words.data() + words.size());
}

std::optional<IUMapping> SetOperation::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   // The equal kind also makes the cast below valid, as each of the six kinds derives from
   // SetOperation.
   if (other.getKind() != getKind()) return std::nullopt;
   auto& set = static_cast<const SetOperation&>(other);
   if (set.input.size() != input.size() || set.ius.size() != ius.size()) return std::nullopt;
   std::vector<IUMapping> mappings;
   mappings.reserve(input.size());
   for (size_t k = 0; k < input.size(); ++k) {
      // Inputs are paired strictly by position: the same inputs in another order are not
      // recognized as equivalent.
      auto mapping = getIUMapping(info, input[k].get(), set.input[k].get());
      if (!mapping) return std::nullopt;
      mappings.push_back(std::move(*mapping));
   }
   // The other's columns by hash, each run in column order.
   std::unordered_map<uint64_t, std::vector<size_t>> byHash;
   byHash.reserve(set.ius.size());
   // Both operators' columns are hashed with the same mappings. A shared hash only nominates
   // candidates; matches below decides by collation and by the entry of every input.
   for (size_t d = 0; d < set.ius.size(); ++d) byHash[set.hashColumn(d, mappings)].push_back(d);
   IUMapping result;
   result.reserve(ius.size());
   // Positions of the other's columns already mapped to. Inserting a position twice leaves the
   // size unchanged, which the check after the loop relies on.
   std::unordered_set<size_t> taken;
   for (size_t c = 0; c < ius.size(); ++c) {
      auto run = byHash.find(hashColumn(c, mappings));
      if (run == byHash.end()) return std::nullopt;
      auto matches = [&](size_t d) {
         if (collates[c] != set.collates[d]) return false;
         for (size_t k = 0; k < values.size(); ++k) {
            NonCachingExpressionAnalysisContext context(&mappings[k]);
            if (!context.equals(*values[k][c], *set.values[k][d])) return false;
         }
         return true;
      };
      auto match = std::find_if(run->second.begin(), run->second.end(), matches);
      if (match == run->second.end()) return std::nullopt;
      result.set(ius[c].get(), set.ius[*match].get());
      taken.insert(*match);
   }
   // Two columns matching one of the other's leave another unmatched.
   if (taken.size() != set.ius.size()) return std::nullopt;
   return result;
}

uint64_t SetOperation::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(getKind())};
   for (auto& in : input) {
      auto found = signatures.find(in.get());
      // An input without a known signature counts as 0. The words follow input order, in line with
      // the pairing by position in establishEquivalenceMapping.
      words.push_back(found == signatures.end() ? 0 : found->second);
   }
   return hashWords(words.data(), words.data() + words.size());
}

// Replaces the child by its own inputs, in place. With inputs A, S, D and S over B, C, flattening
// position 1 gives A, B, C, D. The caller must have checked with merges that the kinds fit, since
// the cast and the result depend on it.
bool SetOperation::flattenInput(size_t position) {
   auto& child = static_cast<SetOperation&>(*input[position]);
   // For each output column, the child column it reads. The child may order its columns
   // differently, or have one read twice or not at all. All checks finish before the first move,
   // so a false return leaves both operators intact.
   std::vector<size_t> pos(ius.size());
   for (size_t c = 0; c < ius.size(); ++c) {
      const IU* read = valueIU(position, c);
      auto found = std::find_if(child.ius.begin(), child.ius.end(), [&](const auto& iu) { return iu.get() == read; });
      if (found == child.ius.end()) return false;
      pos[c] = static_cast<size_t>(found - child.ius.begin());
      if (collates[c] != child.collates[pos[c]]) return false;
   }
   // Keeps the child alive until the end: its inputs and value lists are still read below after
   // its slot has been overwritten.
   std::unique_ptr<Operator> owned = std::move(input[position]);
   // Builds input j's list in this operator's column order, reading the grandchild's IUs directly.
   // If pos is 1, 0, the child's entries x, y become y, x.
   auto remapped = [&](size_t j) {
      ValueList list;
      list.reserve(pos.size());
      for (size_t c : pos) list.push_back(std::make_unique<IURef>(child.valueIU(j, c)));
      return list;
   };
   input[position] = std::move(child.input[0]);
   values[position] = remapped(0);
   for (size_t j = 1; j < child.input.size(); ++j) {
      // Inputs and value lists are inserted at the same index, so that list k keeps describing
      // input k.
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(position + j), std::move(child.input[j]));
      values.insert(values.begin() + static_cast<std::ptrdiff_t>(position + j), remapped(j));
   }
   return true;
}

void SetOperation::mergeInputs() {
   OperatorKind kind = getKind();
   size_t first = 0;
   if (isExceptKind(kind)) {
      // The left side is flattened until it is no longer a matching Except. Its right inputs land
      // at position 1 and after, where the loop below examines them under the rules for the right
      // side.
      while (!input.empty() && merges(kind, 0, input[0]->getKind()) && flattenInput(0)) {
      }
      first = 1;
   }
   // After a merge the child's first input stands at the position: it is examined again.
   for (size_t k = first; k < input.size();)
      if (!merges(kind, k, input[k]->getKind()) || !flattenInput(k)) ++k;
}

void SetOperation::optimizeInputs(OptimizerPass pass, OptimizerContext&& context) {
   // When this operator removes duplicates itself, its inputs are told that their duplicates do
   // not affect the result.
   auto mode = eliminatesDuplicates() ? OptimizerContext::DuplicateMode::Insensitive : OptimizerContext::DuplicateMode::Sensitive;
   OptimizerContext inputs = OptimizerContext::forInput(std::move(context), *this, mode);
   // Each input consumes its context, so each one receives a copy.
   for (auto& in : input) in->optimize(pass, in, OptimizerContext(inputs));
}

// Considers only the inputs from first onwards. The strict comparison keeps the earliest on a tie:
// estimates 50, 20, 20 become 20, 50, 20. The value lists swap along, while the output IUs stay as
// they are.
void SetOperation::moveSmallestInputTo(size_t first) {
   if (input.size() < first + 2) return;
   size_t best = first;
   double smallest = input[first]->estimateOutputCardinality();
   for (size_t k = first + 1; k < input.size(); ++k) {
      double estimate = input[k]->estimateOutputCardinality();
      if (estimate < smallest) {
         smallest = estimate;
         best = k;
      }
   }
   if (best == first) return;
   std::swap(input[best], input[first]);
   std::swap(values[best], values[first]);
}

void SetOperation::removeUnusedColumns() {
   // Fills the gap with the last element instead of shifting, which changes the column order. That
   // is sound only because values, ius and collates all undergo the same move.
   auto moveLastTo = [](auto& list, size_t i) {
      if (i + 1 != list.size()) list[i] = std::move(list.back());
      list.pop_back();
   };
   for (size_t i = 0; i < ius.size();) {
      if (ius[i]->hasUsers()) {
         ++i;
         continue;
      }
      // The index stays put, as the column moved here has not been examined yet. With a, b, c and
      // a unused, the lists become c, b and position 0 is checked again.
      for (auto& list : values) moveLastTo(list, i);
      moveLastTo(ius, i);
      moveLastTo(collates, i);
   }
}

void SetOperation::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   OperatorKind kind = getKind();
   mergeInputs();
   // Only UnionAll may drop columns: the other kinds compare whole rows, so a column nobody reads
   // still decides which rows are equal. Doing it before optimizeInputs releases the references to
   // the inputs' IUs, so they can find their own columns unused.
   if (kind == OperatorKind::UnionAll) removeUnusedColumns();
   optimizeInputs(pass, std::move(context));
   // Intersection does not depend on input order, so any input may go first. For the except kinds
   // the left side is fixed and only the subtracted inputs are reordered.
   if (isIntersectKind(kind)) moveSmallestInputTo(0);
   if (isExceptKind(kind)) moveSmallestInputTo(1);
}

double SetOperation::estimateOutputCardinality() const {
   // A negative value means not yet estimated. Later calls return the stored number and skip the
   // side effect on the output IUs below.
   if (cardinality >= 0) return cardinality;
   OperatorKind kind = getKind();
   std::vector<double> rows, distinct;
   for (size_t k = 0; k < input.size(); ++k) {
      rows.push_back(input[k]->estimateOutputCardinality());
      if (kind == OperatorKind::UnionAll) continue;
      std::vector<double> counts;
      for (size_t c = 0; c < ius.size(); ++c) counts.push_back(distributionOf(valueIU(k, c)).getDistinctCount());
      double combined = ValueDistribution::combineDistinctCounts(std::move(counts), true);
      // Caps the distinct rows at 90 percent of the input's rows and keeps them at one or more.
      // For 100 rows and a combined count of 500 this gives 90; an empty input still counts as 1.
      distinct.push_back(std::max(1.0, std::min(0.9 * rows[k], combined)));
   }
   // The output columns get no statistics from the inputs, so estimates above this operator work
   // with an unknown distribution.
   for (auto& iu : ius) iu->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   auto selectivity = [&](size_t k, size_t j) {
      std::vector<double> list;
      for (size_t c = 0; c < ius.size(); ++c) list.push_back(distributionOf(valueIU(k, c)).getEqualitySelectivity(distributionOf(valueIU(j, c))));
      return combineSelectivities(std::move(list));
   };
   double estimate = 0;
   if (kind == OperatorKind::UnionAll) {
      for (double r : rows) estimate += r;
   } else if (kind == OperatorKind::Union) {
      for (double d : distinct) estimate += d;
   } else if (isIntersectKind(kind)) {
      if (input.size() == 1) {
         estimate = distinct[0];
      } else {
         double s = selectivity(0, 1);
         std::vector<double> sorted = distinct;
         std::partial_sort(sorted.begin(), sorted.begin() + 2, sorted.end());
         // Each row of the smaller side survives if at least one of the other side's rows matches.
         // With 10 and 20 distinct rows and s = 0.05 this is 10 x (1 - 0.95^20), about 6.4. The
         // counts are the two smallest of all inputs, while s comes from the first two.
         estimate = std::max(1.0, sorted[0] * (1 - std::pow(1 - s, sorted[1])));
      }
   } else {
      double left = distinct[0];
      if (input.size() == 1) {
         estimate = left;
      } else {
         // Only the subtracted input with the most distinct rows enters the estimate; the others
         // are ignored.
         double right = 1;
         size_t against = 1;
         for (size_t k = 1; k < distinct.size(); ++k)
            if (distinct[k] > 1 && distinct[k] > right) {
               right = distinct[k];
               against = k;
            }
         double s = selectivity(0, against);
         // This equals left x (1 - s)^right, the left rows that find no match, but at least one.
         // For left 100, right 10 and s = 0.1 about 35 rows remain.
         estimate = std::max(1.0, left - (1 - std::pow(1 - s, right)) * left);
      }
   }
   cardinality = estimate;
   return cardinality;
}

void SetOperation::estimateCostBounds(double& lower, double& upper) const {
   bool sums = isUnionKind(getKind());
   lower = upper = 0;
   for (size_t k = 0; k < input.size(); ++k) {
      double l = 0, u = 0;
      input[k]->estimateCostBounds(l, u);
      // A union has to pay for every input, while the other kinds count only the first one in the
      // lower bound. Inputs with bounds 10 to 20 and 5 to 8 give 15 to 28 for a union and 10 to 28
      // otherwise.
      if (sums || k == 0) lower += l;
      upper += u;
   }
}

const FDInfo& SetOperation::getFDs() {
   // A union cannot adopt the dependencies of one input, as rows of another may violate them, so
   // it reports a default-constructed FDInfo, created on first request and kept.
   if (!isUnionKind(getKind())) return input[0]->getFDs();
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

bool SetOperation::isSingleton(bool flag) const {
   OperatorKind kind = getKind();
   // A union of inputs with at most one row each can still produce several. An except returns no
   // more rows than its left side, and an intersect no more than its smallest input, so there one
   // such input suffices.
   if (flag || isUnionKind(kind)) return false;
   if (isExceptKind(kind)) return input[0]->isSingleton(false);
   return std::any_of(input.begin(), input.end(), [](const auto& in) { return in->isSingleton(false); });
}

void SetOperation::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("ius", ius, json::Required);
   io.field("values", values, json::Required);
   // The field is optional, so old entries must not survive when it is absent.
   collates.clear();
   io.field("collates", collates, json::Optional);
   // The estimates, merging and unnesting read one column reference per input and column.
   if (input.empty() || values.size() != input.size() || collates.size() > ius.size()) malformed();
   for (auto& list : values) {
      if (list.size() != ius.size()) malformed();
      for (auto& entry : list)
         if (!entry || entry->getKind() != ExpressionKind::IURef) malformed();
   }
   // A missing or shorter collation list is padded with null, so that collates can be indexed by
   // every output column. A longer one was rejected above.
   collates.resize(ius.size(), nullptr);
}

// The field names must match those in read. The state from beginOperatorObject has to be handed
// back to endOperatorObject after the last field.
void SetOperation::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("ius", ius);
   io.field("values", values);
   io.field("collates", collates);
   endOperatorObject(io, *this, state);
}

}
