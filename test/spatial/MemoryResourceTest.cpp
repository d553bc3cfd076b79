// The process-wide resources, the allocator and the deleter that returns objects to their resource.
#include "SpatialTestSupport.hpp"

#include "spatial/MemoryResource.hpp"

#include <gtest/gtest.h>

using namespace korvane::pmr;

// The default resource is process-wide, so the test puts the earlier one back in its last line. It
// uses EXPECT and not ASSERT, because a failed ASSERT would return before that line and leave
// later tests with a changed default.
TEST(SpatialMemoryResource, DefaultResourceIsReplaceableAndNullMeansHeap) {
   memory_resource* before = set_default_resource(null_memory_resource());
   EXPECT_EQ(get_default_resource(), null_memory_resource());
   EXPECT_THROW(get_default_resource()->allocate(1, 1), std::bad_alloc);
   void* p = new_delete_resource()->allocate(1, 1);
   new_delete_resource()->deallocate(p, 1, 1);
   EXPECT_EQ(set_default_resource(nullptr), null_memory_resource());
   EXPECT_EQ(get_default_resource(), new_delete_resource());
   set_default_resource(before);
}

TEST(SpatialMemoryResource, EqualityOfResourcesAndAllocators) {
   EXPECT_TRUE(new_delete_resource()->is_equal(*new_delete_resource()));
   EXPECT_FALSE(new_delete_resource()->is_equal(*null_memory_resource()));
   // Address 16 was never allocated: the call passes only if the null resource ignores the
   // pointer.
   null_memory_resource()->deallocate(reinterpret_cast<void*>(16), 8, 8);
   EXPECT_TRUE(polymorphic_allocator<int>(new_delete_resource()) == polymorphic_allocator<double>(new_delete_resource()));
   EXPECT_FALSE(polymorphic_allocator<int>(new_delete_resource()) == polymorphic_allocator<int>(null_memory_resource()));
}

namespace {
struct Base {
   virtual ~Base() = default;
};
// The payload makes this class larger than Base, so a deleter that took the size from the Base
// pointer would hand back the wrong size.
struct Derived : Base {
   explicit Derived(int* destroyed) : destroyed(destroyed) {}
   ~Derived() override { ++*destroyed; }
   int* destroyed;
   char payload[100] = {};
};
struct Throwing {
   Throwing() { throw std::runtime_error("no"); }
};
}

TEST(SpatialMemoryResource, ObjectsGoBackToTheirResourceWithTheSizeOfTheirClass) {
   CountingResource resource;
   int destroyed = 0;
   {
      // CountingResource throws when a block comes back with another size than it was given.
      std::shared_ptr<Base> shared = korvane::allocate_shared_object<Derived>(&resource, &destroyed);
      auto unique = korvane::allocate_unique<Derived, Base>(&resource, &destroyed);
      // One block is the unique object; the other two belong to the shared one, its object and its
      // control block.
      EXPECT_EQ(resource.outstandingBlocks(), 3u);
   }
   EXPECT_EQ(destroyed, 2);
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
   // The constructor throws after the memory for the object was taken, and that block must still
   // go back.
   EXPECT_THROW(korvane::allocate_shared_object<Throwing>(&resource), std::runtime_error);
   EXPECT_EQ(resource.outstandingBlocks(), 0u);
}
