// What the hash join does with one entry of its table, as callbacks of the hash table's loops: a probe's match, a
// comparison that is NULL for a three-valued mark, a left tuple reported once the probe has ended, and the payload
// of a stored left tuple. Each lives while the loop that calls it is generated.
#pragma once

#include "cts/codegen/operator/HashJoinTranslator.hpp"

namespace norda::codegen {

// The join kinds, as bit sets over their numbers: those that keep a marker per stored left tuple, those that keep one
// per probing right tuple, those that hand their output to "joined", and those that report left tuples without a
// partner once the probe has ended.
constexpr unsigned markerKinds = 0x55A;
constexpr unsigned rightMarkerKinds = 0xAAC;
constexpr unsigned outerKinds = 0xC0E;
constexpr unsigned leftPreservingKinds = 0x54A;

// Marker values: no partner yet, a partner, a comparison that was NULL (for a three-valued mark; a partner wins);
// and the first byte of a shadow entry of the NULL-keyed index, whose payload goes on with the address of the
// marker of the entry it stands for.
constexpr int8_t unmatchedMarker = 0, matchedMarker = 1, nullMarker = 2, shadowMarker = 3;

// One entry whose keys equal the right tuple's: the residuals that read both sides, the markers and the output.
class HashJoinTranslator::ProbeRight final : public HashTable::ProbeCallback {
   public:
   ProbeRight(HashJoinTranslator& translator, ConsumerContext& context, std::span<const SqlValue> keys, ir::IRValue rightMarker,
              ir::IRValue residualNull)
      : translator(translator), context(context), keys(keys), rightMarker(rightMarker), residualNull(residualNull) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) override;

   private:
   HashJoinTranslator& translator;
   ConsumerContext& context;
   std::span<const SqlValue> keys;
   ir::IRValue rightMarker;
   ir::IRValue residualNull;
};

// One entry whose keys equal the right tuple's in a join of a count chain: counted in the 64-bit counter when the
// residuals that read both sides hold.
class HashJoinTranslator::ProbeRightCount final : public HashTable::ProbeCallback {
   public:
   ProbeRightCount(HashJoinTranslator& translator, ConsumerContext& context, ir::IRValue counter)
      : translator(translator), context(context), counter(counter) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) override;

   private:
   HashJoinTranslator& translator;
   ConsumerContext& context;
   ir::IRValue counter;
};

// One stored left tuple against a right tuple whose comparison with it may be NULL: a NULL outcome marks the entry
// (left marks) or the right tuple (right marks) as NULL unless it has a partner already. A right key whose
// conversion failed (keyFailed, per key, may be empty) equals no stored value and is NULL against a NULL one.
class HashJoinTranslator::MarkNull final : public HashTable::EnumerateCallback {
   public:
   MarkNull(HashJoinTranslator& translator, ConsumerContext& context, std::span<const SqlValue> keys, ir::IRValue rightMarker,
            std::span<const ir::IRValue> keyFailed = {})
      : translator(translator), context(context), keys(keys), rightMarker(rightMarker), keyFailed(keyFailed) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) override;
   // Whether a shadow entry of the NULL-keyed index marks the entry it stands for (the right key "=" is NULL);
   // else it is passed over.
   bool followShadows = false;

   private:
   HashJoinTranslator& translator;
   ConsumerContext& context;
   std::span<const SqlValue> keys;
   ir::IRValue rightMarker;
   std::span<const ir::IRValue> keyFailed;
};

// The same for the entries of a lookup of the NULL-keyed index.
class HashJoinTranslator::MarkNullOfKeys final : public HashTable::ProbeCallback {
   public:
   MarkNullOfKeys(HashJoinTranslator& translator, ConsumerContext& context, std::span<const SqlValue> keys, ir::IRValue rightMarker,
                  bool followShadows)
      : mark(translator, context, keys, rightMarker) {
      mark.followShadows = followShadows;
   }
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) override;

   private:
   MarkNull mark;
};

// One stored left tuple once the probe has ended: reported when it found no partner, with its mark for a left mark join.
class HashJoinTranslator::PushUnmatched final : public HashTable::EnumerateCallback {
   public:
   PushUnmatched(HashJoinTranslator& translator, ConsumerContext& context) : translator(translator), context(context) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) override;

   private:
   HashJoinTranslator& translator;
   ConsumerContext& context;
};

// The payload of a stored left tuple: its marker, then the stored IUs that no key holds.
class HashJoinTranslator::InsertLeft final : public HashTable::InsertCallback {
   public:
   // values: the left tuple in the left storage's attribute order.
   InsertLeft(const HashJoinTranslator& translator, std::span<const SqlValue> values);
   values::RawValue payloadSize(CodeGen& codegen) const override;
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override;
   // The payload of the entry stored last (its marker), once it is stored.
   ir::IRValue storedAt() const { return stored; }

   private:
   const HashJoinTranslator& translator;
   std::vector<SqlValue> values;
   mutable ir::IRValue stored = ir::IRValue::None;
};

// The payload of a shadow entry: the shadow marker and the address of the marker it stands for.
class HashJoinTranslator::InsertShadow final : public HashTable::InsertCallback {
   public:
   explicit InsertShadow(ir::IRValue marker) : marker(marker) {}
   values::RawValue payloadSize(CodeGen& codegen) const override;
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override;

   private:
   ir::IRValue marker;
};

}
