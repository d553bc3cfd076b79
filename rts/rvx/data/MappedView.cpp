// mmap of page-aligned ranges; the view hides the alignment.
#include "rts/rvx/data/MappedView.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace norda::rvx {

std::shared_ptr<const MappedView> MappedView::map(int descriptor, uint64_t offset, uint64_t length) {
   static const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
   // mmap takes only page-aligned offsets, so the mapping starts up to a page early: with
   // 4096-byte pages, offset 5000 maps from 4096 with a lead of 904, which data() skips.
   uint64_t lead = offset % pageSize;
   uint64_t size = length + lead;
   // mmap refuses a length of zero, so an empty view has a null base, which the destructor leaves
   // alone.
   if (size == 0) return std::shared_ptr<const MappedView>(new MappedView(nullptr, 0, 0));
   void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(offset - lead));
   if (address == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
   return std::shared_ptr<const MappedView>(new MappedView(static_cast<const uint8_t*>(address), size, lead));
}

MappedView::~MappedView() {
   if (base) munmap(const_cast<uint8_t*>(base), size);
}

}
