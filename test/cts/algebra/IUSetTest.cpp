// Tests of IU sets and of IU copies: set algebra with its edge cases, shared statistics of copied IUs.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda::algebra::test {
namespace {

// IU sets hold plain pointers, so membership goes by the identity of an IU and not by its type:
// the three integer columns used here are distinct members. The set tests check results both by
// size and by comparison with a freshly built set. The last test copies an IU and looks at what
// the two objects have in common.
const Type integerType(TypeTag::Integer, false);

// Owns the IUs that the sets point to, so it must outlive the sets built by of.
struct Columns {
   IU a{integerType}, b{integerType}, c{integerType};

   IUSet of(std::vector<const IU*> members) const {
      IUSet result;
      for (const IU* iu : members) result.insert(iu);
      return result;
   }
};

TEST(IUSetTest, SubsetAndIntersectionTable) {
   Columns c;
   struct Case {
      std::vector<const IU*> left, right;
      bool subset, intersects;
   };
   // The empty set is a subset of each set, itself included, but intersects none. Equal members in
   // another order still count as a subset.
   const Case cases[] = {
      {{}, {}, true, false},
      {{&c.a}, {}, false, false},
      {{}, {&c.a}, true, false},
      {{&c.a}, {&c.a, &c.b}, true, true},
      {{&c.a, &c.b}, {&c.a}, false, true},
      {{&c.a, &c.b}, {&c.b, &c.a}, true, true},
      {{&c.a, &c.b}, {&c.b, &c.c}, false, true},
      {{&c.a}, {&c.b, &c.c}, false, false},
   };
   for (const Case& test : cases) {
      IUSet left = c.of(test.left), right = c.of(test.right);
      EXPECT_EQ(left.isSubsetOf(right), test.subset) << test.left.size() << " in " << test.right.size();
      EXPECT_EQ(left.intersects(right), test.intersects) << test.left.size() << " with " << test.right.size();
      // Intersection must not depend on which side is asked.
      EXPECT_EQ(right.intersects(left), test.intersects);
   }
}

TEST(IUSetTest, UniteKeepsEachMemberOnce) {
   Columns c;
   IUSet target = c.of({&c.a, &c.b});
   target.unite(c.of({&c.b, &c.c, &c.a}));
   EXPECT_EQ(target.size(), 3u);
   // The expected set is filled in another order, so equality must ignore insertion order.
   EXPECT_EQ(target, c.of({&c.c, &c.b, &c.a}));
}

TEST(IUSetTest, SwapAndMoveExchangeMembers) {
   Columns c;
   IUSet first = c.of({&c.a}), second = c.of({&c.b, &c.c});
   first.swap(second);
   EXPECT_EQ(first, c.of({&c.b, &c.c}));
   EXPECT_EQ(second, c.of({&c.a}));
   IUSet moved(std::move(first));
   EXPECT_EQ(moved.size(), 2u);
   EXPECT_TRUE(moved.contains(&c.c));
}

TEST(IUTest, CopySharesTheDistributionButNoUsers) {
   IU original(integerType);
   IU copy(original);
   EXPECT_EQ(copy.getType(), original.getType());
   // The pointers are compared: both IUs refer to one shared part, not to equal copies.
   EXPECT_EQ(copy.getSharedPart(), original.getSharedPart());
   EXPECT_FALSE(copy.hasUsers());
}

}
}
