// The logical join of two inputs under a condition, in twelve kinds: the inner, outer, semi, anti,
// mark and single joins, each with a left and a right form (inner and full outer are symmetric).
// Code generation turns each into a hash, blockwise nested-loop or index nested-loop join.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "rts/types/Type.hpp"

#include <memory>
#include <vector>

namespace norda {
struct Collator;
class EnumMapper;
template <class T>
class Setting;
}

namespace norda::algebra {

class PlanReader;
class SharedOperatorHolder;

// The numbering is fixed: tables and bit masks are indexed by it.
enum class JoinType : uint8_t {
   Inner = 0,
   LeftOuter = 1,
   RightOuter = 2,
   FullOuter = 3,
   LeftSemi = 4,
   RightSemi = 5,
   LeftAnti = 6,
   RightAnti = 7,
   LeftMark = 8,
   RightMark = 9,
   LeftSingle = 10,
   RightSingle = 11
};

// Every output row carries exactly one row of that input with its values unchanged.
bool isLeftLinear(JoinType type);
bool isRightLinear(JoinType type);
// Rows of that input without a partner still produce output.
bool producesUnmatchedLeft(JoinType type);
bool producesUnmatchedRight(JoinType type);
// The same join with its inputs exchanged.
JoinType mirrorJoinType(JoinType type);

// Whether join conditions are split into left, right and mixed residuals.
extern Setting<bool> splitJoinResiduals; // split_join_residuals
// The largest class of columns known equal whose missing pairwise equalities become join conditions.
extern Setting<unsigned> transitiveJoinConditionLimit; // transitive_join_condition_optimization_limit
// Whether index nested-loop joins are never chosen.
extern Setting<bool> noIndex; // no_index
// Whether hash joins never pre-filter their probe side through early probes.
extern Setting<bool> noEarlyProbes; // no_early_probes

// A join condition analysed into equality key pairs and residual conjuncts; the expressions stay
// owned by the condition, so the record must not outlive a change of it.
struct JoinKeys {
   std::vector<const Expression*> leftKeys;
   std::vector<const Expression*> rightKeys;
   std::vector<Type> keyTypes;
   std::vector<const Collator*> keyCollations;
   std::vector<const Expression*> leftResiduals;
   std::vector<const Expression*> rightResiduals;
   std::vector<const Expression*> residuals;
};

class Join : public BinaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // "auto" until the physical pass chooses.
   enum class Method : uint32_t { Auto = 0, Hash = 1, BlockwiseNestedLoop = 2, IndexNestedLoop = 3 };

   // The marker column of a mark join, and the domain of outer values a dependent join received
   // while its right side was unnested.
   struct MarkerRecord {
      MarkerRecord();
      ~MarkerRecord();
      std::unique_ptr<IU> marker;
      std::shared_ptr<SharedOperatorHolder> magic;
   };

   template <JoinType type>
   class Kind;
   using Inner = Kind<JoinType::Inner>;
   using LeftOuter = Kind<JoinType::LeftOuter>;
   using RightOuter = Kind<JoinType::RightOuter>;
   using FullOuter = Kind<JoinType::FullOuter>;
   using LeftSemi = Kind<JoinType::LeftSemi>;
   using RightSemi = Kind<JoinType::RightSemi>;
   using LeftAnti = Kind<JoinType::LeftAnti>;
   using RightAnti = Kind<JoinType::RightAnti>;
   using LeftMark = Kind<JoinType::LeftMark>;
   using RightMark = Kind<JoinType::RightMark>;
   using LeftSingle = Kind<JoinType::LeftSingle>;
   using RightSingle = Kind<JoinType::RightSingle>;

   // The marker record is released first, then the condition, then the inputs.
   ~Join() override;

   // A new join of the type; a mark join without a marker in the record gets one.
   static std::unique_ptr<Join> create(JoinType type, std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right,
                                       std::unique_ptr<Expression>&& condition, std::unique_ptr<MarkerRecord>&& record = nullptr);
   // Replaces the join in the slot by one of the type over its inputs, condition and marker record, which takes over
   // the references to it; a marker the new type does not produce is destroyed.
   static void changeKind(std::unique_ptr<Operator>& slot, JoinType type);

   virtual JoinType getJoinType() const = 0;

   Expression* getCondition() const { return condition.get(); }
   std::unique_ptr<Expression>& getConditionSlot() { return condition; }
   MarkerRecord* getMarkerRecord() const { return markerRecord.get(); }
   std::unique_ptr<MarkerRecord>& getMarkerRecordSlot() { return markerRecord; }
   // Created empty when the join has none.
   MarkerRecord& getOrCreateMarkerRecord();
   const IU* getMarker() const;
   Method getMethod() const { return method; }
   void setMethod(Method value) { method = value; }
   bool isSingleMatch() const { return singleMatch; }
   void setSingleMatch(bool value) { singleMatch = value; }

