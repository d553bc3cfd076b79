// The group join: unnesting with key pairs for outer IUs, optimisation, estimates, functional
// dependencies and the JSON form.
#include "cts/algebra/operator/GroupJoin.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::json {

// {"source": uint32, "operation": aggregate operation, "iu": IU definition}, all required.
template <>
struct ValueIO<algebra::GroupJoin::Aggregate> {
   // The source is not range-checked here, because a single aggregate does not know how many keys
   // and expressions its side has; checkSide does that once the whole operator has been read.
   static void input(IO& io, algebra::GroupJoin::Aggregate& aggregate) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      algebra::ioUInt32(io, "source", aggregate.source);
      io.field("operation", aggregate.operation, Required);
      io.field("iu", aggregate.iu, Required);
      // Required demands the field, while this check also refuses a field that yields no IU. Later
      // methods, such as estimateOutputCardinality, dereference the IU without testing it.
      if (!aggregate.iu) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "iu expected"));
   }
   static void output(IO& io, const algebra::GroupJoin::Aggregate& aggregate) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      uint32_t source = aggregate.source;
      algebra::ioUInt32(io, "source", source);
      io.field("operation", aggregate.operation);
      io.field("iu", aggregate.iu);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {

// The numbers equal the enumerators of GroupJoin::Semantic, so a change to either has to be made
// in both.
constexpr EnumMapper::Entry semanticNames[] = {{"static", 0}, {"inner", 1}, {"outer", 2}, {"anti", 3}};
constexpr EnumMapper semanticMapper(semanticNames);

// The flag exists for its initialiser: the lambda runs during static initialisation and enters the
// factory by which PlanReader creates this operator.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::GroupJoin, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<GroupJoin>(reader); });
   return true;
}();

bool isKeep(const GroupJoin::Aggregate& aggregate) { return aggregate.operation.function == AggregateOperation::Function::Keep; }

// Makes room for a new key at position keyCount: sources naming expressions move up by one.
void shiftExpressionSources(std::vector<GroupJoin::Aggregate>& aggregates, uint32_t keyCount) {
   // With two keys, source 2 names the first expression and becomes 3 when a third key is added,
   // while 0 and 1 still name their keys. noSource must be skipped, since incrementing 0xFFFFFFFF
   // would wrap to 0 and turn COUNT(*) into a read of the first key.
   for (auto& aggregate : aggregates)
      if (aggregate.source != GroupJoin::noSource && aggregate.source >= keyCount) ++aggregate.source;
}

// Collations are listed for the keys first and then for the expressions, so the entry of a new
// last key belongs at keyCount, between the two groups. keyCount is the count before the key is
// added.
void insertKeyCollation(GroupJoin::Collations& collations, size_t keyCount) {
   // A list read from a plan without collations stays empty.
   if (!collations.empty()) collations.insert(collations.begin() + keyCount, nullptr);
}

void checkSide(const GroupJoin::Expressions& keys, const GroupJoin::Expressions& expressions, const GroupJoin::Collations& collations,
               const std::vector<GroupJoin::Aggregate>& aggregates) {
   // Keys and expressions share one numbering. With two keys and one expression, sources 0 to 2
   // are valid and 3 is refused, and the collation list holds either no entry or three.
   size_t inputs = keys.size() + expressions.size();
   if (!collations.empty() && collations.size() != inputs)
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "the group join needs one collation per key and expression"));
   for (auto& aggregate : aggregates)
      if (aggregate.source != GroupJoin::noSource && aggregate.source >= inputs)
         throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "aggregate source {0} out of range", aggregate.source));
}

}

// The parameter's value is ignored; its type selects the overload for this enum.
const EnumMapper& enumMapperOf(GroupJoin::Semantic) { return semanticMapper; }

