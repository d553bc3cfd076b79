// Growing, filling and giving back script strings in the query's memory region.
#include "rts/runtime/script/ScriptString.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// The lengths are 32 bits wide; 2^31 and more is refused as for every other string value.
constexpr uint64_t maxLength = uint64_t{1} << 31;

void checkLength(uint64_t need) {
   if (need >= maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString("rts/runtime/ScriptString", "string value too large"));
}

}

ScriptString::ReplacedBuffer::~ReplacedBuffer() { resources.memory.deallocateLocked(data, capacity); }

ScriptString::ReplacedBuffer ScriptString::grow(QueryResources& resources, uint64_t need, uint32_t kept) {
   checkLength(need);
   const uint64_t grown = std::max<uint64_t>({16, uint64_t{capacity} + capacity / 8, need});
   // Allocated before anything is given back, so a failed allocation leaves the string as it was; workers share
   // the region, so through its lock.
   auto* bytes = static_cast<char*>(resources.memory.allocateLocked(grown, false, false));
   if (kept) std::memcpy(bytes, data, kept);
   char* old = data;
   const uint32_t oldCapacity = capacity;
   data = bytes;
   capacity = static_cast<uint32_t>(grown);
   return ReplacedBuffer(resources, old, oldCapacity);
}

void ScriptString::destroy(QueryResources& resources) {
   if (capacity) resources.memory.deallocateLocked(data, capacity);
   data = nullptr;
   length = 0;
   capacity = 0;
}

void ScriptString::assign(QueryResources& resources, RuntimeString text) {
   // The test is strict: a text as long as the buffer takes a new one. The text may lie in the buffer
   // (x := substr(x, 2)), so it is moved, and a replaced buffer goes back only after the copy.
   auto copy = [&] {
      if (text.length()) std::memmove(data, text.data(), text.length());
      length = text.length();
   };
   if (text.length() < capacity) return copy();
   const ReplacedBuffer replaced = grow(resources, text.length(), 0);
   copy();
}

void ScriptString::reserve(QueryResources& resources, uint64_t count) {
   if (capacity < count) grow(resources, count, length);
}

void ScriptString::append(QueryResources& resources, RuntimeString text) { appendMultiple(resources, 1, &text); }

void ScriptString::appendMultiple(QueryResources& resources, uint64_t count, const RuntimeString* texts) {
   uint64_t need = length;
   for (uint64_t i = 0; i < count; ++i) need += texts[i].length();
   // The texts may lie in the buffer (s := s || s): a replaced one goes back only after they were copied.
   auto copy = [&] {
      for (uint64_t i = 0; i < count; ++i) {
         if (texts[i].length()) std::memcpy(data + length, texts[i].data(), texts[i].length());
         length += texts[i].length();
      }
   };
   if (capacity >= need) return copy();
   const ReplacedBuffer replaced = grow(resources, need, length);
   copy();
}

void ScriptString::appendCharacters(QueryResources& resources, char byte, uint32_t count) {
   const uint64_t need = uint64_t{length} + count;
   if (capacity < need) grow(resources, need, length);
   std::memset(data + length, byte, count);
   length = static_cast<uint32_t>(need);
}

void ScriptString::move(QueryResources& resources, ScriptString& other) {
   if (&other == this) return;
   destroy(resources);
   data = other.data;
   length = other.length;
   capacity = other.capacity;
   other.data = nullptr;
   other.length = 0;
   other.capacity = 0;
}

}
