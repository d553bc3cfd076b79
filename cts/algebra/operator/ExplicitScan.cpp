// Explicit scans of shared subplans: creating one for a subplan, redirecting it, and its JSON form.
#include "cts/algebra/operator/ExplicitScan.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <iterator>

namespace norda::json {

template <>
struct ValueIO<algebra::ExplicitScan::Value> {
   static void input(IO& io, algebra::ExplicitScan::Value& value) {
      io.expectObject();
      io.field("value", value.source);
      io.field("iu", value.iu);
   }
   static void output(IO& io, const algebra::ExplicitScan::Value& value) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("value", value.source);
      io.field("iu", value.iu);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ExplicitScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<ExplicitScan>(); });
   return true;
}();
}

ExplicitScan::ExplicitScan(const std::shared_ptr<SharedOperatorHolder>& holder, const std::vector<const IU*>& sourceIUs) : holder(holder) {
   values.reserve(sourceIUs.size());
   for (const IU* iu : sourceIUs) values.push_back(Value{std::make_unique<IURef>(iu), std::make_unique<IU>(iu->getType())});
}

ExplicitScan::ExplicitScan(const std::shared_ptr<SharedOperatorHolder>& holder, std::vector<Value>&& values) : holder(holder), values(std::move(values)) {}

ExplicitScan::ExplicitScan() = default;

ExplicitScan::~ExplicitScan() = default;

std::unique_ptr<ExplicitScan> ExplicitScan::createFor(std::unique_ptr<Operator>&& op) {
   IUSet produced;
   op->getProduced(produced);
   IUDefinitions definitions;
   std::vector<std::pair<const IU*, const IU*>> pairs;
   for (const IU* old : produced) {
      auto copy = std::make_unique<IU>(*old);
      pairs.emplace_back(old, copy.get());
      definitions.emplace(old, std::move(copy));
   }
   // The subplan now defines the copies; the old objects come back through the table.
   op->swapIUDefinitions(definitions);
   IUMapping toCopies;
   std::vector<Value> values;
   values.reserve(pairs.size());
   for (auto& [old, copy] : pairs) {
      auto& entry = definitions[old];
      // An IU the subplan does not define itself (still the copy here) is not passed on.
      if (entry.get() != old) continue;
      toCopies.set(old, copy);
      values.push_back(Value{std::make_unique<IURef>(copy), std::move(entry)});
   }
   op->updateIUUsers(toCopies);
   auto holder = std::make_shared<SharedOperatorHolder>(std::move(op));
   return std::make_unique<ExplicitScan>(holder, std::move(values));
}

void ExplicitScan::redirect(std::shared_ptr<SharedOperatorHolder>&& newHolder, const IUMapping& mapping) {
   for (auto& value : values) updateIUsRecursively(value.source.get(), mapping);
   holder = std::move(newHolder);
}

IUMapping LeafOperator::buildIUMap(const ExplicitScan& scan) {
   IUMapping mapping;
   mapping.reserve(scan.getValues().size());
   for (auto& value : scan.getValues())
      if (value.iu && value.source && value.source->getKind() == ExpressionKind::IURef) mapping.set(value.iu.get(), static_cast<const IURef&>(*value.source).getIU());
   return mapping;
}

void ExplicitScan::enumerateInputs(const SlotCallback& callback) {
   if (!holder || !holder->op) return;
   Operator& held = *holder->op;
   if (held.getKind() == OperatorKind::GroupBy) {
      bool hasInput = false;
      held.enumerateInputs(std::function<void(Operator&)>([&](Operator&) { hasInput = true; }));
      if (!hasInput) return;
   }
   callback(holder->op);
}

void ExplicitScan::enumerateExpressions(const ExpressionSlotCallback& callback) {
   auto rows = [this] { return estimateOutputCardinality(); };
   for (auto& value : values)
      if (value.source) callback(value.source, rows);
}

void ExplicitScan::getProduced(IUSet& out) const {
   for (auto& value : values)
      if (value.iu) out.insert(value.iu.get());
}

void ExplicitScan::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& value : values) out.push_back(&value.iu);
}

