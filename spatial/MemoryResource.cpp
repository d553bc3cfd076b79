// The process-wide memory resources: the heap, the refusing resource and the replaceable default.
#include "spatial/MemoryResource.hpp"

#include <atomic>

namespace korvane::pmr {

namespace {

class new_delete_resource_imp final : public memory_resource {
   // The array form of operator new has to stay paired with the array delete below. It throws
   // std::bad_alloc when the heap is exhausted.
   void* do_allocate(std::size_t bytes, std::size_t) override { return ::operator new[](bytes); }
   void do_deallocate(void* p, std::size_t, std::size_t) override { ::operator delete[](p); }
   bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

class null_memory_resource_imp final : public memory_resource {
   void* do_allocate(std::size_t, std::size_t) override { throw std::bad_alloc(); }
   // Nothing to release, since do_allocate always throws.
   void do_deallocate(void*, std::size_t, std::size_t) override {}
   bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

// The static is initialised on first use, so the default already points to the heap resource when
// another static object asks for it during start-up.
std::atomic<memory_resource*>& defaultResource() {
   static std::atomic<memory_resource*> resource{new_delete_resource()};
   return resource;
}

}

memory_resource* new_delete_resource() noexcept {
   static new_delete_resource_imp resource;
   return &resource;
}

memory_resource* null_memory_resource() noexcept {
   static null_memory_resource_imp resource;
   return &resource;
}

memory_resource* get_default_resource() noexcept { return defaultResource().load(); }

memory_resource* set_default_resource(memory_resource* r) noexcept {
   // The exchange is one atomic step, so two threads installing at once do not both get the same
   // predecessor back. The pointer is not owned: r has to outlive its use.
   return defaultResource().exchange(r ? r : new_delete_resource());
}

}
