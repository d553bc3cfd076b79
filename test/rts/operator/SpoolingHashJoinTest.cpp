// Tests of the spooling hash join against a nested-loop join of the same tuples: every kind in memory, spilled to
// grace partitions, with one hash for all tuples or a few hashes each larger than the budget (partitions joined in
// many passes), with hashes that span fewer than 16 values, with NULL keys, with empty sides and with extra-list
// tuples; the bucket counts; the segment and the query memory are given back, also when a pass fails.
#include "rts/operator/SpoolingHashJoin.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using Kind = SpoolingHashJoin::Kind;

// The payload both sides store, 16 bytes. The join gets it as raw bytes plus a separate hash, so
// whether two tuples are equal is decided in the callbacks of Output.
struct Tuple {
   int64_t key;
   int64_t id;
};

// Copies the bytes out instead of casting the pointer, so a tuple may lie at an address that is
// not aligned for int64_t.
Tuple readTuple(const void* at) {
   Tuple tuple;
   std::memcpy(&tuple, at, sizeof(tuple));
   return tuple;
}

// How far hashOf spreads the keys, which decides how well partitioning can split a build side that
// is over its budget.
enum class HashMode { Mixed, Constant, Narrow, Few };

// A NULL key: it hashes like any key but is never equal to one, as SQL's NULL.
constexpr int64_t nullKey = std::numeric_limits<int64_t>::min();
// NULL keys share this one hash in each mode, so many of them pile up in one place although no two
// of them match.
constexpr uint64_t nullHash = 0x6A09E667F3BCC908ull;

// The NULL test comes before the mode, so even Constant yields two hashes once NULL keys occur: 42
// and nullHash. Equal keys get equal hashes in each mode, which the join needs to bring partners
// together; the reverse does not hold, so the callback still has to compare keys. In Few, keys 0,
// 1 and 2 give hashes whose top two bits are 1, 2 and 3.
uint64_t hashOf(HashMode mode, int64_t key) {
   if (key == nullKey) return nullHash;
   switch (mode) {
      // Multiplying by an odd number modulo 2^64 maps distinct keys to distinct hashes. Key 0
      // hashes to 0, so the skewed tuples share that hash.
      case HashMode::Mixed: return static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
      case HashMode::Constant: return 42;
      // Gives 1000 to 1011: keys 1, 13 and 25 all hash to 1001.
      case HashMode::Narrow: return 1000 + static_cast<uint64_t>(key) % 12;
      // Three hashes in different first-level partitions.
      case HashMode::Few: return (static_cast<uint64_t>(key) % 3 + 1) * 0x4000000000000001ull;
   }
   // None of the four modes gets here; the line gives the function a value on the path after the
   // switch.
   return 0;
}

// The pairs the callbacks saw: left and right ids, -1 for a missing side; for consumers the id and the mark.
struct Output {
   // Filled in the order the join produces, which depends on buckets and partitions; normalize
   // sorts both vectors before they are compared.
   std::vector<std::pair<int64_t, int64_t>> pairs;
   std::vector<std::pair<int64_t, int64_t>> consumed;
   // Adds a condition beyond key equality to matches, so that tuples with equal keys and hashes
   // can still fail to join.
   bool residual = true;
   // The call of join that raises division by zero, as a failing residual would, or with cancelling set cancels the
   // query; 0 for none.
   uint64_t failAt = 0;
   // Counts the calls of join, including those with a missing side. A complete run leaves the
   // total from which the failing run derives its failAt.
   uint64_t calls = 0;
   QueryResources* cancelling = nullptr;
   // Points at the fixture's join pointer rather than at the join, because failAt is set up before
   // run creates the operator; the pointer is followed at the moment of failure.
   SpoolingHashJoin* const* failing = nullptr;
   // Starts as InMemory, so a run that does not reach failAt cannot be taken for one that failed
   // in GraceMultiPass.
   SpoolingHashJoin::SpoolState stateAtFailure = SpoolingHashJoin::InMemory;

   // Testing the left key for NULL is enough: if the right key is NULL and the left is not, the
   // keys differ. With the residual, ids 3 and 1000002 add up to 1000005, a multiple of 5, and are
   // rejected, while 3 and 1000003 pass. The nested-loop join calls this too, so both sides of a
   // comparison use the same predicate.
   bool matches(const Tuple& left, const Tuple& right) const {
      return left.key != nullKey && left.key == right.key && (!residual || (left.id + right.id) % 5 != 0);
   }

