// A growable byte string that generated code and the formatting functions build text of unknown final length in;
// it owns its buffer, which comes from the query's memory region and goes back there.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class QueryResources;

// Plain data that generated code embeds in its own state: all zero is the empty string. The bytes carry no
// terminating zero. A string reaching 2^31 bytes is refused with 54S01 before anything is allocated.
class [[gnu::visibility("default")]] ScriptString {
   public:
   // Gives the buffer back; the string is empty and holds none.
   void destroy(QueryResources& resources);
   void assign(QueryResources& resources, RuntimeString text);
   // Room for at least count bytes, the contents kept.
   void reserve(QueryResources& resources, uint64_t count);
   void append(QueryResources& resources, RuntimeString text);
   // All the strings in array order, with at most one growth.
   void appendMultiple(QueryResources& resources, uint64_t count, const RuntimeString* texts);
   void appendCharacters(QueryResources& resources, char byte, uint32_t count);
   // Takes over the other's buffer, which is left empty; the own buffer is given back first.
   void move(QueryResources& resources, ScriptString& other);
   // The length becomes 0; the buffer stays for reuse.
   void clear() { length = 0; }

   const char* getData() const { return data; }
   uint32_t getLength() const { return length; }
   uint32_t getCapacity() const { return capacity; }

   private:
   friend struct ScriptStringLayout;

   // The buffer that a growth replaced, given back when this goes: the texts being copied may lie in it.
   class ReplacedBuffer {
      public:
      ReplacedBuffer(QueryResources& resources, char* data, uint32_t capacity) noexcept : resources(resources), data(data), capacity(capacity) {}
      ReplacedBuffer(const ReplacedBuffer&) = delete;
      ReplacedBuffer& operator=(const ReplacedBuffer&) = delete;
      ~ReplacedBuffer();

      private:
      QueryResources& resources;
      char* data;
      uint32_t capacity;
   };

   // A buffer of at least need bytes, grown by an eighth (and to 16 bytes at least), the first kept bytes copied.
   ReplacedBuffer grow(QueryResources& resources, uint64_t need, uint32_t kept);

   char* data = nullptr;
   uint32_t length = 0;
   uint32_t capacity = 0;
};

static_assert(sizeof(ScriptString) == 16);

// Where generated code finds the members it reads directly.
struct ScriptStringLayout {
   static constexpr size_t dataOffset = offsetof(ScriptString, data);
   static constexpr size_t lengthOffset = offsetof(ScriptString, length);
   static constexpr size_t capacityOffset = offsetof(ScriptString, capacity);
};

}
