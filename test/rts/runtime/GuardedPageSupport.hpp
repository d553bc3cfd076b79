// A page of test bytes between two inaccessible pages, so that a load outside it faults.
#pragma once

#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>

namespace norda::test {

class GuardedPage {
   public:
   GuardedPage() : pageSize(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
      mapping = mmap(nullptr, 3 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapping == MAP_FAILED) return;
      if (mprotect(mapping, pageSize, PROT_NONE) != 0 || mprotect(end(), pageSize, PROT_NONE) != 0) {
         munmap(mapping, 3 * pageSize);
         mapping = MAP_FAILED;
      }
   }
   ~GuardedPage() {
      if (mapping != MAP_FAILED) munmap(mapping, 3 * pageSize);
   }
   GuardedPage(const GuardedPage&) = delete;
   GuardedPage& operator=(const GuardedPage&) = delete;

   // Whether the pages were mapped and guarded.
   bool ready() const { return mapping != MAP_FAILED; }
   char* begin() const { return static_cast<char*>(mapping) + pageSize; }
   char* end() const { return begin() + pageSize; }

   const size_t pageSize;

   private:
   void* mapping;
};

}