   // Both the residual test and the producer of pairs. The result tells the join whether the two
   // tuples are partners, from which it derives matches, marks and the error for a second partner.
   // A null side means a tuple without a partner is being produced, and there is nothing to test.
   static bool join(void* state, void*, const void* left, const void* right, const LambdaHolder*) {
      Output& output = *static_cast<Output*>(state);
      // The counter is raised before the comparison, so failAt 1 means the first call, and 0
      // matches no call.
      if (++output.calls == output.failAt) {
         output.stateAtFailure = (*output.failing)->getSpoolState();
         if (!output.cancelling) RuntimeException::throwDiv0();
         // Cancelling throws nothing here: the callback goes on and answers as usual, and the join
         // itself has to notice the cancel.
         output.cancelling->cancel();
      }
      // Must come before matches, which reads both tuples.
      if (!left || !right) {
         // Ids start at 0 or above, so -1 cannot be mistaken for one.
         output.pairs.emplace_back(left ? readTuple(left).id : -1, right ? readTuple(right).id : -1);
         return true;
      }
      if (!output.matches(readTuple(left), readTuple(right))) return false;
      output.pairs.emplace_back(readTuple(left).id, readTuple(right).id);
      return true;
   }
   // Anti kinds have no mark; the 0 fills the second place, as it does in expected.
   static void anti(void* state, void*, const void* tuple, const LambdaHolder*) {
      static_cast<Output*>(state)->consumed.emplace_back(readTuple(tuple).id, 0);
   }
   static void marked(void* state, void*, const void* tuple, bool joined, const LambdaHolder*) {
      static_cast<Output*>(state)->consumed.emplace_back(readTuple(tuple).id, joined ? 1 : 0);
   }
};

// One configuration of the comparison test. The fields with defaults come last, so that a row
// names them only when it departs from the plain case.
struct Case {
   const char* name;
   uint32_t leftCount;
   uint32_t rightCount;
   // Keys are drawn from 0 to keyRange - 1; it must be above 0, as makeTuples divides by it.
   int64_t keyRange;
   HashMode hash;
   // Memory budget of the join in bytes. A build side takes at least 16 bytes a tuple, so 3000
   // tuples are 48000 bytes and cannot stay within 8192.
   uint64_t budget;
   // Every this many left tuples one goes to extra list 1 (outer kinds); 0 for none.
   uint32_t extraEvery = 0;
   // Whether the build side should have gone to grace partitions by the time finishWorkLeft
   // returns.
   bool expectSpill = false;
   // A third of the keys fall on 0.
   bool skewed = true;
   // Every this many tuples of either side has a NULL key; 0 for none.
   uint32_t nullEvery = 0;
};

// The fixed seed makes the tuples the same on each run, so a failure can be repeated. Ids count up
// from firstId; the callers choose it so that ids of the two sides do not overlap, which shows at
// once when sides are swapped.
std::vector<Tuple> makeTuples(uint32_t count, int64_t keyRange, uint32_t seed, int64_t firstId, bool skewed = true, uint32_t nullEvery = 0) {
   std::mt19937_64 random(seed);
   std::vector<Tuple> tuples;
   for (uint32_t i = 0; i < count; ++i) {
      // A skewed tuple takes one random number when it lands on 0 and two otherwise. Without skew
      // the first draw is skipped, so the same seed gives another key sequence.
      int64_t key = skewed && random() % 3 == 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(keyRange));
      // The key is replaced after it was drawn, so NULL keys leave the other tuples' keys as they
      // were. Index 0 is included: with nullEvery 2, 1600 tuples hold 800 NULL keys.
      if (nullEvery && i % nullEvery == 0) key = nullKey;
      tuples.push_back({key, firstId + i});
   }
   return tuples;
}

// The test for 0 guards the division. With extraEvery 7 and 2000 tuples, the indexes 0, 7, up to
// 1995 qualify, 286 in all.
bool isExtra(const Case& c, uint32_t i) { return c.extraEvery && i % c.extraEvery == 0; }

// The two kinds whose initialize takes the number of extra lists. For the other kinds run and
// expected treat the same tuples as ordinary ones, so one case serves all kinds.
bool takesExtraSlots(Kind kind) { return kind == Kind::LeftOuterKind || kind == Kind::FullOuterKind; }

