// Read-only sequences inside spatial values (coordinates of a line, rings of a polygon, elements of a multi
// value), hiding how the elements are stored. Vector-backed collections iterate by plain pointer; only
// collections without contiguous storage pay for a polymorphic iterator.
#pragma once

#include "spatial/MemoryResource.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// The cursor that a const_iterator owns when elements cannot be reached through a plain pointer.
template <class T>
class SpatialIterator {
   public:
   using Owned = std::unique_ptr<SpatialIterator, korvane::allocator_delete<SpatialIterator>>;

   virtual ~SpatialIterator() = default;
   // The other cursor may be of a different class, so an implementation has to check the dynamic
   // type before comparing positions.
   virtual bool operator==(const SpatialIterator& other) const = 0;
   virtual bool operator!=(const SpatialIterator& other) const { return !(*this == other); }
   virtual void operator++() = 0;
   virtual const T& operator*() const = 0;
   virtual const T* operator->() const = 0;
   // Gives a copied const_iterator a cursor of its own, allocated from the given allocator; with a
   // shared cursor, advancing one copy would move the other.
   virtual Owned Clone(const korvane::pmr::polymorphic_allocator<char>& allocator) const = 0;
};

template <class T>
class SpatialCollection {
   public:
   using value_type = T;
   using Vector = std::vector<T, korvane::pmr::polymorphic_allocator<T>>;

   // Works in one of two forms: with iterator set, operations are forwarded to that cursor; with
   // iterator null, element is a plain pointer into contiguous storage. The form is fixed by the
   // constructor, and assignment takes over the form of the source.
   class const_iterator {
      public:
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      using reference = const T&;
      using pointer = const T*;
      using iterator_category = std::forward_iterator_tag;

      // Leaves both element and iterator null: two such iterators compare equal, but neither may
      // be dereferenced or advanced.
      const_iterator() : allocator(korvane::pmr::new_delete_resource()) {}
      explicit const_iterator(const T* element) : allocator(korvane::pmr::new_delete_resource()), element(element) {}
      const_iterator(const korvane::pmr::polymorphic_allocator<char>& a, typename SpatialIterator<T>::Owned it)
         : allocator(a), iterator(std::move(it)) {}
      // allocator is declared before iterator and so is initialized first, which the Clone call
      // relies on.
      const_iterator(const const_iterator& other)
         : allocator(other.allocator), element(other.element), iterator(other.iterator ? other.iterator->Clone(allocator) : nullptr) {}
      const_iterator(const_iterator&&) noexcept = default;
      // The target keeps its own allocator and clones the cursor into it. The self-assignment test
      // avoids a needless clone.
      const_iterator& operator=(const const_iterator& other) {
         if (this != &other) {
            element = other.element;
            iterator = other.iterator ? other.iterator->Clone(allocator) : nullptr;
         }
         return *this;
      }
      const_iterator& operator=(const_iterator&&) noexcept = default;

      bool operator==(const const_iterator& other) const {
         // A pointer-form iterator and a cursor-form iterator are never equal; past this line both
         // have the same form.
         if (!iterator != !other.iterator) return false;
         if (iterator) return *iterator == *other.iterator;
         return element == other.element;
      }
      bool operator!=(const const_iterator& other) const { return !(*this == other); }
      const T& operator*() const { return iterator ? **iterator : *element; }
      const T* operator->() const { return iterator ? iterator->operator->() : element; }
      const_iterator& operator++() {
         if (iterator)
            ++*iterator;
         else
            ++element;
         return *this;
      }
      // In cursor form the saved copy is a clone and costs an allocation, so prefix increment is
      // the cheaper choice in loops.
      const_iterator operator++(int) {
         const_iterator old(*this);
         ++*this;
         return old;
      }

      private:
      korvane::pmr::polymorphic_allocator<char> allocator;
      const T* element = nullptr;
      typename SpatialIterator<T>::Owned iterator;
   };

   virtual korvane::pmr::polymorphic_allocator<T> get_allocator() const = 0;
   virtual ~SpatialCollection() = default;
   // Element-wise: coordinates by value, primitives by their coordinate collections, shared values by identity.
   virtual bool operator==(const SpatialCollection& other) const {
      // Equal sizes let the loop test only a against its end; without this check b could run past
      // the end of a shorter collection.
      if (size() != other.size()) return false;
      auto a = begin(), aEnd = end();
      auto b = other.begin();
      for (; a != aEnd; ++a, ++b)
         if (!(*a == *b)) return false;
      return true;
   }
   virtual bool operator!=(const SpatialCollection& other) const { return !(*this == other); }
   virtual const_iterator cbegin() const { return begin(); }
   virtual const_iterator begin() const = 0;
   virtual const_iterator cend() const { return end(); }
   virtual const_iterator end() const = 0;
   virtual const T& front() const = 0;
   virtual uint64_t size() const = 0;
   virtual bool empty() const = 0;
   virtual Vector ToVector(const korvane::pmr::polymorphic_allocator<T>& allocator) const = 0;
};