   // The right side reads IUs the left side produces.
   bool isDependent() const;
   bool hasMagic() const;
   // The condition becomes its conjunction with the addition.
   void addCondition(std::unique_ptr<Expression>&& addition);
   JoinKeys computeJoinKeys() const;
   // The share of left and right row pairs that satisfy the condition.
   double estimateSelectivity() const;
   // Replaces the join in its slot by one input when the other contributes no column needed above
   // and cannot change the number of rows; the join and that input are destroyed then.
   bool eliminateUnusedInput(std::unique_ptr<Operator>& slot, const OptimizerContext& context);
   // A conjunct over that input alone may move into it as a filter.
   bool canFilterLeftInput() const;
   bool canFilterRightInput() const;
   // Whether an index of the table scanned on the indexed side serves the keys for probeCardinality probes; the
   // cost check is left out when skipCostCheck is set.
   bool canUseIndexNestedLoop(const JoinKeys& keys, double probeCardinality, bool indexOnRight, bool skipCostCheck) const;
   // For an index nested-loop join that code runs as lookups, row by row, of the right table's index: the right
   // table scan's IU of each key. The join is inner, left outer, left semi or left anti without a domain, its right input is a
   // table scan, and each key compares a left value with a right column of the same type (NULLs aside) without
   // collation. Empty otherwise: the join then runs as a hash join.
   std::vector<const IU*> getIndexLookupKeys() const;
   // Whether the probe side's rows are worth testing against the hash table before they go on: a hash join of a
   // kind whose probe rows without a partner give nothing, expected to find fewer than one partner per probe row.
   bool prefiltersProbeSide() const;
   // Walks down the probe-side subtree in the slot to the lowest place that still sees every probe IU and puts an
   // early probe of the join there, but only when the walk passed the left input of a join or a grouping (armed):
   // right above the probe side's own source the join's probe itself does the same work.
   static void placeEarlyProbe(Join& join, IUSet probeSet, std::vector<const IU*> probeList, std::unique_ptr<Operator>& slot, bool armed);

   // The contexts of the inputs: what the consumer and the join's own expressions read, the left one also what the
   // right subtree reads of it, each with the input's handling of repeated rows.
   OptimizerContext leftContext(const OptimizerContext& context) const;
   OptimizerContext rightContext(const OptimizerContext& context) const;
   // Left, right, then the magic domain's slot.
   void enumerateInputs(const SlotCallback& callback) override;
   // Each key's two operands, left first, and every other conjunct as a whole.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   void getProduced(IUSet& out) const override;
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   // Each correlated side with its own child info, joined on the replacements of the outer IUs.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   uint64_t getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const override;
   // The inputs with the duplicate handling of the kind, then the condition.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   std::unordered_map<const IU*, const Expression*> getInlineableExpressions() const override;
   bool isSingleton(bool exact) const override;
   OperatorKind getKind() const override;
   // "method" and "singleMatch" when not default, "left", "right", "condition", "marker" for mark
   // joins, "magic" when a domain is held.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLeftLinear() const override { return algebra::isLeftLinear(getJoinType()); }
   bool isRightLinear() const override { return algebra::isRightLinear(getJoinType()); }

   protected:
   // The reading form: no inputs, no condition, method "auto".
   Join();
   Join(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right, std::unique_ptr<Expression>&& condition, std::unique_ptr<MarkerRecord>&& record);

   private:
   // The pass PredicatePushdown: folds trivial joins and constant conditions, moves filters into the inputs and
   // rebuilds trees of inner joins with every predicate at the lowest join that sees its columns.
   void pushDownPredicates(std::unique_ptr<Operator>& slot, OptimizerContext&& context);
   // The end of the pass Unnesting: a join whose right side reads columns of its left side becomes
   // independent. Correlated filters move up into the condition; what still reads the left side is
   // unnested against the domain of the values it reads, which the join then equates with them. True when the
   // right side was unnested against the domain.
   bool decorrelate(std::unique_ptr<Operator>& slot);
   // The pass ChoosePhysical: the inputs, the orientation, then the method, the single-match flag and the early probes.
   void choosePhysical(std::unique_ptr<Operator>& slot, OptimizerContext&& context);
   void chooseMethod();
   // A join that prefilters its probe side places early probes in it.
   void chooseEarlyProbes();
   // The domain of outer values this join's left side fills gets its estimate from that side as it is now.
   void refreshDomainEstimate();
   // Flattens the tree of inner joins in the slot into its relations and predicates and joins them anew.
   static void rebuildInnerJoins(std::unique_ptr<Operator>& slot, OptimizerContext&& context);
   // A semi or anti join over a tree of inner joins whose condition reads the tree's columns of one relation only
   // moves down onto that relation; the tree takes its place in the slot.
   bool sinkIntoInnerTree(std::unique_ptr<Operator>& slot);
   // A join of another kind than inner whose right input is expected to have fewer rows than its left (or to be
   // single where the left is not) becomes the mirrored join over the exchanged inputs.
   bool orientBySize(std::unique_ptr<Operator>& slot);
   // The left and the right input's expressions that consumers above may inline.
   std::unordered_map<const IU*, const Expression*> getInputsInlineableExpressions() const;
   bool isMarkJoin() const { return getJoinType() == JoinType::LeftMark || getJoinType() == JoinType::RightMark; }
   // Creates the marker of a mark join that has none: the condition's type, or a Bool that is never NULL.
   void ensureMarker();

   // Declared after the condition, so that the record and its magic domain go first.
   std::unique_ptr<Expression> condition;
   std::unique_ptr<MarkerRecord> markerRecord;
   Method method = Method::Auto;
   bool singleMatch = false;
};

template <JoinType type>
class Join::Kind final : public Join {
   public:
   // A mark join without a marker in the record gets one.
   Kind(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right, std::unique_ptr<Expression>&& condition,
        std::unique_ptr<MarkerRecord>&& record = nullptr)
      : Join(std::move(left), std::move(right), std::move(condition), std::move(record)) {
      if (type == JoinType::LeftMark || type == JoinType::RightMark) ensureMarker();
   }
   explicit Kind(PlanReader&) {}

   JoinType getJoinType() const override { return type; }
};

const EnumMapper& enumMapperOf(Join::Method);

// The method every undecided join gets, when it can; "auto" lets the physical pass choose.
extern Setting<Join::Method> forceJoinMethod; // force_join_method

}