// What a nested-loop join of the tuples produces; nullopt when the kind raises 21000.
std::optional<Output> expected(Kind kind, const Case& c, const std::vector<Tuple>& left, const std::vector<Tuple>& right) {
   Output out;
   // Matches counted per tuple on both sides. The inner loops fill them once, and the kinds below
   // differ just in how they read the counts.
   std::vector<uint32_t> leftMatches(left.size()), rightMatches(right.size());
   std::vector<bool> extra(left.size());
   // A tuple of an extra list takes no part in matching. Its count stays 0, so the outer kinds
   // produce it with -1 even when its key has partners on the right.
   for (uint32_t l = 0; l < left.size(); ++l) extra[l] = takesExtraSlots(kind) && isExtra(c, l);
   for (uint32_t l = 0; l < left.size(); ++l)
      for (uint32_t r = 0; r < right.size(); ++r)
         if (!extra[l] && out.matches(left[l], right[r])) {
            ++leftMatches[l];
            ++rightMatches[r];
            // These kinds produce one pair per match. Semi, anti and mark kinds need no more than
            // the counts.
            if (kind == Kind::InnerKind || kind == Kind::LeftOuterKind || kind == Kind::RightOuterKind || kind == Kind::FullOuterKind ||
                kind == Kind::LeftSingleKind || kind == Kind::RightSingleKind)
               out.pairs.emplace_back(left[l].id, right[r].id);
         }
   for (uint32_t l = 0; l < left.size(); ++l) {
      switch (kind) {
         case Kind::LeftOuterKind:
         case Kind::FullOuterKind:
         case Kind::LeftSingleKind:
            if (!leftMatches[l]) out.pairs.emplace_back(left[l].id, -1);
            // More than one partner is an error for a single kind. What was gathered so far is
            // dropped, since a run that fails has no result to compare.
            if (kind == Kind::LeftSingleKind && leftMatches[l] > 1) return std::nullopt;
            break;
         case Kind::LeftSemiKind:
            // Any of the partners may be the one the join shows for a semi match, so the other id
            // is set to 0 here and in normalize.
            if (leftMatches[l]) out.pairs.emplace_back(left[l].id, 0);
            break;
         case Kind::LeftAntiKind:
            if (!leftMatches[l]) out.consumed.emplace_back(left[l].id, 0);
            break;
         // A mark kind keeps each tuple of its side and tells by 1 or 0 whether it had a partner.
         case Kind::LeftMarkKind: out.consumed.emplace_back(left[l].id, leftMatches[l] ? 1 : 0); break;
         default: break;
      }
   }
   // The mirror image for the right side. FullOuterKind appears in both loops, as it keeps the
   // unmatched tuples of both sides.
   for (uint32_t r = 0; r < right.size(); ++r) {
      switch (kind) {
         case Kind::RightOuterKind:
         case Kind::FullOuterKind:
         case Kind::RightSingleKind:
            if (!rightMatches[r]) out.pairs.emplace_back(-1, right[r].id);
            if (kind == Kind::RightSingleKind && rightMatches[r] > 1) return std::nullopt;
            break;
         case Kind::RightSemiKind:
            if (rightMatches[r]) out.pairs.emplace_back(0, right[r].id);
            break;
         case Kind::RightAntiKind:
            if (!rightMatches[r]) out.consumed.emplace_back(right[r].id, 0);
            break;
         case Kind::RightMarkKind: out.consumed.emplace_back(right[r].id, rightMatches[r] ? 1 : 0); break;
         default: break;
      }
   }
   return out;
}

// Semi kinds produce through the join callback: only the produced side's ids count.
void normalize(Kind kind, Output& out) {
   // Anti and mark kinds produce through their consumer alone; their join callback only tests.
   if (kind == Kind::LeftAntiKind || kind == Kind::RightAntiKind || kind == Kind::LeftMarkKind || kind == Kind::RightMarkKind) out.pairs.clear();
   // Zeroing the partner does not remove duplicates: a semi join that produced a tuple twice still
   // shows two entries and fails the comparison.
   for (auto& pair : out.pairs) {
      if (kind == Kind::LeftSemiKind) pair.second = 0;
      if (kind == Kind::RightSemiKind) pair.first = 0;
   }
   // Sorting without removing equal entries compares the results as multisets, so a lost or
   // doubled tuple is found whatever the order.
   std::sort(out.pairs.begin(), out.pairs.end());
   std::sort(out.consumed.begin(), out.consumed.end());
}

