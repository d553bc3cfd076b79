// Handles of memory whose layout the server's own types fix: the fields of a native struct, reached at their byte
// offsets through the typed value handles, and reads of an address ahead into the caches.
#pragma once

#include "cts/codegen/builder/Values.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norda::codegen::values {

// The address offset bytes behind the pointer.
Ptr<UInt8> bytesAt(RawValue pointer, uint64_t offset, std::string_view name = {});
// The address that the number stands for.
Ptr<UInt8> pointerFromInteger(UInt64 address, std::string_view name = {});
// Reads the memory at the address ahead into the caches; no other effect.
void prefetch(RawValue address);

// A pointer to a native struct S of the server. A field is named by its offset (offsetof(S, field)) and the
// handle class of its value.
template <class S>
class NativeStructPtr : public RawValue {
   public:
   NativeStructPtr() noexcept = default;
   explicit NativeStructPtr(RawValue pointer) noexcept : RawValue(pointer) {}
   // The struct that lies offset bytes behind the pointer, a record of an array in a buffer say: each field is
   // reached from the pointer in one address step.
   NativeStructPtr(RawValue pointer, uint64_t offset) noexcept : RawValue(pointer), offset(offset) {}

   template <class T, size_t Offset>
   Ptr<T> field(std::string_view name = {}) const {
      static_assert(Offset < sizeof(S), "a field lies inside its struct");
      return Ptr<T>(bytesAt(*this, offset + Offset, name));
   }
   template <class T, size_t Offset>
   T load(std::string_view name = {}) const {
      return field<T, Offset>().load(name);
   }
   template <class T, size_t Offset>
   void store(T value) const {
      field<T, Offset>().store(value);
   }

   private:
   uint64_t offset = 0;
};

}