// Takes over all lists without running checkConsistency, which read calls for plans. A caller
// building the operator directly must itself pass equally long key and type lists and sources
// within range.
GroupJoin::GroupJoin(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right, Expressions&& leftKey, Expressions&& rightKey,
                     std::vector<Type>&& compareTypes, Expressions&& leftExpressions, Collations&& leftCollates, std::vector<Aggregate>&& leftAggregates,
                     Expressions&& rightExpressions, Collations&& rightCollates, std::vector<Aggregate>&& rightAggregates, Semantic semantic)
   : BinaryOperator(std::move(left), std::move(right)), leftKey(std::move(leftKey)), rightKey(std::move(rightKey)), compareTypes(std::move(compareTypes)),
     leftExpressions(std::move(leftExpressions)), rightExpressions(std::move(rightExpressions)), leftCollates(std::move(leftCollates)),
     rightCollates(std::move(rightCollates)), leftAggregates(std::move(leftAggregates)), rightAggregates(std::move(rightAggregates)), semantic(semantic) {}

// Both inputs are null until read fills them, so methods that go through left or right must not be
// called before that.
GroupJoin::GroupJoin(PlanReader&) : BinaryOperator(nullptr, nullptr) {}

// Defined here, where Expression and IU are included, because unique_ptr needs the complete type
// to delete its object.
GroupJoin::~GroupJoin() = default;

// With two keys and three expressions, source 1 gives the second key, 4 gives the third expression
// (4 - 2 = 2), and 5 gives null. The first test also keeps the subtraction from going below zero.
const Expression* GroupJoin::sourceExpression(const Expressions& keys, const Expressions& expressions, uint32_t source) {
   if (source < keys.size()) return keys[source].get();
   if (source != noSource && source - keys.size() < expressions.size()) return expressions[source - keys.size()].get();
   return nullptr;
}

void GroupJoin::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The row counts are passed as functions, so an input is estimated only if the callback asks
   // for it.
   auto leftRows = [this] { return left->estimateOutputCardinality(); };
   auto rightRows = [this] { return right->estimateOutputCardinality(); };
   for (auto& key : leftKey) callback(key, leftRows);
   for (auto& expression : leftExpressions) callback(expression, leftRows);
   for (auto& key : rightKey) callback(key, rightRows);
   for (auto& expression : rightExpressions) callback(expression, rightRows);
}

void GroupJoin::getProduced(IUSet& out) const {
   for (auto& aggregate : leftAggregates) out.insert(aggregate.iu.get());
   for (auto& aggregate : rightAggregates) out.insert(aggregate.iu.get());
}

// Hands out the addresses of the owning pointers inside the aggregate vectors, so a caller can
// exchange an IU in place. The addresses become invalid when a vector grows, as leftAggregates can
// in unnest.
void GroupJoin::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& aggregate : leftAggregates) out.push_back(&aggregate.iu);
   for (auto& aggregate : rightAggregates) out.push_back(&aggregate.iu);
}

