// Tests of chained IU access maps: the nearest registration wins, lookups climb to the grandparent, and maps own nothing.
#include "cts/codegen/consumer/ChainedIUAccessMap.hpp"

#include <gtest/gtest.h>

namespace norda::codegen {
namespace {

// The map keys IUs by address only; distinct objects stand for distinct IUs.
struct IUs {
   int storage[3] = {};
   const algebra::IU* operator[](int i) const { return reinterpret_cast<const algebra::IU*>(&storage[i]); }
};

struct CountedAccess final : ConsumerContext::IUAccess {
   explicit CountedAccess(int& alive) : alive(alive) { ++alive; }
   ~CountedAccess() override { --alive; }
   int& alive;
};

TEST(ChainedIUAccessMapTest, NullChainFindsNothing) {
   IUs ius;
   EXPECT_EQ(ChainedIUAccessMap::lookup(nullptr, ius[0]), nullptr);
}

TEST(ChainedIUAccessMapTest, LookupClimbsTheChainAndTheNearestMapWins) {
   IUs ius;
   int alive = 0;
   CountedAccess inner(alive), outer(alive), grand(alive);
   ChainedIUAccessMap grandparent;
   ChainedIUAccessMap parent(&grandparent);
   ChainedIUAccessMap map;
   map.parent = &parent;
   grandparent.accesses[ius[0]] = &grand;
   grandparent.accesses[ius[1]] = &grand;
   parent.accesses[ius[1]] = &outer;
   map.accesses[ius[1]] = &inner;
   EXPECT_EQ(ChainedIUAccessMap::lookup(&map, ius[1]), &inner);
   EXPECT_EQ(ChainedIUAccessMap::lookup(&parent, ius[1]), &outer);
   EXPECT_EQ(ChainedIUAccessMap::lookup(&map, ius[0]), &grand);
   EXPECT_EQ(ChainedIUAccessMap::lookup(&map, ius[2]), nullptr);
   // Registering again replaces the access at that level.
   map.accesses[ius[1]] = &outer;
   EXPECT_EQ(ChainedIUAccessMap::lookup(&map, ius[1]), &outer);
}

TEST(ChainedIUAccessMapTest, DestroyingAMapLeavesItsParentAndAccessesIntact) {
   IUs ius;
   int alive = 0;
   CountedAccess access(alive), parentAccess(alive);
   ChainedIUAccessMap parent;
   parent.accesses[ius[0]] = &parentAccess;
   {
      ChainedIUAccessMap map(&parent);
      map.accesses[ius[0]] = &access;
      map.accesses[ius[1]] = &access;
   }
   EXPECT_EQ(alive, 2);
   EXPECT_EQ(ChainedIUAccessMap::lookup(&parent, ius[0]), &parentAccess);
   EXPECT_EQ(ChainedIUAccessMap::lookup(&parent, ius[1]), nullptr);
}

}
}
