// The memory of one linked machine-code object: one reserved block split into code, read-only and
// read-write regions, protected per region, with the object's unwind data registered. Only the
// machine-code glue includes this header (it brings in LLVM's run-time linker interface).
#pragma once

#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/Support/Memory.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class MCMemoryManager final : public llvm::RuntimeDyld::MemoryManager {
   public:
   // Byte offsets from the block base.
   struct Region {
      uint64_t start = 0;
      uint64_t nextFree = 0;
      uint64_t end = 0;
   };

   MCMemoryManager() = default;
   MCMemoryManager(const MCMemoryManager&) = delete;
   MCMemoryManager& operator=(const MCMemoryManager&) = delete;
   // Deregisters the unwind data still registered, then releases the block.
   ~MCMemoryManager() override;

   // Sections are carved out of the regions; a region overflow throws 53200.
   uint8_t* allocateCodeSection(uintptr_t size, unsigned alignment, unsigned sectionId, llvm::StringRef sectionName) override;
   uint8_t* allocateDataSection(uintptr_t size, unsigned alignment, unsigned sectionId, llvm::StringRef sectionName,
                                bool readOnly) override;
   // Lays the regions out, each rounded up to whole pages, and reserves the block (read and
   // write). A manager serves one object: a second reservation throws XX000.
   void reserveAllocationSpace(uintptr_t codeSize, llvm::Align codeAlignment, uintptr_t readOnlySize,
                               llvm::Align readOnlyAlignment, uintptr_t readWriteSize, llvm::Align readWriteAlignment) override;
   bool needsToReserveAllocationSpace() override { return true; }
   // Registers the .eh_frame section (its zero terminator included) with the process unwinder.
   void registerEHFrames(uint8_t* address, uint64_t loadAddress, size_t size) override;
   void deregisterEHFrames() override;
   // Code read and execute (instruction cache flushed), read-only data read, read-write data
   // read and write. The first failure is stored, assigned to errorMessage and reported as true.
   bool finalizeMemory(std::string* errorMessage = nullptr) override;

   // Bytes reserved for the object's code and data: the memory footprint of the compiled code.
   uint64_t getReservedSize() const noexcept { return reservedSize; }
   // The message of the last failed finalisation, kept until a later failure replaces it.
   const std::optional<std::string>& getLastFinalizationError() const noexcept { return lastFinalizationError; }

   const Region& getCodeRegion() const noexcept { return code; }
   const Region& getReadOnlyRegion() const noexcept { return readOnly; }
   const Region& getReadWriteRegion() const noexcept { return readWrite; }
   uint8_t* getBlockBase() const noexcept { return static_cast<uint8_t*>(block.base()); }

   private:
   uint8_t* allocateFrom(Region& region, uintptr_t size, unsigned alignment, const char* message);
   std::error_code protect(const Region& region, unsigned flags) const;

   uint64_t reservedSize = 0;
   bool reserved = false;
   Region code;
   Region readOnly;
   Region readWrite;
   llvm::sys::MemoryBlock block;
   // Start of every .eh_frame section registered and not yet deregistered.
   std::vector<uint8_t*> registeredFrames;
   std::optional<std::string> lastFinalizationError;
};

}