class SpoolingHashJoinTest : public testing::Test {
   protected:
   // Sets the entry points of the callbacks. Output travels as the state argument passed to
   // initialize, so the holders need no context.
   SpoolingHashJoinTest() {
      joinHolder.entry = reinterpret_cast<const void*>(&Output::join);
      antiHolder.entry = reinterpret_cast<const void*>(&Output::anti);
      markHolder.entry = reinterpret_cast<const void*>(&Output::marked);
   }
   // The join lives in a plain buffer, so its destructor has to be called by hand. This body runs
   // before the members are destroyed, while the query and its resources still exist. A test that
   // destroys the join itself sets the pointer to null to prevent a second call.
   ~SpoolingHashJoinTest() override {
      if (join) join->~SpoolingHashJoin();
   }

   // Builds the operator of the given kind in storage. The buffer is reused, so an earlier join
   // must have been destroyed before. Resources, callbacks and output are members of the fixture
   // and stay in place while the join works with them.
   SpoolingHashJoin& create(Kind kind, uint64_t budget, uint8_t extraSlots) {
      QueryResources& resources = query->resources;
      TypedLambda<bool(void*, void*, const void*, const void*)> function{Lambda(&joinHolder)};
      TypedLambda<void(void*, void*, const void*)> anti{Lambda(&antiHolder)};
      TypedLambda<void(void*, void*, const void*, bool)> marked{Lambda(&markHolder)};
      void* state = &output;
      void* at = storage;
      const unsigned size = sizeof(Tuple);
      auto slots = SpoolingHashJoin::ExtraSlot{extraSlots};
      using J = SpoolingHashJoin;
      // The kinds differ in their arguments. RightOuter, FullOuter, RightAnti, RightMark and
      // RightSingle get no leftEmpty flag, because they produce right tuples even if the build
      // side is empty. Anti and mark kinds get a second callback that consumes their tuples.
      switch (kind) {
         case Kind::InnerKind: J::Inner::initialize(*static_cast<J::Inner*>(at), resources, leftEmpty, function, state, size, budget); break;
         case Kind::LeftOuterKind:
            J::LeftOuter::initialize(*static_cast<J::LeftOuter*>(at), resources, leftEmpty, function, state, size, budget, slots);
            break;
         case Kind::RightOuterKind: J::RightOuter::initialize(*static_cast<J::RightOuter*>(at), resources, function, state, size, budget); break;
         case Kind::FullOuterKind:
            J::FullOuter::initialize(*static_cast<J::FullOuter*>(at), resources, function, state, size, budget, slots);
            break;
         case Kind::LeftSemiKind: J::LeftSemi::initialize(*static_cast<J::LeftSemi*>(at), resources, leftEmpty, function, state, size, budget); break;
         case Kind::RightSemiKind:
            J::RightSemi::initialize(*static_cast<J::RightSemi*>(at), resources, leftEmpty, function, state, size, budget);
            break;
         case Kind::LeftAntiKind:
            J::LeftAnti::initialize(*static_cast<J::LeftAnti*>(at), resources, leftEmpty, function, anti, state, size, budget);
            break;
         case Kind::RightAntiKind: J::RightAnti::initialize(*static_cast<J::RightAnti*>(at), resources, function, anti, state, size, budget); break;
         case Kind::LeftMarkKind:
            J::LeftMark::initialize(*static_cast<J::LeftMark*>(at), resources, leftEmpty, function, marked, state, size, budget);
            break;
         case Kind::RightMarkKind:
            J::RightMark::initialize(*static_cast<J::RightMark*>(at), resources, function, marked, state, size, budget);
            break;
         case Kind::LeftSingleKind:
            J::LeftSingle::initialize(*static_cast<J::LeftSingle*>(at), resources, leftEmpty, function, state, size, budget);
            break;
         case Kind::RightSingleKind: J::RightSingle::initialize(*static_cast<J::RightSingle*>(at), resources, function, state, size, budget); break;
      }
      // Set after initialize has returned: if that throws, the pointer does not lead the
      // destructor to a half-built object.
      join = static_cast<SpoolingHashJoin*>(at);
      return *join;
   }

