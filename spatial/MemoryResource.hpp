// Memory resources of the spatial library: every value, collection and control block it makes comes from a
// resource its caller names, so a query's values live in the query's memory region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace korvane::pmr {

class memory_resource {
   public:
   virtual ~memory_resource() = default;

   void* allocate(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) { return do_allocate(bytes, alignment); }
   void deallocate(void* p, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) { do_deallocate(p, bytes, alignment); }
   bool is_equal(const memory_resource& other) const noexcept { return do_is_equal(other); }

   private:
   virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
   virtual void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) = 0;
   virtual bool do_is_equal(const memory_resource& other) const noexcept = 0;
};

// The global heap.
memory_resource* new_delete_resource() noexcept;
// A resource whose every allocation fails with std::bad_alloc.
memory_resource* null_memory_resource() noexcept;
memory_resource* get_default_resource() noexcept;
// Installs r (the heap resource when r is null) as the process-wide default and returns the previous one.
memory_resource* set_default_resource(memory_resource* r) noexcept;

template <class T>
class polymorphic_allocator {
   public:
   using value_type = T;

   polymorphic_allocator() noexcept : res(get_default_resource()) {}
   polymorphic_allocator(memory_resource* r) noexcept : res(r ? r : get_default_resource()) {}
   template <class U>
   polymorphic_allocator(const polymorphic_allocator<U>& other) noexcept : res(other.resource()) {}
   polymorphic_allocator(const polymorphic_allocator&) noexcept = default;
   polymorphic_allocator& operator=(const polymorphic_allocator&) = default;

   T* allocate(std::size_t n) {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(res->allocate(n * sizeof(T), alignof(T)));
   }
   void deallocate(T* p, std::size_t n) noexcept { res->deallocate(p, n * sizeof(T), alignof(T)); }

   memory_resource* resource() const noexcept { return res; }

   // Containers keep the resource they were built with; a copy of a container does too.
   polymorphic_allocator select_on_container_copy_construction() const noexcept { return *this; }
   using propagate_on_container_copy_assignment = std::false_type;
   using propagate_on_container_move_assignment = std::false_type;
   using propagate_on_container_swap = std::false_type;

   private:
   memory_resource* res;
};

template <class T, class U>
bool operator==(const polymorphic_allocator<T>& a, const polymorphic_allocator<U>& b) noexcept {
   return a.resource() == b.resource() || a.resource()->is_equal(*b.resource());
}

}

namespace korvane {

// Returns an object to the resource it came from; the size is that of the most derived class, so an object
// can be released through a pointer to its base.
template <class T, class A = pmr::polymorphic_allocator<T>>
struct allocator_delete {
   A allocator;
   std::size_t size = 0;

   allocator_delete() = default;
   allocator_delete(const A& a, std::size_t s) : allocator(a), size(s) {}
   template <class U, class B>
      requires std::is_convertible_v<U*, T*>
   allocator_delete(const allocator_delete<U, B>& other) : allocator(other.allocator), size(other.size) {}

   void operator()(T* p) const noexcept {
      if (!p) return;
      p->~T();
      allocator.resource()->deallocate(const_cast<std::remove_const_t<T>*>(p), size, 1);
   }
};

template <class T>
using allocated_unique_ptr = std::unique_ptr<T, allocator_delete<T>>;

// Constructs a T in the resource; the storage goes back to it when the constructor throws.
template <class T, class... Args>
T* allocate_object(pmr::memory_resource* r, Args&&... args) {
   void* storage = r->allocate(sizeof(T), alignof(T));
   try {
      return ::new (storage) T(std::forward<Args>(args)...);
   } catch (...) {
      r->deallocate(storage, sizeof(T), alignof(T));
      throw;
   }
}

// A T in the resource owned by a unique pointer to Base.
template <class T, class Base = T, class... Args>
allocated_unique_ptr<Base> allocate_unique(pmr::memory_resource* r, Args&&... args) {
   T* object = allocate_object<T>(r, std::forward<Args>(args)...);
   return allocated_unique_ptr<Base>(object, allocator_delete<Base>(pmr::polymorphic_allocator<Base>(r), sizeof(T)));
}

// A T in the resource owned by a shared pointer whose control block comes from the same resource.
template <class T, class... Args>
std::shared_ptr<T> allocate_shared_object(pmr::memory_resource* r, Args&&... args) {
   T* object = allocate_object<T>(r, std::forward<Args>(args)...);
   // The shared pointer constructor runs the deleter itself when the control block cannot be allocated.
   return std::shared_ptr<T>(object, allocator_delete<T>(pmr::polymorphic_allocator<T>(r), sizeof(T)),
                             pmr::polymorphic_allocator<char>(r));
}

}
