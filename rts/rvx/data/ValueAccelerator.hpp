// Accelerators that tell which heap id holds a value and follow the heap as values are appended: one
// by hash in a cuckoo table, one by binary search over a heap kept in ascending order.
#pragma once

#include "rts/rvx/data/CuckooHash.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <memory>
#include <vector>

namespace norda::rvx {

class usraccel {
   public:
   static constexpr uint64_t noId = ~0ull;

   virtual ~usraccel();
   virtual bool flag_1() const = 0;
   virtual bool flag_2() const = 0;
   virtual bool flag_3() const = 0;
   virtual uint64_t last_id() const = 0;
   virtual const typed_value& last_value() const = 0;
   virtual uint64_t value_count() const = 0;
   // Indexes the heap's current entries, once.
   virtual void build() = 0;
   // ids[r] = lookup of values' element r for every processed row.
   virtual void lookup_column(uint32_t count, output_column ids, input_column values, const uint32_t* selection);
   // The id holding value, or noId; nulls have none.
   virtual uint64_t lookup(const typed_value& value) = 0;
   // The id already holding a value equal to value, else id, which the caller appends it at.
   virtual uint64_t insert(const typed_value& value, uint64_t id) = 0;
};

class hashaccel final : public usraccel {
   public:
   hashaccel(const usrtype* type, std::shared_ptr<DataStream> stream);

   bool flag_1() const override { return flags[0]; }
   bool flag_2() const override { return flags[1]; }
   bool flag_3() const override { return flags[2]; }
   uint64_t last_id() const override { return lastId; }
   const typed_value& last_value() const override { return lastValue; }
   uint64_t value_count() const override { return count; }
   void build() override;
   uint64_t lookup(const typed_value& value) override;
   uint64_t insert(const typed_value& value, uint64_t id) override;

   private:
   // Values whose type hash is exact (fixed width of at most 4 bytes, a bijection) keep it; others
   // are hashed with a seed of this accelerator, so values from a file cannot be chosen to collide.
   uint32_t keyOf(const typed_value& value) const;
   bool exact() const;
   uint64_t find(const typed_value& value, uint32_t key);

   const usrtype* type;
   std::unique_ptr<cuckoo_hash> table;
   std::unique_ptr<ValueHeap> heap;
   bool flags[3] = {false, false, false};
   uint64_t lastId = noId;
   typed_value lastValue;
   uint64_t count = 0;
   uint32_t seed;
   std::vector<uint64_t> candidates;
   typed_value scratch;
};

class compaccel final : public usraccel {
   public:
   // flag tells whether the column is also distinct.
   compaccel(const usrtype* type, std::shared_ptr<DataStream> stream, bool flag);

   bool flag_1() const override { return flags[0]; }
   bool flag_2() const override { return flags[1]; }
   bool flag_3() const override { return flags[2]; }
   uint64_t last_id() const override { return lastId; }
   const typed_value& last_value() const override { return lastValue; }
   uint64_t value_count() const override { return count; }
   void build() override;
   uint64_t lookup(const typed_value& value) override;
   uint64_t insert(const typed_value& value, uint64_t id) override;

   private:
   uint64_t find(const typed_value& value);
   uint64_t positionAt(uint64_t index) const;

   const usrtype* type;
   std::unique_ptr<ValueHeap> heap;
   typed_value scratch;
   // The entry positions of a variable-width heap, 8 bytes each.
   std::shared_ptr<DataStream> positions;
   bool flags[3];
   uint64_t lastId = noId;
   typed_value lastValue;
   uint64_t count = 0;
   typed_value maxValue;
};

}
