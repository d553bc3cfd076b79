// Tests of the IU correspondence between operators through their recorded representatives.
#include "TestOperators.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);

struct Fragments {
   TestScan a{std::vector<Type>{integerType, integerType}};
   TestScan b{std::vector<Type>{integerType, integerType}};
   TestScan r{std::vector<Type>{integerType, integerType}};
   EquivalenceInfo info;

   static IUMapping pairs(std::vector<std::pair<const IU*, const IU*>> list) {
      IUMapping mapping;
      for (auto& [from, to] : list) mapping.set(from, to);
      return mapping;
   }
   static std::vector<std::pair<const IU*, const IU*>> contents(const IUMapping& mapping) { return {mapping.begin(), mapping.end()}; }
};

TEST(EquivalenceInfoTest, OperatorsWithoutEntriesAreNotEquivalent) {
   Fragments f;
   EXPECT_FALSE(getIUMapping(f.info, &f.a, &f.b).has_value());
}

TEST(EquivalenceInfoTest, TheRepresentativeGetsTheInverseOfTheOthersMapping) {
   Fragments f;
   f.info.addEquivalence(&f.b, &f.a, Fragments::pairs({{f.b.column(0), f.a.column(1)}, {f.b.column(1), f.a.column(1)}}));
   auto mapping = getIUMapping(f.info, &f.a, &f.b);
   ASSERT_TRUE(mapping.has_value());
   // Of two sources of one target, the first wins.
   EXPECT_EQ(Fragments::contents(*mapping), (std::vector<std::pair<const IU*, const IU*>>{{f.a.column(1), f.b.column(0)}}));
   auto forward = getIUMapping(f.info, &f.b, &f.a);
   ASSERT_TRUE(forward.has_value());
   EXPECT_EQ(forward->find(f.b.column(1)), f.a.column(1));
}

TEST(EquivalenceInfoTest, TwoEntriesComposeThroughTheRepresentative) {
   Fragments f;
   f.info.addEquivalence(&f.a, &f.r, Fragments::pairs({{f.a.column(0), f.r.column(1)}, {f.a.column(1), f.r.column(0)}}));
   f.info.addEquivalence(&f.b, &f.r, Fragments::pairs({{f.b.column(1), f.r.column(1)}}));
   auto mapping = getIUMapping(f.info, &f.a, &f.b);
   ASSERT_TRUE(mapping.has_value());
   // a's second column maps to an IU of r that no IU of b corresponds to: it is left out, the answer stays a value.
   EXPECT_EQ(Fragments::contents(*mapping), (std::vector<std::pair<const IU*, const IU*>>{{f.a.column(0), f.b.column(1)}}));
}

TEST(EquivalenceInfoTest, DifferentRepresentativesGiveNoValue) {
   Fragments f;
   f.info.addEquivalence(&f.a, &f.r, IUMapping());
   f.info.addEquivalence(&f.b, &f.a, IUMapping());
   EXPECT_FALSE(getIUMapping(f.info, &f.a, &f.b).has_value());
   f.info.addEquivalence(&f.b, &f.r, IUMapping());
   auto empty = getIUMapping(f.info, &f.a, &f.b);
   ASSERT_TRUE(empty.has_value());
   EXPECT_TRUE(empty->empty());
}

TEST(EquivalenceInfoTest, PatchingASubtreeRekeysItsMappingsAndRemapsItsPartners) {
   using Pairs = std::vector<std::pair<const IU*, const IU*>>;
   Fragments f;
   TestScan outside{std::vector<Type>{integerType, integerType}};
   // a's first column now stands for its second: its entry moves onto the key that exists, which stays.
   f.info.addEquivalence(&f.a, &f.r, Fragments::pairs({{f.a.column(1), f.r.column(1)}, {f.a.column(0), f.r.column(0)}}));
   // b's partner is a: the values that name a's IUs follow the patch, the others stay.
   f.info.addEquivalence(&f.b, &f.a, Fragments::pairs({{f.b.column(0), f.a.column(0)}, {f.b.column(1), f.r.column(0)}}));
   // Neither outside nor its partner is in the subtree.
   f.info.addEquivalence(&outside, &f.r, Fragments::pairs({{outside.column(0), f.a.column(0)}}));
   f.info.patchIUMappingsForSubtree(f.a, Fragments::pairs({{f.a.column(0), f.a.column(1)}}));
   EXPECT_EQ(Fragments::contents(f.info.find(&f.a)->mapping), (Pairs{{f.a.column(1), f.r.column(1)}}));
   EXPECT_EQ(Fragments::contents(f.info.find(&f.b)->mapping), (Pairs{{f.b.column(0), f.a.column(1)}, {f.b.column(1), f.r.column(0)}}));
   EXPECT_EQ(Fragments::contents(f.info.find(&outside)->mapping), (Pairs{{outside.column(0), f.a.column(0)}}));
   // Recording again replaces the partner and the mapping.
   f.info.addEquivalence(&f.b, &f.r, Fragments::pairs({{f.b.column(1), f.r.column(1)}}));
   EXPECT_EQ(f.info.getRepresentative(&f.b), &f.r);
   EXPECT_EQ(Fragments::contents(f.info.find(&f.b)->mapping), (Pairs{{f.b.column(1), f.r.column(1)}}));
   EXPECT_EQ(f.info.getRepresentative(&outside), &f.r);
   EXPECT_EQ(f.info.getRepresentative(&f.r), &f.r);
}

TEST(EquivalenceInfoTest, PatchingRekeysEntryByEntryAndTreatsAnInsidePartnerAfterTheKeys) {
   using Pairs = std::vector<std::pair<const IU*, const IU*>>;
   Fragments f;
   TestScan fresh{std::vector<Type>{integerType, integerType}};
   // a is its own partner: in a's subtree its record is re-keyed first, then its values are re-mapped.
   f.info.addEquivalence(&f.a, &f.a, Fragments::pairs({{f.a.column(0), f.a.column(1)}, {f.a.column(1), f.r.column(0)}}));
   // b and r lie outside a's subtree; in b's own subtree only b's keys follow the patch.
   f.info.addEquivalence(&f.b, &f.r, Fragments::pairs({{f.b.column(0), f.r.column(0)}, {f.b.column(1), f.r.column(1)}}));
   IUMapping patch = Fragments::pairs({{f.a.column(1), fresh.column(1)}, {f.a.column(0), fresh.column(0)}, {f.b.column(1), fresh.column(1)}});
   f.info.patchIUMappingsForSubtree(f.a, patch);
   f.info.patchIUMappingsForSubtree(f.b, patch);
   // A re-keyed entry is inserted anew behind the others.
   EXPECT_EQ(Fragments::contents(f.info.find(&f.a)->mapping), (Pairs{{fresh.column(1), f.r.column(0)}, {fresh.column(0), fresh.column(1)}}));
   EXPECT_EQ(Fragments::contents(f.info.find(&f.b)->mapping), (Pairs{{f.b.column(0), f.r.column(0)}, {fresh.column(1), f.r.column(1)}}));
}

}
}
