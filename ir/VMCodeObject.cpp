// The VM code object's storage: the growth of the globals area, its footprint and the builder steps.
#include "ir/VMCodeObject.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norda::codegen {

namespace {
// Keeps the output of a VM compilation in one object that owns a raw, 16-byte aligned globals
// buffer next to the vectors of instructions, functions, jump tables and closures. The add and
// append steps return the index or byte offset of what they stored, so those numbers stay valid
// when a container grows. Closures also hold a pointer to this object, which is why both move
// operations end by pointing them at the new one. The buffer changes place when addGlobal grows
// it, so an address into it is good only until the next growth.
constexpr char modulePath[] = "ir/VMCodeObject";
constexpr uint64_t globalsLimit = 0xFFFFFFFFu;
}

// Taking the three pointers with exchange leaves the source with null ones, so its destructor has
// no buffer to free and the ownership passes exactly once.
VMCodeObject::VMCodeObject(VMCodeObject&& other) noexcept
   : globalsBegin(std::exchange(other.globalsBegin, nullptr)),
     globalsEnd(std::exchange(other.globalsEnd, nullptr)),
     globalsCapacityEnd(std::exchange(other.globalsCapacityEnd, nullptr)),
     instructions(std::move(other.instructions)),
     functions(std::move(other.functions)),
     jumpTables(std::move(other.jumpTables)),
     closures(std::move(other.closures)) {
   retargetClosures();
}

VMCodeObject& VMCodeObject::operator=(VMCodeObject&& other) noexcept {
   if (this != &other) {
      releaseGlobals();
      globalsBegin = std::exchange(other.globalsBegin, nullptr);
      globalsEnd = std::exchange(other.globalsEnd, nullptr);
      globalsCapacityEnd = std::exchange(other.globalsCapacityEnd, nullptr);
      instructions = std::move(other.instructions);
      functions = std::move(other.functions);
      jumpTables = std::move(other.jumpTables);
      closures = std::move(other.closures);
      retargetClosures();
   }
   return *this;
}

VMCodeObject::~VMCodeObject() { releaseGlobals(); }

// The closures name the object that holds them; after a move that is this one.
void VMCodeObject::retargetClosures() noexcept {
   for (VMClosure& closure : closures) closure.code = this;
}

void VMCodeObject::releaseGlobals() noexcept {
   if (globalsBegin) alignedFree(globalsBegin);
   globalsBegin = globalsEnd = globalsCapacityEnd = nullptr;
}

uint32_t VMCodeObject::addGlobal(const void* data, uint32_t size, uint32_t alignment) {
   if (size == 0) return 0;
   if (alignment == 0) alignment = 1;
   uint64_t used = globalsSize();
   // The mask yields the remainder only for a power of two. With 10 bytes used and alignment 8,
   // pad is 10 & 7 = 2 and the offset becomes 10 + 8 - 2 = 16.
   uint64_t pad = used & (alignment - 1);
   uint64_t offset = pad ? used + alignment - pad : used;
   // Offsets are u32 operands: an area that reached the limit would hand out offsets that wrap
   // onto other data, so the limit counts the padding too.
   if (offset + size >= globalsLimit)
      throw RuntimeException(makeSqlstate("54000"),
                             LocalizedString(modulePath, "The generated code of the query exceeds the VM limit of 4 GiB of constants."));
   uint64_t newSize = offset + size;
   uint64_t capacity = globalsCapacity();
   if (newSize > capacity) {
      // Growing by half keeps repeated small additions cheap, and the maximum covers one large
      // addition: capacity 100 grows to 150 for 120 bytes, but to 400 for 400 bytes.
      uint64_t grown = std::max(capacity + capacity / 2, newSize);
      auto* buffer = static_cast<uint8_t*>(allocateAligned(grown, 16));
      if (used) std::memcpy(buffer, globalsBegin, used);
      // The old bytes have to be copied before this call, and the three pointers set after it,
      // because it frees the buffer and clears them. The caller's data must not lie in the old
      // buffer, since it is read only further down.
      releaseGlobals();
      globalsBegin = buffer;
      globalsEnd = buffer + used;
      globalsCapacityEnd = buffer + grown;
   }
   std::memset(globalsEnd, 0, offset - used);
   std::memcpy(globalsBegin + offset, data, size);
   globalsEnd = globalsBegin + newSize;
   return static_cast<uint32_t>(offset);
}

uint64_t VMCodeObject::memoryFootprint() const {
   uint64_t footprint = 96 + globalsCapacity() + instructions.capacity() * sizeof(VMInstruction) +
                        functions.capacity() * sizeof(VMFunction) + jumpTables.capacity() * sizeof(std::vector<uint32_t>);
   for (const VMFunction& function : functions) footprint += function.arguments.capacity() * sizeof(VMArgument) + 24;
   return footprint;
}

uint32_t VMCodeObject::addFunction(uint32_t frameSize, std::vector<VMArgument> arguments) {
   functions.push_back({static_cast<uint32_t>(instructions.size()), frameSize, std::move(arguments)});
   return static_cast<uint32_t>(functions.size() - 1);
}

uint32_t VMCodeObject::append(const VMInstruction& instruction) {
   instructions.push_back(instruction);
   return static_cast<uint32_t>(instructions.size() - 1);
}

uint32_t VMCodeObject::addOperandList(std::span<const uint32_t> entries) {
   return addGlobal(entries.data(), static_cast<uint32_t>(entries.size_bytes()), alignof(uint32_t));
}

uint32_t VMCodeObject::addJumpTable(std::vector<uint32_t> targets) {
   jumpTables.push_back(std::move(targets));
   return static_cast<uint32_t>(jumpTables.size() - 1);
}

uint32_t VMCodeObject::addClosure(uint32_t function) {
   closures.push_back({this, function});
   return static_cast<uint32_t>(closures.size() - 1);
}

}
