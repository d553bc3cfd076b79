// The twelve kinds of the spooling hash join: what a probe tuple does with its partners, what the end of the build
// side's tuples in memory produces, and how the right-preserving kinds decide about a probe tuple of a partition
// that is joined in several passes.
#include "rts/operator/SpoolingHashJoin.hpp"
#include "rts/operator/SpoolingHashJoinEntry.hpp"

#include "infra/util/RuntimeException.hpp"

#include <cstring>
#include <new>

namespace norda {

namespace {

using Join = SpoolingHashJoin;
using namespace spoolinghashjoin;

// Binds the query state to the function, so the calls below pass only the thread state, the build
// tuple and the probe tuple. A null in place of one of the two tuples asks for output with that
// side missing.
Join::JoinFunc joinOf(TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state) { return {function, state}; }

}

// Walks one bucket's chain, offers build tuples with the same hash to joinFunc and lets the kind
// decide what a match does: produce a pair, mark the build tuple or settle the probe tuple. The
// result tells whether a partner was found, except for Inner, which returns false even after
// matches. With multiPass set, output for a probe tuple without a partner is left to
// probeMultiPass, because one pass sees only part of the build side.
bool SpoolingHashJoin::probe(void* threadState, uint64_t hash, const uint8_t* tuple, bool multiPass) {
   const Kind code = kind();
   bool matched = false;
   // An empty directory would make the modulo divide by zero. With no entry the loop is skipped,
   // and the right-preserving kinds still produce their unmatched tuple below.
   Entry* entry = directorySize ? directory[hash % directorySize] : nullptr;
   for (; entry; entry = nextOf(entry)) {
      // Different hashes share a bucket: with a directory of 8, hashes 5 and 13 both land in
      // bucket 5. Among equal hashes joinFunc still decides, since an equal hash does not prove a
      // match.
      if (hashOf(entry) != hash) continue;
      switch (code) {
         // The result is dropped, as an inner join owes nothing to a tuple without a partner.
         case InnerKind: joinFunc(threadState, tupleOf(entry), tuple); break;
         case LeftOuterKind:
         case FullOuterKind:
         case LeftAntiKind:
         case LeftMarkKind:
            // The walk goes on after a match, since each partner needs its own mark; stopping
            // early would let finishBuildSide treat the later ones as unmatched.
            if (joinFunc(threadState, tupleOf(entry), tuple)) {
               mark(entry);
               matched = true;
            }
            break;
         case LeftSemiKind:
            // A build tuple is produced once: a matched one is not offered again.
            if (!isMarked(entry) && joinFunc(threadState, tupleOf(entry), tuple)) {
               // finishBuildSide skips this kind, so the mark only keeps later probe tuples from
               // producing the same build tuple again.
               mark(entry);
               matched = true;
            }
            break;
         // The compound assignment calls joinFunc for each partner; a short-circuiting or would
         // stop producing pairs after the first match.
         case RightOuterKind: matched |= joinFunc(threadState, tupleOf(entry), tuple); break;
         case RightSemiKind:
         case RightAntiKind:
         // Plain assignment is enough, because the loop ends at the first true result and no later
         // false can overwrite it.
         case RightMarkKind: matched = joinFunc(threadState, tupleOf(entry), tuple); break;
         case LeftSingleKind:
            if (joinFunc(threadState, tupleOf(entry), tuple)) {
               // A build tuple may have one partner at most. The mark outlasts the call, so it was
               // set by an earlier probe tuple.
               if (isMarked(entry)) RuntimeException::throwScalarSubqueryNonScalarException();
               mark(entry);
               matched = true;
            }
            break;
         case RightSingleKind:
            if (joinFunc(threadState, tupleOf(entry), tuple)) {
               // Here the limit applies to the probe tuple, so a local flag covers one chain.
               // Partners spread over several passes are caught in probeMultiPass.
               if (matched) RuntimeException::throwScalarSubqueryNonScalarException();
               matched = true;
            }
            break;
      }
      // These kinds stop at the first partner.
      if (matched && (code == RightSemiKind || code == RightAntiKind || code == RightMarkKind)) break;
   }
   // In a multi-pass partition the unmatched output waits for the last pass.
   if (multiPass) return matched;
   // From here on the probe tuple has met every candidate, so a missing partner is final.
   switch (code) {
      case RightOuterKind:
      case FullOuterKind:
      case RightSingleKind:
         if (!matched) joinFunc(threadState, nullptr, tuple);
         break;
      case RightAntiKind:
         if (!matched) consumeUnmatched(threadState, tuple);
         break;
      // The tuple is handed on once, matched or not, with the outcome as its mark.
      case RightMarkKind: consumeMarked(threadState, tuple, matched); break;
      // The left-preserving kinds settle their unmatched build tuples in finishBuildSide instead.
      default: break;
   }
   return matched;
}

// Visits the build tuples in memory and produces what the marks set by probe call for. It must run
// after the last probe against these tuples, since a partner found later would come too late for
// one already given out as unmatched, and before they leave memory, since the marks are kept with
// the entries.
void SpoolingHashJoin::finishBuildSide(void* threadState) {
   const Kind code = kind();
   // LeftSemi is not listed although it marks build tuples, because probe has already produced its
   // matches.
   if (code != LeftOuterKind && code != FullOuterKind && code != LeftAntiKind && code != LeftMarkKind && code != LeftSingleKind) return;
   for (uint64_t bucket = 0; bucket < directorySize; ++bucket) {
      for (Entry* entry = directory[bucket]; entry; entry = nextOf(entry)) {
         const bool marked = isMarked(entry);
         switch (code) {
            // Anti and mark joins give build tuples to their consumer, while the outer and single
            // joins below go through joinFunc with a null probe tuple.
            case LeftAntiKind:
               if (!marked) consumeUnmatched(threadState, tupleOf(entry));
               break;
            case LeftMarkKind: consumeMarked(threadState, tupleOf(entry), marked); break;
            default:
               // LeftOuter, FullOuter and LeftSingle arrive here. A marked tuple already went
               // through joinFunc with its partner, so only the unmarked ones are left.
               if (!marked) joinFunc(threadState, tupleOf(entry), nullptr);
               break;
         }
      }
   }
   // Tuples of the extra lists can never match.
   for (Entry* head : extraLists)
      for (Entry* entry = head; entry; entry = nextOf(entry)) joinFunc(threadState, tupleOf(entry), nullptr);
}

// Probes one pass and remembers what a single pass cannot know: whether the tuple had a partner
// elsewhere in the build side. In a right outer join over three passes, ordinal 7 that misses,
// matches and misses is inserted, erased and then not produced again; ordinal 8 that misses three
// times is produced with a null build tuple in the last pass. The ordinal must name the same tuple
// in each pass, and the first and last pass must differ, because the last one inserts nothing.
void SpoolingHashJoin::probeMultiPass(void* threadState, uint64_t hash, const uint8_t* tuple, uint64_t ordinal, Pass pass) {
   // Ordinals of the probe tuples that have found no partner so far. The set has to live from the
   // first pass to the last.
   MatchCollector& open = *unmatched;
   switch (kind()) {
      case RightOuterKind:
      case FullOuterKind:
      case RightAntiKind: {
         // Matching pairs still come out of probe itself; only output without a partner is held
         // back. A match in the first pass also gets here, so erase has to accept an ordinal that
         // was never inserted.
         if (probe(threadState, hash, tuple, true)) {
            open.erase(ordinal);
         } else if (!pass.last) {
            // Only the first pass inserts. In a middle pass a missing ordinal means an earlier
            // match, and adding it again would give the tuple out as unmatched at the end.
            if (pass.first) open.insert(ordinal);
         } else if (open.count(ordinal)) {
            // The anti join hands over the probe tuple alone, the outer kinds produce it with the
            // left side missing. Unmatched build tuples of FullOuter are left to finishBuildSide.
            if (kind() == RightAntiKind)
               consumeUnmatched(threadState, tuple);
            else
               joinFunc(threadState, nullptr, tuple);
         }
         return;
      }
      case RightSemiKind: {
         // A probe tuple that matched in an earlier pass has been produced already.
         if (!pass.first && !open.count(ordinal)) return;
         // For this kind the set lists the tuples still worth probing. A match has gone through
         // joinFunc once, and erasing the ordinal makes later passes return early. A tuple still
         // open after the last pass produces nothing.
         if (probe(threadState, hash, tuple, true))
            open.erase(ordinal);
         else if (!pass.last && pass.first)
            open.insert(ordinal);
         return;
      }
      case RightMarkKind: {
         // A tuple matched in an earlier pass is probed again. That cannot change its mark, since
         // its ordinal is not inserted a second time.
         const bool matched = probe(threadState, hash, tuple, true);
         if (!pass.last) {
            if (matched)
               open.erase(ordinal);
            else if (pass.first)
               open.insert(ordinal);
         } else {
            // A missing ordinal stands for an earlier match. Ordinal 4 that matched in the first
            // pass was never inserted and gets true even if this pass misses; ordinal 5 that
            // missed each time is still in the set and gets false.
            consumeMarked(threadState, tuple, matched || !open.count(ordinal));
         }
         return;
      }
      case RightSingleKind: {
         if (probe(threadState, hash, tuple, true)) {
            // Two partners in one pass already throw in probe; this catches one partner in each of
            // two passes. The first pass is exempt, because nothing has been inserted yet and a
            // missing ordinal says nothing.
            if (!pass.first && !open.count(ordinal)) RuntimeException::throwScalarSubqueryNonScalarException();
            // From now on the ordinal is missing, so a match in a later pass raises the error
            // above.
            open.erase(ordinal);
         } else if (!pass.last) {
            if (pass.first) open.insert(ordinal);
         } else if (open.count(ordinal)) {
            // No pass found a partner, so the tuple comes out once with the left side missing.
            joinFunc(threadState, nullptr, tuple);
         }
         return;
      }
      // Inner and the left kinds keep nothing about the probe tuple: pairs come out at once and
      // marks sit on the build tuples, so the passes do not depend on each other.
      default: probe(threadState, hash, tuple, true); return;
   }
}

// Of the two flags after the budget, the first is set for exactly the kinds whose build tuples
// finishBuildSide handles, the second for exactly those that give out probe tuples without a
// partner. Inner is neither. It passes leftEmpty on, as no left tuples means no output; kinds that
// must produce right tuples even then pass null.
SpoolingHashJoin::Inner::Inner(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, false, false, ExtraSlot{0}) {}

// Constructs the join in storage the caller provides, which must be large enough, suitably aligned
// and not hold a live join.
void SpoolingHashJoin::Inner::initialize(Inner& join, QueryResources& resources, bool& leftEmpty,
                                         TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                         unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) Inner(resources, leftEmpty, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

// Ends the object's life but leaves the storage to the caller, so it must run once per initialize.
void SpoolingHashJoin::Inner::destroy(Inner& join) { join.~Inner(); }

// Only this kind and FullOuter take extra slots from the caller; finishBuildSide produces the
// tuples of the extra lists with a null probe tuple.
SpoolingHashJoin::LeftOuter::LeftOuter(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize,
                                       size_t memoryBudget, ExtraSlot extraSlots)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, true, false, extraSlots) {}

void SpoolingHashJoin::LeftOuter::initialize(LeftOuter& join, QueryResources& resources, bool& leftEmpty,
                                             TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                             unsigned maxRightTupleSize, unsigned long long memoryBudget, ExtraSlot extraSlots) {
   new (&join) LeftOuter(resources, leftEmpty, joinOf(function, state), maxRightTupleSize, memoryBudget, extraSlots);
}

void SpoolingHashJoin::LeftOuter::destroy(LeftOuter& join) { join.~LeftOuter(); }

// Passes null for the flag of an empty left side, because each right tuple has to come out even
// then.
SpoolingHashJoin::RightOuter::RightOuter(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, nullptr, join, maxRightTupleSize, memoryBudget, false, true, ExtraSlot{0}) {}

void SpoolingHashJoin::RightOuter::initialize(RightOuter& join, QueryResources& resources,
                                              TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                              unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) RightOuter(resources, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::RightOuter::destroy(RightOuter& join) { join.~RightOuter(); }

// Sets both flags, as the two unmatched outputs are separate: probe tuples in probe or
// probeMultiPass, build tuples in finishBuildSide.
SpoolingHashJoin::FullOuter::FullOuter(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget,
                                       ExtraSlot extraSlots)
   : SpoolingHashJoin(resources, nullptr, join, maxRightTupleSize, memoryBudget, true, true, extraSlots) {}

void SpoolingHashJoin::FullOuter::initialize(FullOuter& join, QueryResources& resources,
                                             TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                             unsigned maxRightTupleSize, unsigned long long memoryBudget, ExtraSlot extraSlots) {
   new (&join) FullOuter(resources, joinOf(function, state), maxRightTupleSize, memoryBudget, extraSlots);
}

void SpoolingHashJoin::FullOuter::destroy(FullOuter& join) { join.~FullOuter(); }

// Needs neither flag although it marks build tuples, since it has no output for unmatched ones.
SpoolingHashJoin::LeftSemi::LeftSemi(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, false, false, ExtraSlot{0}) {}

void SpoolingHashJoin::LeftSemi::initialize(LeftSemi& join, QueryResources& resources, bool& leftEmpty,
                                            TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                            unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) LeftSemi(resources, leftEmpty, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::LeftSemi::destroy(LeftSemi& join) { join.~LeftSemi(); }

// Takes leftEmpty unlike the other kinds named for the right side: a right tuple needs a partner
// here, so an empty left side means an empty result.
SpoolingHashJoin::RightSemi::RightSemi(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, false, false, ExtraSlot{0}) {}

void SpoolingHashJoin::RightSemi::initialize(RightSemi& join, QueryResources& resources, bool& leftEmpty,
                                             TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                             unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) RightSemi(resources, leftEmpty, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::RightSemi::destroy(RightSemi& join) { join.~RightSemi(); }

// The base is constructed before consumer, so its constructor cannot produce tuples yet.
SpoolingHashJoin::LeftAnti::LeftAnti(QueryResources& resources, bool& leftEmpty, JoinFunc join, Operator::UnpackConsumer consumer,
                                     unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, true, false, ExtraSlot{0}), consumer(consumer) {}

void SpoolingHashJoin::LeftAnti::initialize(LeftAnti& join, QueryResources& resources, bool& leftEmpty,
                                            TypedLambda<bool(void*, void*, const void*, const void*)> function,
                                            TypedLambda<void(void*, void*, const void*)> consumer, void* state, unsigned maxRightTupleSize,
                                            unsigned long long memoryBudget) {
   // The join function and the consumer share one state pointer, which has to stay valid while the
   // join may call either.
   new (&join) LeftAnti(resources, leftEmpty, joinOf(function, state), {consumer, state}, maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::LeftAnti::destroy(LeftAnti& join) { join.~LeftAnti(); }

// With an empty left side the whole right input is the result, hence the null flag pointer.
SpoolingHashJoin::RightAnti::RightAnti(QueryResources& resources, JoinFunc join, Operator::UnpackConsumer consumer, unsigned maxRightTupleSize,
                                       size_t memoryBudget)
   : SpoolingHashJoin(resources, nullptr, join, maxRightTupleSize, memoryBudget, false, true, ExtraSlot{0}), consumer(consumer) {}

void SpoolingHashJoin::RightAnti::initialize(RightAnti& join, QueryResources& resources,
                                             TypedLambda<bool(void*, void*, const void*, const void*)> function,
                                             TypedLambda<void(void*, void*, const void*)> consumer, void* state, unsigned maxRightTupleSize,
                                             unsigned long long memoryBudget) {
   new (&join) RightAnti(resources, joinOf(function, state), {consumer, state}, maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::RightAnti::destroy(RightAnti& join) { join.~RightAnti(); }

// Unlike LeftAnti, the consumer also receives the matched build tuples, so it needs the mark as an
// extra argument.
SpoolingHashJoin::LeftMark::LeftMark(QueryResources& resources, bool& leftEmpty, JoinFunc join, Operator::UnpackMarkedTLConsumer consumer,
                                     unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, true, false, ExtraSlot{0}), consumer(consumer) {}

void SpoolingHashJoin::LeftMark::initialize(LeftMark& join, QueryResources& resources, bool& leftEmpty,
                                            TypedLambda<bool(void*, void*, const void*, const void*)> function,
                                            TypedLambda<void(void*, void*, const void*, bool)> consumer, void* state,
                                            unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) LeftMark(resources, leftEmpty, joinOf(function, state), {consumer, state}, maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::LeftMark::destroy(LeftMark& join) { join.~LeftMark(); }

// With an empty left side each right tuple still comes out, marked false.
SpoolingHashJoin::RightMark::RightMark(QueryResources& resources, JoinFunc join, Operator::UnpackMarkedTLConsumer consumer,
                                       unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, nullptr, join, maxRightTupleSize, memoryBudget, false, true, ExtraSlot{0}), consumer(consumer) {}

void SpoolingHashJoin::RightMark::initialize(RightMark& join, QueryResources& resources,
                                             TypedLambda<bool(void*, void*, const void*, const void*)> function,
                                             TypedLambda<void(void*, void*, const void*, bool)> consumer, void* state,
                                             unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) RightMark(resources, joinOf(function, state), {consumer, state}, maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::RightMark::destroy(RightMark& join) { join.~RightMark(); }

// Preserves build tuples as LeftOuter does, but a second partner is an error and there are no
// extra slots.
SpoolingHashJoin::LeftSingle::LeftSingle(QueryResources& resources, bool& leftEmpty, JoinFunc join, unsigned maxRightTupleSize,
                                         size_t memoryBudget)
   : SpoolingHashJoin(resources, &leftEmpty, join, maxRightTupleSize, memoryBudget, true, false, ExtraSlot{0}) {}

void SpoolingHashJoin::LeftSingle::initialize(LeftSingle& join, QueryResources& resources, bool& leftEmpty,
                                              TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                              unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) LeftSingle(resources, leftEmpty, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::LeftSingle::destroy(LeftSingle& join) { join.~LeftSingle(); }

// The counterpart for probe tuples: no partner gives a row with the left side missing, a second
// one raises the error.
SpoolingHashJoin::RightSingle::RightSingle(QueryResources& resources, JoinFunc join, unsigned maxRightTupleSize, size_t memoryBudget)
   : SpoolingHashJoin(resources, nullptr, join, maxRightTupleSize, memoryBudget, false, true, ExtraSlot{0}) {}

void SpoolingHashJoin::RightSingle::initialize(RightSingle& join, QueryResources& resources,
                                               TypedLambda<bool(void*, void*, const void*, const void*)> function, void* state,
                                               unsigned maxRightTupleSize, unsigned long long memoryBudget) {
   new (&join) RightSingle(resources, joinOf(function, state), maxRightTupleSize, memoryBudget);
}

void SpoolingHashJoin::RightSingle::destroy(RightSingle& join) { join.~RightSingle(); }

// The caller writes the tuple to the returned place before it calls storeRightInputTupleDone. The
// other kinds follow the same protocol.
void* SpoolingHashJoin::Inner::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
// Brings only the hash, not the tuple, so it must directly follow the store it completes.
void SpoolingHashJoin::Inner::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
// Belongs after the last right tuple, as it ends the probe side.
void SpoolingHashJoin::Inner::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::LeftOuter::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::LeftOuter::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::LeftOuter::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::RightOuter::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::RightOuter::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::RightOuter::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::FullOuter::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::FullOuter::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::FullOuter::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::LeftSemi::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::LeftSemi::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::LeftSemi::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::RightSemi::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::RightSemi::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::RightSemi::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::LeftAnti::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::LeftAnti::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::LeftAnti::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::RightAnti::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::RightAnti::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::RightAnti::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::LeftMark::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::LeftMark::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::LeftMark::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::RightMark::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::RightMark::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::RightMark::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::LeftSingle::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::LeftSingle::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::LeftSingle::finishPipelineWork(void* threadState) { finishProbe(threadState); }

void* SpoolingHashJoin::RightSingle::storeRightInputTuple(unsigned size) { return storeRightTuple(size); }
void SpoolingHashJoin::RightSingle::storeRightInputTupleDone(void* threadState, unsigned long long hash) { storeRightTupleDone(threadState, hash); }
void SpoolingHashJoin::RightSingle::finishPipelineWork(void* threadState) { finishProbe(threadState); }

}