void ExplicitScan::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // A domain or a shared fragment is read below a dependent join like a table: joined with that join's domain
   // where the outer values must come from it (the kept side of a group join, say).
   if (!holder || !holder->optimizedByScans) {
      info.resolveOuter(slot);
      return;
   }
   // A WITH query that reads the rows of an enclosing query is unnested once, by its first scan, for the distinct
   // values it reads, which its rows then carry: every scan reads them and stands for them.
   auto carriedEntry = [&](const IU* outerIU) {
      return std::find_if(holder->carriedOuter.begin(), holder->carriedOuter.end(), [&](const auto& entry) { return entry.first == outerIU; });
   };
   bool carries = std::any_of(info.outer.begin(), info.outer.end(), [&](const IU* outerIU) { return carriedEntry(outerIU) != holder->carriedOuter.end(); });
   if (!carries && info.resolveOuter(slot)) return;
   if (holder->carriedOuter.empty() && holder->op && holder->op->getKind() == OperatorKind::Temp) {
      std::unique_ptr<Operator>& tree = static_cast<UnaryOperator&>(*holder->op).getInput();
      UnnestingInfo child(info);
      tree->unnest(child, tree);
      for (const IU* outerIU : info.outer) holder->carriedOuter.emplace_back(outerIU, child.getReplacement(outerIU));
   }
   for (const IU* outerIU : info.outer) {
      auto carried = carriedEntry(outerIU);
      if (carried == holder->carriedOuter.end())
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/ExplicitScan",
                                                                       "WITH queries that read columns of two enclosing queries are not supported."));
      // The shared rows may carry the outer value in a column the scan reads already (an equality with the outer
      // column made it stand for it), or carry it for two outer columns: the scan reads each column once.
      auto read = std::find_if(values.begin(), values.end(), [&](const Value& value) {
         return value.source && value.source->getKind() == ExpressionKind::IURef && static_cast<const IURef&>(*value.source).getIU() == carried->second;
      });
      if (read == values.end()) {
         values.push_back({std::make_unique<IURef>(carried->second), std::make_unique<IU>(carried->second->getType())});
         read = std::prev(values.end());
      }
      info.setReplacement(outerIU, read->iu.get());
   }
   cardinality = -1;
}

bool ExplicitScan::inlineSingleReader(std::unique_ptr<Operator>& slot) {
   if (!holder || !holder->op || !holder->optimizedByScans || !holder->inlineSingleReader || holder->readers != 1) return false;
   if (holder->op->getKind() != OperatorKind::Temp) return false;
   std::unique_ptr<Operator>& tree = static_cast<UnaryOperator&>(*holder->op).getInput();
   if (!tree) return false;
   // The tree must define every IU read, each once, to define the scan's IUs in their place.
   IUSet defined;
   enumerateOnceImpl(*tree, [&](Operator& op) {
      defined.insertAll(op.getDefinedIUSet());
      return EnumerationMode::Continue;
   });
   IUMapping toScan;
   for (const Value& value : values) {
      if (!value.source || value.source->getKind() != ExpressionKind::IURef || !value.iu) return false;
      const IU* source = static_cast<const IURef&>(*value.source).getIU();
      if (!defined.contains(source) || toScan.find(source)) return false;
      toScan.set(source, value.iu.get());
   }
   IUDefinitions definitions;
   for (Value& value : values) definitions.emplace(static_cast<const IURef&>(*value.source).getIU(), std::move(value.iu));
   tree->swapIUDefinitions(definitions);
   tree->updateIUUsers(toScan);
   std::unique_ptr<Operator> input = std::move(tree);
   holder->op.reset();
   // Destroys this scan.
   replaceOperator(std::move(input), slot);
   return true;
}

void ExplicitScan::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (pass == OptimizerPass::Unnesting && inlineSingleReader(slot)) return slot->optimize(pass, slot, std::move(context));
   if (holder && holder->op && holder->optimizedByScans) {
      uint32_t bit = uint32_t{1} << static_cast<uint32_t>(pass);
      if (!(holder->passesDone & bit)) {
         holder->passesDone |= bit;
         holder->op->optimize(pass, holder->op, OptimizerContext(holder->op->getProducedIUSet()));
      }
   }
   // The held operator's estimates may have been refreshed since (an unnested subquery's domain): the scan's rows
   // and columns are those of what it reads.
   if (pass == OptimizerPass::ChoosePhysical) {
      resetEstimates();
      for (auto& value : values)
         if (value.source && value.iu) value.iu->setDistribution(value.source->getValueDistribution());
   }
   // A Temp over an operator that stores its whole result anyway adds nothing; it defines no IUs, so
   // the values keep reading the same ones. An iteration keeps its Temp: the rows it stores are those of
   // its running steps, which its increment scans read.
   if (pass != OptimizerPass::ChoosePhysical || !holder || !holder->op || holder->op->getKind() != OperatorKind::Temp) return;
   std::unique_ptr<Operator>& below = static_cast<UnaryOperator&>(*holder->op).getInput();
   if (!below || !below->materializesInput() || below->getKind() == OperatorKind::Iteration) return;
   std::unique_ptr<Operator> replacement = std::move(below);
   replaceOperator(std::move(replacement), holder->op);
}

double ExplicitScan::estimateOutputCardinality() const {
   if (cardinality < 0 && holder && holder->op) cardinality = holder->op->estimateOutputCardinality();
   return cardinality;
}

void ExplicitScan::estimateCostBounds(double& lower, double& upper) const {
   lower = upper = std::max(estimateOutputCardinality(), 0.0);
}

const FDInfo& ExplicitScan::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

bool ExplicitScan::isSingleton(bool flag) const { return holder && holder->op && holder->op->isSingleton(flag); }

void ExplicitScan::read(json::IO& io) {
   io.field("source", holder);
   io.field("values", values);
}

void ExplicitScan::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("source", holder);
   io.field("values", values);
   endOperatorObject(io, *this, state);
}

}
