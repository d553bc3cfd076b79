// An allocator adaptor under which a container's new elements are default-initialised: bytes that a
// read overwrites at once are not zeroed first.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace norda {

template <class Allocator>
class DefaultInitAllocator : public Allocator {
   using Traits = std::allocator_traits<Allocator>;

   public:
   template <class U>
   struct rebind {
      using other = DefaultInitAllocator<typename Traits::template rebind_alloc<U>>;
   };

   explicit DefaultInitAllocator(const Allocator& allocator) noexcept : Allocator(allocator) {}
   template <class Other>
   DefaultInitAllocator(const DefaultInitAllocator<Other>& other) noexcept : Allocator(static_cast<const Other&>(other)) {}

   // Without arguments: the element's default initialisation, none for bytes.
   template <class U>
   void construct(U* pointer) noexcept(std::is_nothrow_default_constructible_v<U>) {
      ::new (static_cast<void*>(pointer)) U;
   }
   template <class U, class... Arguments>
   void construct(U* pointer, Arguments&&... arguments) {
      Traits::construct(static_cast<Allocator&>(*this), pointer, std::forward<Arguments>(arguments)...);
   }
};

}