   // Drives the join as generated code does; the probe side is skipped once the flag is set.
   void run(Kind kind, const Case& c, const std::vector<Tuple>& left, const std::vector<Tuple>& right) {
      SpoolingHashJoin& j = create(kind, c.budget, takesExtraSlots(kind) && c.extraEvery ? 1 : 0);
      j.initMem();
      j.beginWorkLeft();
      for (uint32_t i = 0; i < left.size(); ++i) {
         // A tuple for the extra list is stored without a hash, since it is not looked up by key;
         // the others are stored with theirs.
         void* place = takesExtraSlots(kind) && isExtra(c, i) ? j.storeLeftInputTupleExtra(sizeof(Tuple), SpoolingHashJoin::ExtraSlot{1})
                                                                : j.storeLeftInputTuple(sizeof(Tuple), hashOf(c.hash, left[i].key));
         std::memcpy(place, &left[i], sizeof(Tuple));
      }
      j.finishWorkLeft();
      // Read before the probe side starts, so it tells what the build side alone caused.
      spilled = j.isGraceSpoolingHashJoin();
      // For the kinds that were given the flag, an empty build side means an empty result, and
      // both the probe and finishPipelineWork are left out.
      if (!leftEmpty) {
         j.beginWorkRight();
         for (const Tuple& tuple : right) {
            // Three steps per probe tuple: get room, fill it, then hand over the hash. The bytes
            // must be in place before the last step, which may call the join callback on them.
            void* place = storeRight(kind, sizeof(Tuple));
            std::memcpy(place, &tuple, sizeof(Tuple));
            storeRightDone(kind, hashOf(c.hash, tuple.key));
         }
         // Partitions that were spilled still have to be joined after the last probe tuple, so
         // results can arrive as late as this call.
         finish(kind);
      }
      // Not reached when a callback or the join throws; then the memory is left to the destructor.
      j.releaseMem();
   }

   // Calls f with the join cast to its concrete type, on which the probe functions are called. The
   // casts are unchecked, so kind must be the one create was given. The return type is deduced, so
   // f has to return the same type for all kinds.
   template <class F>
   auto byKind(Kind kind, F&& f) {
      using J = SpoolingHashJoin;
      switch (kind) {
         case Kind::InnerKind: return f(static_cast<J::Inner*>(join));
         case Kind::LeftOuterKind: return f(static_cast<J::LeftOuter*>(join));
         case Kind::RightOuterKind: return f(static_cast<J::RightOuter*>(join));
         case Kind::FullOuterKind: return f(static_cast<J::FullOuter*>(join));
         case Kind::LeftSemiKind: return f(static_cast<J::LeftSemi*>(join));
         case Kind::RightSemiKind: return f(static_cast<J::RightSemi*>(join));
         case Kind::LeftAntiKind: return f(static_cast<J::LeftAnti*>(join));
         case Kind::RightAntiKind: return f(static_cast<J::RightAnti*>(join));
         case Kind::LeftMarkKind: return f(static_cast<J::LeftMark*>(join));
         case Kind::RightMarkKind: return f(static_cast<J::RightMark*>(join));
         case Kind::LeftSingleKind: return f(static_cast<J::LeftSingle*>(join));
         case Kind::RightSingleKind: return f(static_cast<J::RightSingle*>(join));
      }
      // Follows a switch that handles all the kinds in use; it keeps a return on the remaining
      // path.
      return f(static_cast<J::Inner*>(join));
   }
   void* storeRight(Kind kind, unsigned size) {
      return byKind(kind, [&](auto* j) { return j->storeRightInputTuple(size); });
   }
   void storeRightDone(Kind kind, uint64_t hash) {
      byKind(kind, [&](auto* j) { j->storeRightInputTupleDone(&threadState, hash); });
   }
   void finish(Kind kind) {
      byKind(kind, [&](auto* j) { j->finishPipelineWork(&threadState); });
   }
   // Temporary segments the query's spooling partition holds now. 0 after the join is destroyed
   // means nothing was left behind.
   int64_t segmentCount() { return query->resources.getSpoolingPartition().getSegmentCount(); }

   // Held by pointer so that a test can replace the query, as a cancelled one stays cancelled.
   std::unique_ptr<test::SpoolingQuery> query = std::make_unique<test::SpoolingQuery>(91);
   // Room for whichever kind create builds, measured by LeftMark plus 64 bytes. A kind that
   // outgrew this would write over the members that follow.
   alignas(SpoolingHashJoin::LeftMark) unsigned char storage[sizeof(SpoolingHashJoin::LeftMark) + 64];
   // Null while storage holds no live join.
   SpoolingHashJoin* join = nullptr;
   LambdaHolder joinHolder, antiHolder, markHolder;
   // The join keeps working on this address as its state, so tests reset the contents by
   // assignment and do not replace the object.
   Output output;
   // Set by the join when the build side was empty. Nothing in run clears it, so a test that runs
   // several kinds has to.
   bool leftEmpty = false;
   bool spilled = false;
   int threadState = 0;
};

