// One reserved block per linked object, carved into page-aligned regions, protected per region,
// with the object's unwind data registered with the process unwinder (libgcc).
#include "cts/infra/MCMemoryManager.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <llvm/Support/Process.h>

#include <system_error>

// The unwinder's registration of a dynamically created .eh_frame section (libgcc_s).
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/MCMemoryManager";

uint64_t pageSize() {
   // Initialised on the first call and reused by every later one; C++ makes this initialisation
   // thread-safe.
   static const uint64_t size = [] {
      auto reported = llvm::sys::Process::getPageSize();
      return reported ? uint64_t{*reported} : uint64_t{4096};
   }();
   return size;
}

// Any multiple works, not only powers of two.
uint64_t roundUp(uint64_t value, uint64_t multiple) {
   // With a multiple of 4096, 5000 leaves a rest of 904 and becomes 8192, while 8192 stays as it
   // is. The multiple must not be zero.
   uint64_t rest = value % multiple;
   return rest ? value + multiple - rest : value;
}

}

MCMemoryManager::~MCMemoryManager() {
   // The unwinder must not keep pointers into memory that is gone.
   deregisterEHFrames();
   // The base is null when nothing was reserved, when the object was empty or when the mapping
   // failed.
   if (block.base()) llvm::sys::Memory::releaseMappedMemory(block);
}

void MCMemoryManager::reserveAllocationSpace(uintptr_t codeSize, llvm::Align, uintptr_t readOnlySize, llvm::Align,
                                             uintptr_t readWriteSize, llvm::Align) {
   // Tests the flag rather than the block, since an empty object counts as served without having
   // one.
   if (reserved)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "`MCMemoryManager` serves one object only."));
   // The sizes include the padding of every section to its alignment, which never exceeds a page.
   uint64_t page = pageSize();
   // The regions lie back to back and share no page, so each can get its own protection. With
   // 4096-byte pages, sizes 5000, 100 and 0 give 0 to 8192, 8192 to 12288 and an empty region at
   // 12288.
   code = {0, 0, roundUp(codeSize, page)};
   readOnly = {code.end, code.end, code.end + roundUp(readOnlySize, page)};
   readWrite = {readOnly.end, readOnly.end, readOnly.end + roundUp(readWriteSize, page)};
   reserved = true;
   if (readWrite.end == 0) return;
   std::error_code error;
   llvm::sys::MemoryBlock mapped = llvm::sys::Memory::allocateMappedMemory(
      readWrite.end, nullptr, llvm::sys::Memory::MF_READ | llvm::sys::Memory::MF_WRITE, error);
   if (error) {
      // Empty regions make a later request for bytes throw instead of returning an offset from a
      // null base. The reserved flag stays set, so this manager cannot be tried again.
      code = readOnly = readWrite = {};
      throw RuntimeException(internal::toSqlstate(error, makeSqlstate("53200")),
                             LocalizedString(modulePath, "`llvm::sys::Memory::allocateMappedMemory()` was unable to allocate memory: {0}",
                                             error.message()));
   }
   block = mapped;
   reservedSize = readWrite.end;
}

uint8_t* MCMemoryManager::allocateFrom(Region& region, uintptr_t size, unsigned alignment, const char* message) {
   // An alignment of 0 counts as 1. With nextFree 10, alignment 16 and size 20, the section starts
   // at 16 and nextFree becomes 36.
   uint64_t offset = roundUp(region.nextFree, alignment ? alignment : 1);
   if (offset + size > region.end) throw RuntimeException(makeSqlstate("53200"), LocalizedString(modulePath, message));
   region.nextFree = offset + size;
   return getBlockBase() + offset;
}

uint8_t* MCMemoryManager::allocateCodeSection(uintptr_t size, unsigned alignment, unsigned, llvm::StringRef) {
   return allocateFrom(code, size, alignment, "`MCMemoryManager` was unable to allocate memory from the code section.");
}

uint8_t* MCMemoryManager::allocateDataSection(uintptr_t size, unsigned alignment, unsigned, llvm::StringRef, bool isReadOnly) {
   return allocateFrom(isReadOnly ? readOnly : readWrite, size, alignment,
                       "`MCMemoryManager` was unable to allocate memory from the data section.");
}

void MCMemoryManager::registerEHFrames(uint8_t* address, uint64_t, size_t size) {
   if (!address || size == 0) return;
   // Growing the vector may throw, so it happens before the unwinder learns of the frame;
   // push_back then cannot fail and leave a registration without a record.
   registeredFrames.reserve(registeredFrames.size() + 1);
   __register_frame(address);
   registeredFrames.push_back(address);
}

void MCMemoryManager::deregisterEHFrames() {
   // Each entry is removed once deregistered, so a second call, such as the destructor's, finds
   // nothing left to do.
   while (!registeredFrames.empty()) {
      __deregister_frame(registeredFrames.back());
      registeredFrames.pop_back();
   }
}

std::error_code MCMemoryManager::protect(const Region& region, unsigned flags) const {
   // An empty region has no pages to protect, and without a block there is no base to count from.
   if (region.end == region.start) return {};
   return llvm::sys::Memory::protectMappedMemory(llvm::sys::MemoryBlock(getBlockBase() + region.start, region.end - region.start), flags);
}

bool MCMemoryManager::finalizeMemory(std::string* errorMessage) {
   using llvm::sys::Memory;
   std::error_code error = protect(code, Memory::MF_READ | Memory::MF_EXEC);
   if (!error && code.end != code.start) Memory::InvalidateInstructionCache(getBlockBase() + code.start, code.end - code.start);
   // Each step runs only while no error is set, so the first failure is the one reported.
   if (!error) error = protect(readOnly, Memory::MF_READ);
   if (!error) error = protect(readWrite, Memory::MF_READ | Memory::MF_WRITE);
   if (!error) return false;
   lastFinalizationError = error.message();
   if (errorMessage) *errorMessage = *lastFinalizationError;
   return true;
}

}
