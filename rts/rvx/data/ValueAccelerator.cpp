/*
 * Finds the heap id that already holds a value, and records new values as their heap grows.
 * ValueHeap::GetToken offers insert the id that an appended entry would get, and appends only when
 * that same id comes back. The hash variant confirms a key match by comparing with the heap entry
 * unless the key is exact, while the ordered variant searches the heap by comparison. Both keep
 * the last inserted value with its id, and both lower flags when the arriving values break a
 * property.
 */
#include "rts/rvx/data/ValueAccelerator.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"

#include <cstring>
#include <random>

namespace norda::rvx {

namespace {

// One generator per thread needs no lock; the random device seeds it once in each thread.
uint32_t randomSeed() {
   static thread_local std::mt19937 generator{std::random_device{}()};
   return static_cast<uint32_t>(generator());
}

// Entry by entry: p and the next entry's p.
template <typename F>
void walkHeap(const ValueHeap& heap, typed_value& entry, F&& visit) {
   const usrtype* type = heap.GetType();
   uint64_t n = heap.GetCount();
   // For a fixed type p counts entries, otherwise it is a byte offset: with a 1-byte prefix and a
   // value of 5 bytes at 0, the next entry starts at 6.
   for (uint64_t p = 0; p < n;) {
      heap.ReadValue(p, entry);
      visit(p, entry);
      if (type->fixed) p += 1;
      else p += heap.GetPrefixWidth() + entry.length;
   }
}

}

usraccel::~usraccel() = default;

void usraccel::lookup_column(uint32_t rows, output_column ids, input_column values, const uint32_t* selection) {
   // The element type comes from the heap attached to the input column, so a column without one
   // breaks the contract.
   const usrtype* type = values.heap ? values.heap->GetType() : nullptr;
   if (!type) brokenContract("usraccel::lookup_column");
   typed_value value(type);
   forEachRow(rows, selection, [&](uint32_t r) {
      type->fetch(values, r, value);
      uint64_t id = lookup(value);
      // Ids are placed by row number, not packed: selected rows 2 and 5 write at bytes 16 and 40.
      std::memcpy(ids.data + uint64_t(r) * 8, &id, 8);
   });
}

hashaccel::hashaccel(const usrtype* type, std::shared_ptr<DataStream> stream)
   : type(type), heap(type->new_heap(std::move(stream))), seed(randomSeed()), scratch(type) {
   type->null_value(lastValue);
}

bool hashaccel::exact() const {
   // Only the numeric types hash their bits one to one; byte strings of 4 bytes do not.
   datatype_class kind = usrtype::classify_datatype(type->datatype);
   return type->fixed && type->size <= 4 && kind != datatype_class::other && kind != datatype_class::spatial;
}

uint32_t hashaccel::keyOf(const typed_value& value) const {
   if (exact()) return type->hash(value);
   return lookup2_hash(value.data, static_cast<uint32_t>(value.length), seed);
}

// The table must exist before the walk, because insert calls build whenever it is missing. The
// flags start as true, and replaying the entries through insert lowers them where the heap's
// content requires it.
void hashaccel::build() {
   if (table) return;
   table = std::make_unique<cuckoo_hash>(2);
   flags[0] = flags[1] = flags[2] = true;
   typed_value entry(type);
   walkHeap(*heap, entry, [&](uint64_t p, const typed_value& value) { insert(value, p); });
}

uint64_t hashaccel::find(const typed_value& value, uint32_t key) {
   if (!table) return noId;
   uint64_t id = table->find(key);
   if (id == noId) return noId;
   // An exact key identifies its value, so no heap read is needed. Any other key may be shared by
   // different values, so the entry is compared first and then the remaining candidates of that
   // key.
   if (exact()) return id;
   if (type->compare(value, heap->ReadValue(id, scratch)) == 0) return id;
   table->collisions_of(key, candidates);
   for (uint64_t candidate : candidates)
      if (type->compare(value, heap->ReadValue(candidate, scratch)) == 0) return candidate;
   return noId;
}

uint64_t hashaccel::lookup(const typed_value& value) {
   if (value.isNull()) return noId;
   return find(value, keyOf(value));
}

uint64_t hashaccel::insert(const typed_value& value, uint64_t id) {
   if (value.isNull()) return noId;
   if (!table) build();
   uint32_t key = keyOf(value);
   uint64_t present = find(value, key);
   if (present != noId) return present;
   // While values arrive in ascending order, equal ones are adjacent. Comparing with the last
   // value therefore finds a repeat even after the table has been cleared.
   if (flags[1]) {
      int32_t c = type->compare(lastValue, value);
      if (c == 0) return lastId;
      if (c > 0) flags[1] = false;
   }
   // Ids of a fixed type count entries, so the page limit is turned into entries: 65536 bytes of
   // 8-byte values make blocks of 8192 ids. Ids of other types are byte offsets and keep the limit
   // in bytes. The result is a divisor below, hence at least 1.
   uint64_t block = heap->GetStream() ? heap->GetStream()->GetPageLimit() : DataStream::defaultPageLimit;
   if (type->fixed && type->size) block /= type->size;
   if (!block) block = 1;
   uint64_t oldLast = lastId;
   lastValue.assign(type, value.data, value.length, false);
   ++count;
   lastId = id;
   // Crossing into another block forgets the earlier values; with blocks of 8192, id 8192
   // following 8191 does so. Once order is lost too, repeats of forgotten values can go unnoticed,
   // so flags[0] falls.
   if (oldLast / block != id / block) {
      if (!flags[1]) flags[0] = false;
      flags[2] = table->entries() == 0;
      table->clear();
   }
   try {
      table->insert(key, lastId);
   } catch (const std::exception&) {
      // A table that could not grow starts again; the last value is still found.
      table->clear();
   }
   return lastId;
}

compaccel::compaccel(const usrtype* type, std::shared_ptr<DataStream> stream, bool flag)
   : type(type), heap(type->new_heap(std::move(stream))), scratch(type), flags{flag, true, true} {
   type->null_value(lastValue);
   type->null_value(maxValue);
}

uint64_t compaccel::positionAt(uint64_t index) const {
   uint8_t bytes[8];
   positions->ReadAt(index * 8, 8, bytes);
   return loadLittleEndian(bytes, 8);
}

void compaccel::build() {
   if (count) return;
   // Fixed entries are addressed by index, so no positions are needed. The last entry serves as
   // the maximum because the heap is kept ascending.
   if (type->fixed) {
      uint64_t entries = heap->GetCount();
      count = entries;
      if (entries) heap->ReadValue(entries - 1, scratch), maxValue.assign(scratch.type, scratch.data, scratch.length, false);
      return;
   }
   positions = std::make_shared<MemoryDataStream>();
   std::vector<uint64_t> batch;
   batch.reserve(1024);
   typed_value entry(type);
   walkHeap(*heap, entry, [&](uint64_t p, const typed_value&) {
      if (batch.size() == 1024) {
         positions->Append(batch.data(), batch.size() * 8);
         batch.clear();
      }
      batch.push_back(p);
   });
   positions->Append(batch.data(), batch.size() * 8);
   count = positions->GetSize() / 8;
   // After the walk, entry still holds the last value read, which is the largest in an ascending
   // heap.
   if (count) maxValue.assign(entry.type, entry.data, entry.length, false);
}

uint64_t compaccel::find(const typed_value& value) {
   // A value that arrived out of order is not added to positions, so the last value is checked
   // before the search.
   if (lastId != noId && type->compare(lastValue, value) == 0) return lastId;
   uint64_t lo = 0, hi = count;
   while (lo < hi) {
      // With a count of 5 the first probe is index 2; a smaller value continues in 0 to 1, a
      // larger one in 3 to 4.
      uint64_t mid = lo + (hi - lo) / 2;
      uint64_t id = type->fixed ? mid : positionAt(mid);
      int32_t c = type->compare(value, heap->ReadValue(id, scratch));
      if (c == 0) return id;
      if (c < 0) hi = mid;
      else lo = mid + 1;
   }
   return noId;
}

uint64_t compaccel::lookup(const typed_value& value) {
   if (value.isNull()) return noId;
   return find(value);
}

uint64_t compaccel::insert(const typed_value& value, uint64_t id) {
   if (value.isNull()) return noId;
   uint64_t present = find(value);
   if (present != noId) return present;
   lastValue.assign(type, value.data, value.length, false);
   lastId = id;
   // A value below the maximum ends the ascending order. It lowers all three flags and leaves
   // positions and maxValue alone, so the recorded positions still lead to ascending values.
   if (type->compare(maxValue, value) > 0) {
      flags[0] = flags[1] = flags[2] = false;
      return lastId;
   }
   if (!type->fixed) {
      if (!positions) positions = std::make_shared<MemoryDataStream>();
      uint64_t position = lastId;
      positions->Append(&position, 8);
      ++count;
   } else if (flags[0]) {
      ++count;
   }
   maxValue.assign(type, value.data, value.length, false);
   return lastId;
}

}