const std::vector<Kind> allKinds{Kind::InnerKind,     Kind::LeftOuterKind, Kind::RightOuterKind, Kind::FullOuterKind,
                                 Kind::LeftSemiKind,  Kind::RightSemiKind, Kind::LeftAntiKind,   Kind::RightAntiKind,
                                 Kind::LeftMarkKind,  Kind::RightMarkKind, Kind::LeftSingleKind, Kind::RightSingleKind};

TEST_F(SpoolingHashJoinTest, EveryKindMatchesANestedLoopJoin) {
   // The budgets decide the path. 300 tuples of 16 bytes are 4800 bytes and fit in 1 MiB; the 500
   // tuples of the empty right side case are 8000 bytes and exceed 4096, so that build side spills
   // although nothing will probe it.
   const Case cases[] = {
      {"in memory", 300, 400, 50, HashMode::Mixed, 1 << 20},
      {"grace partitions", 3000, 2500, 400, HashMode::Mixed, 8192, 0, true},
      {"one hash, many passes", 600, 500, 40, HashMode::Constant, 4096, 0, true},
      {"hashes within 16 values", 1500, 900, 60, HashMode::Narrow, 4096, 0, true},
      {"extra lists spilled", 2000, 1500, 300, HashMode::Mixed, 4096, 7, true},
      {"extra lists in memory", 200, 150, 30, HashMode::Mixed, 1 << 20, 5},
      {"empty right side", 500, 0, 30, HashMode::Mixed, 4096, 0, true},
      {"skewed keys spilled", 1200, 1200, 1 << 30, HashMode::Mixed, 4096, 0, true},
      {"unique keys spilled", 1200, 1200, 1ll << 40, HashMode::Mixed, 4096, 0, true, false},
      {"a few hashes, each over the budget", 2400, 900, 30, HashMode::Few, 4096, 0, true},
      {"one hash over a budget of two pages", 8000, 1500, 60, HashMode::Constant, 32768, 0, true},
      {"one hash with extra lists", 1200, 600, 40, HashMode::Constant, 4096, 9, true},
      // The NULL keys of the build side make one partition of one hash, joined in passes, that nothing matches.
      {"NULL keys over the budget", 1600, 800, 40, HashMode::Mixed, 4096, 0, true, true, 2},
      {"NULL keys of one hash with the others", 900, 700, 30, HashMode::Constant, 4096, 0, true, true, 3},
      {"NULL keys in memory", 200, 150, 20, HashMode::Mixed, 1 << 20, 0, false, true, 4},
   };
   for (const Case& c : cases) {
      // Different seeds give the sides different key sequences over the same range, and ids from
      // 1000000 keep the right side apart from the left.
      std::vector<Tuple> left = makeTuples(c.leftCount, c.keyRange, 7, 0, c.skewed, c.nullEvery);
      std::vector<Tuple> right = makeTuples(c.rightCount, c.keyRange, 11, 1000000, c.skewed, c.nullEvery);
      for (Kind kind : allKinds) {
         SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
         output = {};
         leftEmpty = false;
         std::optional<Output> want = expected(kind, c, left, right);
         // A single kind whose data holds a second partner must fail. The data of a case is shared
         // by all kinds, so this is decided by the nested-loop join and not by the table.
         if (!want) {
            try {
               run(kind, c, left, right);
               ADD_FAILURE() << "no error for a second partner";
            } catch (const RuntimeException& e) {
               EXPECT_EQ(e.state, makeSqlstate("21000"));
            }
         } else {
            run(kind, c, left, right);
            normalize(kind, output);
            normalize(kind, *want);
            EXPECT_EQ(output.pairs, want->pairs);
            EXPECT_EQ(output.consumed, want->consumed);
            // Checked just for runs that completed; an expected error may end a run before spilled
            // is set.
            EXPECT_EQ(spilled, c.expectSpill);
         }
         // Needed after an error as much as after a full run, since the next kind is built in the
         // same storage.
         join->~SpoolingHashJoin();
         join = nullptr;
         EXPECT_EQ(segmentCount(), 0);
      }
   }
}