void GroupJoin::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // Each side gets its own info because the same outer IU may be replaced by a different IU on
   // the left than on the right.
   UnnestingInfo leftInfo(info);
   UnnestingInfo rightInfo(info);
   left->unnest(leftInfo, left);
   right->unnest(rightInfo, right);
   // Keys and expressions are rewritten to their own side's replacements before the loop below,
   // which compares the IUs the keys reference with those replacements.
   for (auto& key : leftKey) updateIUsRecursively(key.get(), leftInfo.getReplacements());
   for (auto& expression : leftExpressions) updateIUsRecursively(expression.get(), leftInfo.getReplacements());
   for (auto& key : rightKey) updateIUsRecursively(key.get(), rightInfo.getReplacements());
   for (auto& expression : rightExpressions) updateIUsRecursively(expression.get(), rightInfo.getReplacements());

   for (const IU* outerIU : info.outer) {
      const IU* l = leftInfo.getReplacements().find(outerIU);
      const IU* r = rightInfo.getReplacements().find(outerIU);
      // A side that does not carry the outer value cannot be grouped on it.
      if (!l || !r) continue;
      size_t position = leftKey.size();
      // Both halves must match at the same position: a left key on l that is compared with
      // something other than r does not tie the right rows to the outer value.
      for (size_t i = 0; i < leftKey.size(); ++i)
         if (referencedIU(*leftKey[i]) == l && referencedIU(*rightKey[i]) == r) {
            position = i;
            break;
         }
      // The new pair goes behind the existing keys, so earlier key positions stay valid. Sources
      // and collations are adjusted first, since both steps need the old key count; after the
      // push_back calls the counts would be one too high.
      if (position == leftKey.size()) {
         auto keyCount = static_cast<uint32_t>(leftKey.size());
         shiftExpressionSources(leftAggregates, keyCount);
         shiftExpressionSources(rightAggregates, static_cast<uint32_t>(rightKey.size()));
         insertKeyCollation(leftCollates, leftKey.size());
         insertKeyCollation(rightCollates, rightKey.size());
         leftKey.push_back(std::make_unique<IURef>(l));
         rightKey.push_back(std::make_unique<IURef>(r));
         compareTypes.push_back(l->getType());
      }
      const Aggregate* keep = nullptr;
      // The source must equal the key's position, so a keep aggregate of another key or of an
      // expression does not count.
      for (auto& aggregate : leftAggregates)
         if (isKeep(aggregate) && aggregate.source == position) {
            keep = &aggregate;
            break;
         }
      // A key pair without a keep aggregate gets one, so the outer value is carried out.
      if (!keep) {
         leftAggregates.push_back({static_cast<uint32_t>(position), AggregateOperation{}, std::make_unique<IU>(l->getType())});
         keep = &leftAggregates.back();
      }
      // Operators above see the aggregates' IUs and not the left input's, so the outer IU must now
      // map to the kept IU instead of l. The IU is allocated separately and stays in place when
      // leftAggregates grows later.
      leftInfo.setReplacement(outerIU, keep->iu.get());
   }
   // The left replacements are handed up because the keep aggregates were entered there; those of
   // the right side serve its own keys and expressions.
   info.takeReplacements(leftInfo);
}

void GroupJoin::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& received) {
   // After a successful lowering the slot holds another operator and this one has been replaced,
   // so the pass continues on the slot and no member may be touched before returning.
   if (pass == OptimizerPass::ChoosePhysical && lowerOverDomain(slot)) {
      slot->optimize(pass, slot, std::move(received));
      return;
   }
   // Aggregates such as counts depend on how often a row occurs, so the inputs are optimised as
   // sensitive to duplicates.
   OptimizerContext context = OptimizerContext::forInput(std::move(received), *this, OptimizerContext::DuplicateMode::Sensitive);
   left->optimize(pass, left, OptimizerContext(context));
   right->optimize(pass, right, std::move(context));
   // Collected after both inputs were optimised, so the expressions offered for inlining are those
   // of the inputs' current form.
   auto inlineable = left->getInlineableExpressions();
   for (auto& entry : right->getInlineableExpressions()) inlineable.insert(entry);
   for (auto* list : {&leftKey, &leftExpressions, &rightKey, &rightExpressions})
      for (auto& expression : *list) expression->optimize(pass, expression, false, inlineable);
}

double GroupJoin::estimateOutputCardinality() const {
   // A negative cardinality means not yet estimated. The aggregate IUs get their distributions on
   // the computing call, not when the stored value is returned.
   if (cardinality >= 0) return cardinality;
   cardinality = left->estimateOutputCardinality();
   // An aggregate yields one value per output row, so the output cardinality serves as its
   // distinct count. One object is shared by all aggregates that do not keep a resolvable source.
   auto groups = std::make_shared<ValueDistribution::DistinctCount>(cardinality);
   auto assign = [&](const std::vector<Aggregate>& aggregates, const Expressions& keys, const Expressions& expressions) {
      for (auto& aggregate : aggregates) {
         const Expression* source = isKeep(aggregate) ? sourceExpression(keys, expressions, aggregate.source) : nullptr;
         if (source)
            aggregate.iu->setDistribution(source->getValueDistribution());
         else
            aggregate.iu->setDistribution(groups);
      }
   };
   assign(leftAggregates, leftKey, leftExpressions);
   assign(rightAggregates, rightKey, rightExpressions);
   return cardinality;
}

