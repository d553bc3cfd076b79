// A read-only mapping of part of a file, unmapped with its last owner.
#pragma once

#include <cstdint>
#include <memory>

namespace norda::rvx {

class MappedView {
   public:
   // Maps [offset, offset + length) of the open descriptor; the offset need not be page-aligned.
   static std::shared_ptr<const MappedView> map(int descriptor, uint64_t offset, uint64_t length);
   MappedView(const MappedView&) = delete;
   MappedView& operator=(const MappedView&) = delete;
   ~MappedView();

   const uint8_t* data() const { return base + lead; }
   uint64_t length() const { return size - lead; }

   private:
   MappedView(const uint8_t* base, uint64_t size, uint64_t lead) : base(base), size(size), lead(lead) {}

   const uint8_t* base;
   uint64_t size;
   uint64_t lead;
};

}