TEST_F(SpoolingHashJoinTest, AnEmptyBuildSideSetsTheFlagOfTheKindsThatCanSkipTheProbe) {
   const Case c{"empty left", 0, 50, 10, HashMode::Mixed, 4096};
   std::vector<Tuple> right = makeTuples(50, 10, 3, 100);
   for (Kind kind : allKinds) {
      SCOPED_TRACE(kind);
      output = {};
      leftEmpty = false;
      run(kind, c, {}, right);
      // The five kinds excluded here have to produce or mark right tuples without a partner: with
      // no left tuples, RightOuterKind still yields all 50 as (-1, id). They must therefore read
      // the probe side, and the flag stays false.
      const bool skips = kind != Kind::RightOuterKind && kind != Kind::FullOuterKind && kind != Kind::RightAntiKind &&
                         kind != Kind::RightMarkKind && kind != Kind::RightSingleKind;
      EXPECT_EQ(leftEmpty, skips);
      // Dereferenced without a check, as no tuple can have two partners when the left side is
      // empty.
      Output want = *expected(kind, c, {}, right);
      normalize(kind, output);
      normalize(kind, want);
      EXPECT_EQ(output.pairs, want.pairs);
      EXPECT_EQ(output.consumed, want.consumed);
      join->~SpoolingHashJoin();
      join = nullptr;
   }
}

TEST_F(SpoolingHashJoinTest, ATupleLargerThanTheBudgetIsRefusedAfterTheSpill) {
   SpoolingHashJoin& j = create(Kind::InnerKind, 4096, 0);
   j.initMem();
   j.beginWorkLeft();
   // A first tuple of 100 bytes fits the budget, so there is something in memory to spill when the
   // next one arrives.
   std::memset(j.storeLeftInputTuple(100, 1), 0, 100);
   try {
      // Spilling frees memory but cannot make 8000 bytes fit into 4096, so the refusal comes after
      // the switch to grace partitions, as the checks below confirm.
      j.storeLeftInputTuple(8000, 2);
      FAIL() << "a tuple larger than the budget was stored";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("54S01"));
   }
   EXPECT_TRUE(j.isGraceSpoolingHashJoin());
   EXPECT_EQ(segmentCount(), 1);
   // The segment is given back by the destructor on the way out of a failed query.
   join->~SpoolingHashJoin();
   join = nullptr;
   EXPECT_EQ(segmentCount(), 0);
}

TEST_F(SpoolingHashJoinTest, ACancelledGraceJoinStopsAndGivesItsSegmentBack) {
   const Case c{"cancelled", 3000, 2000, 400, HashMode::Mixed, 4096};
   std::vector<Tuple> left = makeTuples(c.leftCount, c.keyRange, 5, 0);
   std::vector<Tuple> right = makeTuples(c.rightCount, c.keyRange, 6, 100000);
   // A right outer join gives at least one pair for each of the 2000 probe tuples, so a join that
   // ignored the cancel would show it in the number of pairs.
   SpoolingHashJoin& j = create(Kind::RightOuterKind, c.budget, 0);
   j.beginWorkLeft();
   for (const Tuple& tuple : left) std::memcpy(j.storeLeftInputTuple(sizeof(Tuple), hashOf(c.hash, tuple.key)), &tuple, sizeof(Tuple));
   j.finishWorkLeft();
   ASSERT_TRUE(j.isGraceSpoolingHashJoin());
   j.beginWorkRight();
   for (const Tuple& tuple : right) {
      std::memcpy(storeRight(Kind::RightOuterKind, sizeof(Tuple)), &tuple, sizeof(Tuple));
      storeRightDone(Kind::RightOuterKind, hashOf(c.hash, tuple.key));
   }
   // The cancel falls between the last probe tuple and the partition-wise joining, so finish has
   // to detect it.
   query->resources.cancel();
   EXPECT_THROW(finish(Kind::RightOuterKind), RuntimeException);
   // Nothing was produced past the first probe record of the grace loop.
   EXPECT_LE(output.pairs.size(), 1u);
   join->~SpoolingHashJoin();
   join = nullptr;
   EXPECT_EQ(segmentCount(), 0);
}

