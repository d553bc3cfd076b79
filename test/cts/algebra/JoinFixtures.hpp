// Helpers of the join tests: a join of any kind, a condition of fixed selectivity, equality
// comparisons and a leaf that resolves outer IUs as real leaves do.
#pragma once

#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

namespace norda::algebra::test {

inline std::unique_ptr<Join> makeJoin(JoinType type, std::unique_ptr<Operator> left, std::unique_ptr<Operator> right, std::unique_ptr<Expression> condition) {
   auto l = std::move(left);
   auto r = std::move(right);
   auto c = std::move(condition);
   switch (type) {
      case JoinType::Inner: return std::make_unique<Join::Inner>(std::move(l), std::move(r), std::move(c));
      case JoinType::LeftOuter: return std::make_unique<Join::LeftOuter>(std::move(l), std::move(r), std::move(c));
      case JoinType::RightOuter: return std::make_unique<Join::RightOuter>(std::move(l), std::move(r), std::move(c));
      case JoinType::FullOuter: return std::make_unique<Join::FullOuter>(std::move(l), std::move(r), std::move(c));
      case JoinType::LeftSemi: return std::make_unique<Join::LeftSemi>(std::move(l), std::move(r), std::move(c));
      case JoinType::RightSemi: return std::make_unique<Join::RightSemi>(std::move(l), std::move(r), std::move(c));
      case JoinType::LeftAnti: return std::make_unique<Join::LeftAnti>(std::move(l), std::move(r), std::move(c));
      case JoinType::RightAnti: return std::make_unique<Join::RightAnti>(std::move(l), std::move(r), std::move(c));
      case JoinType::LeftMark: return std::make_unique<Join::LeftMark>(std::move(l), std::move(r), std::move(c));
      case JoinType::RightMark: return std::make_unique<Join::RightMark>(std::move(l), std::move(r), std::move(c));
      case JoinType::LeftSingle: return std::make_unique<Join::LeftSingle>(std::move(l), std::move(r), std::move(c));
      case JoinType::RightSingle: return std::make_unique<Join::RightSingle>(std::move(l), std::move(r), std::move(c));
   }
   return nullptr;
}

inline std::unique_ptr<Expression> equal(const IU* a, const IU* b, Comparison::Mode mode = Comparison::Mode::Equal) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(a), std::make_unique<IURef>(b), mode, nullptr);
}

// A Bool column that is TRUE for the given share of rows, to read as a join condition.
class SelectivityColumn {
   public:
   explicit SelectivityColumn(double share) : iu(Type(TypeTag::Bool, false)) { iu.setDistribution(std::make_shared<ValueDistribution::Selectivity>(share)); }
   std::unique_ptr<Expression> read() const { return std::make_unique<IURef>(&iu); }

   private:
   IU iu;
};

// A leaf with one integer column that, like the real leaves, asks the unnesting state first.
inline std::unique_ptr<TestScan> resolvingScan() {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{Type(TypeTag::Integer, false)});
   scan->resolvesOuter = true;
   return scan;
}

}