void GroupJoin::estimateCostBounds(double& lower, double& upper) const {
   double leftLower = 0, leftUpper = 0, rightLower = 0, rightUpper = 0;
   left->estimateCostBounds(leftLower, leftUpper);
   right->estimateCostBounds(rightLower, rightUpper);
   lower = leftLower;
   upper = leftUpper + rightUpper + leftLower;
}

const FDInfo& GroupJoin::getFDs() {
   if (fds) return *fds;
   fds = std::make_unique<FDInfo>();
   IUSet key, keySources, dependents;
   // Marks which left keys are carried out. With two keys and keep aggregates of sources 0, 1 and
   // 0, the first two IUs form the key and the third, repeating a value, becomes a dependent.
   std::vector<bool> kept(leftKey.size(), false);
   for (auto& aggregate : leftAggregates) {
      if (!isKeep(aggregate) || aggregate.source >= leftKey.size()) continue;
      if (kept[aggregate.source]) {
         dependents.insert(aggregate.iu.get());
         continue;
      }
      kept[aggregate.source] = true;
      key.insert(aggregate.iu.get());
      // A computed key adds no source IU. That is sound, because if the remaining plain columns
      // already are a key of the left input, adding another column keeps it one.
      if (const IU* source = referencedIU(*leftKey[aggregate.source])) keySources.insert(source);
   }
   for (auto& aggregate : rightAggregates) dependents.insert(aggregate.iu.get());
   // If a key were not carried out, two output rows could differ in it alone and the kept IUs
   // would not tell them apart.
   bool everyKeyKept = std::find(kept.begin(), kept.end(), false) == kept.end();
   if (everyKeyKept && left->getFDs().isKey(keySources)) fds->addKey(key, dependents);
   return *fds;
}

void GroupJoin::checkConsistency() const {
   // Code such as the pair search in unnest indexes rightKey with positions of leftKey, which
   // relies on the equal lengths enforced here.
   if (leftKey.size() != rightKey.size() || compareTypes.size() != leftKey.size())
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "the group join needs one compare type per key pair"));
   checkSide(leftKey, leftExpressions, leftCollates, leftAggregates);
   checkSide(rightKey, rightExpressions, rightCollates, rightAggregates);
}

void GroupJoin::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("left", left, json::Required);
   io.field("right", right, json::Required);
   io.field("leftKey", leftKey, json::Required);
   io.field("rightKey", rightKey, json::Required);
   io.field("compareTypes", compareTypes, json::Required);
   io.field("leftExpressions", leftExpressions, json::Required);
   // The collations are optional, so the list is emptied first and a plan without the field leaves
   // it empty, which checkSide accepts.
   leftCollates.clear();
   io.field("leftCollates", leftCollates, json::Optional);
   io.field("leftAggregates", leftAggregates, json::Required);
   io.field("rightExpressions", rightExpressions, json::Required);
   rightCollates.clear();
   io.field("rightCollates", rightCollates, json::Optional);
   io.field("rightAggregates", rightAggregates, json::Required);
   io.field("semantic", semantic, json::Required);
   // Comes last because the checks compare lists from different fields with each other.
   checkConsistency();
}

void GroupJoin::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("left", left);
   io.field("right", right);
   io.field("leftKey", leftKey);
   io.field("rightKey", rightKey);
   io.field("compareTypes", compareTypes);
   io.field("leftExpressions", leftExpressions);
   io.field("leftCollates", leftCollates);
   io.field("leftAggregates", leftAggregates);
   io.field("rightExpressions", rightExpressions);
   io.field("rightCollates", rightCollates);
   io.field("rightAggregates", rightAggregates);
   // The member is const in this method; the copy gives field a modifiable value.
   auto kind = semantic;
   io.field("semantic", kind);
   endOperatorObject(io, *this, state);
}

}