// An error raised in a late pass of a partition joined in passes, or a cancel there, leaves the segment and the
// query memory (the operator's block, its probe buffer, the record of unmatched probe tuples) to the destructor.
TEST_F(SpoolingHashJoinTest, AFailedPassGivesTheSegmentAndTheMemoryBack) {
   const Case c{"one hash", 1500, 400, 20, HashMode::Constant, 4096, 0, true};
   std::vector<Tuple> left = makeTuples(c.leftCount, c.keyRange, 5, 0);
   std::vector<Tuple> right = makeTuples(c.rightCount, c.keyRange, 6, 100000);
   const Kind kinds[] = {Kind::InnerKind, Kind::RightOuterKind, Kind::FullOuterKind, Kind::RightSemiKind, Kind::LeftAntiKind, Kind::RightMarkKind};
   // Both ways to fail are tried: an exception thrown inside the callback, and a cancel after
   // which the callback returns normally.
   for (bool cancel : {false, true}) {
      for (Kind kind : kinds) {
         SCOPED_TRACE(std::string(cancel ? "cancel" : "error") + ", kind " + std::to_string(kind));
         // A cancel stays with its query; one infrastructure exists at a time.
         query.reset();
         query = std::make_unique<test::SpoolingQuery>(92);
         // The bytes handed out: what the region holds less what it keeps free.
         auto handedOut = [&] { return query->resources.memory.currentUsage() - query->resources.memory.debugGetCurrentFreelistSize(); };
         // Taken before the join is created, so all it allocates counts against this value at the
         // end.
         const uint64_t baseline = handedOut();
         // A whole run counts the calls of join; the failing run stops three quarters of the way through them.
         output = {};
         run(kind, c, left, right);
         const uint64_t calls = output.calls;
         join->~SpoolingHashJoin();
         join = nullptr;
         output = {};
         // The tuples and the budget are those of the full run, so the same number of calls can be
         // expected. Three quarters of the way lies well past the first pass: of 1000 calls,
         // number 750 would fail.
         output.failAt = calls * 3 / 4;
         output.failing = &join;
         if (cancel) output.cancelling = &query->resources;
         try {
            run(kind, c, left, right);
            ADD_FAILURE() << "the join ended";
         } catch (const RuntimeException& e) {
            // 57014 is the SQLSTATE of a cancelled query, 22012 that of a division by zero.
            EXPECT_EQ(e.state, cancel ? makeSqlstate("57014") : makeSqlstate("22012"));
         }
         // Shows that the failure struck while a partition was being joined in passes; otherwise
         // the memory checks would cover another path.
         EXPECT_EQ(output.stateAtFailure, SpoolingHashJoin::GraceMultiPass);
         // The exception alone releases nothing: the segment is still there until the destructor
         // runs.
         EXPECT_EQ(segmentCount(), 1);
         join->~SpoolingHashJoin();
         join = nullptr;
         EXPECT_EQ(segmentCount(), 0);
         EXPECT_EQ(handedOut(), baseline);
      }
   }
}

TEST_F(SpoolingHashJoinTest, ProbeTuplesLargerThanTheBufferGetRoom) {
   SpoolingHashJoin& j = create(Kind::InnerKind, 1 << 20, 0);
   j.initMem();
   j.beginWorkLeft();
   j.finishWorkLeft();
   void* small = j.reserveProbeScratch(16);
   // 5000 bytes exceed what the first call asked for, so the buffer may have to grow. Writing the
   // full length checks that the room is really there.
   void* large = j.reserveProbeScratch(5000);
   std::memset(large, 1, 5000);
   // A smaller request after the growth gets the same buffer back; it does not shrink or move.
   EXPECT_EQ(j.reserveProbeScratch(100), large);
   EXPECT_NE(small, nullptr);
   j.releaseMem();
}

TEST_F(SpoolingHashJoinTest, BucketCountsFollowTheTable) {
   // The count is at most n, except that 0 gives 1: 4 gives 3, 6 gives 5 and 8 gives 7. For 2^40
   // it stops at 4268736713, which still fits in 32 bits.
   const std::pair<uint64_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 5}, {6, 5}, {7, 7}, {8, 7}, {1ull << 40, 4268736713u}};
   for (auto [n, count] : cases) EXPECT_EQ(SpoolingHashJoin::bucketCountFor(n), count) << n;
   // Counts never exceed their argument and grow with it.
   uint32_t previous = 1;
   // Steps of about one half more, 2, 4, 7, 11, 17 and so on, cover the range with few calls.
   // Starting at 2 leaves out 0, whose count of 1 is above its argument.
   for (uint64_t n = 2; n < 100000; n = n * 3 / 2 + 1) {
      uint32_t count = SpoolingHashJoin::bucketCountFor(n);
      EXPECT_LE(count, n);
      EXPECT_GE(count, previous);
      previous = count;
   }
}

}
}