// Owns the elements in one vector that no method changes after construction. Iterators are raw
// pointers into it, so they must not outlive the collection.
template <class T>
class VectorSpatialCollection final : public SpatialCollection<T> {
   public:
   using typename SpatialCollection<T>::Vector;
   using typename SpatialCollection<T>::const_iterator;

   // Takes the vector's storage over when it lives in the same resource, else moves the elements across.
   VectorSpatialCollection(Vector&& source, korvane::pmr::memory_resource* resource)
      : items(std::move(source), korvane::pmr::polymorphic_allocator<T>(resource)) {}

   korvane::pmr::polymorphic_allocator<T> get_allocator() const override { return items.get_allocator(); }
   // For an empty vector, begin and end hold the same pointer, even if data() is null, so a loop
   // runs zero times.
   const_iterator begin() const override { return const_iterator(items.data()); }
   const_iterator end() const override { return const_iterator(items.data() + items.size()); }
   // Needs at least one element: std::vector does not check this, whereas EmptySpatialCollection
   // throws.
   const T& front() const override { return items.front(); }
   uint64_t size() const override { return items.size(); }
   bool empty() const override { return items.empty(); }
   // The copy lives in the caller's resource, not in that of the collection; reserving first means
   // a single allocation for the elements.
   Vector ToVector(const korvane::pmr::polymorphic_allocator<T>& allocator) const override {
      Vector copy(allocator);
      copy.reserve(items.size());
      copy.insert(copy.end(), items.begin(), items.end());
      return copy;
   }
   const Vector& GetItems() const { return items; }

   private:
   Vector items;
};

// Has a single state that serves as both begin and end, so there is no element to reach and moving
// or dereferencing throws.
template <class T>
class EmptySpatialCollectionIterator final : public SpatialIterator<T> {
   public:
   bool operator==(const SpatialIterator<T>& other) const override {
      // With no position to compare, being the same class is enough to be equal; the reference
      // form of dynamic_cast would throw on a mismatch, while the pointer form yields null.
      return dynamic_cast<const EmptySpatialCollectionIterator*>(&other) != nullptr;
   }
   void operator++() override { throw std::out_of_range("Increment on EmptySpatialCollectionIterator"); }
   const T& operator*() const override { throw std::out_of_range("Dereference on EmptySpatialCollectionIterator"); }
   const T* operator->() const override { throw std::out_of_range("Dereference on EmptySpatialCollectionIterator"); }
   // There is no state to carry over, so a fresh object is a full copy.
   typename SpatialIterator<T>::Owned Clone(const korvane::pmr::polymorphic_allocator<char>& allocator) const override {
      return korvane::allocate_unique<EmptySpatialCollectionIterator, SpatialIterator<T>>(allocator.resource());
   }
};

// Stands for a sequence without elements and stores just the resource, which also serves its
// iterators and get_allocator.
template <class T>
class EmptySpatialCollection final : public SpatialCollection<T> {
   public:
   using typename SpatialCollection<T>::Vector;
   using typename SpatialCollection<T>::const_iterator;

   explicit EmptySpatialCollection(korvane::pmr::memory_resource* resource) : resource(resource) {}

   korvane::pmr::polymorphic_allocator<T> get_allocator() const override { return resource; }
   const_iterator begin() const override { return make(); }
   const_iterator end() const override { return make(); }
   const T& front() const override { throw std::out_of_range("EmptySpatialCollection has no elements to access"); }
   uint64_t size() const override { return 0; }
   bool empty() const override { return true; }
   Vector ToVector(const korvane::pmr::polymorphic_allocator<T>& allocator) const override { return Vector(allocator); }

   private:
   const_iterator make() const {
      // Each begin or end call allocates a cursor from the resource. The two compare equal by
      // class, so a range loop ends before its first increment or dereference, both of which would
      // throw.
      return const_iterator(resource, korvane::allocate_unique<EmptySpatialCollectionIterator<T>, SpatialIterator<T>>(resource));
   }
   korvane::pmr::memory_resource* resource;
};

// Shared collections whose object and control block come from the resource.
template <class T>
std::shared_ptr<const SpatialCollection<T>> MakeVectorCollection(typename SpatialCollection<T>::Vector&& items,
                                                                 korvane::pmr::memory_resource* resource) {
   // The first resource argument allocates the shared object; the second goes to the constructor,
   // which places the elements there.
   return korvane::allocate_shared_object<VectorSpatialCollection<T>>(resource, std::move(items), resource);
}

template <class T>
std::shared_ptr<const SpatialCollection<T>> MakeEmptyCollection(korvane::pmr::memory_resource* resource) {
   // The resource is passed twice: once to allocate the object, once for the constructor to store.
   return korvane::allocate_shared_object<EmptySpatialCollection<T>>(resource, resource);
}
