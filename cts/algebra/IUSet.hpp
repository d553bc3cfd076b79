// A set of IU pointers that iterates in insertion order, so that nothing derived from it depends on addresses.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace norda::algebra {

class IU;

class IUSet {
   public:
   IUSet() = default;
   IUSet(const IUSet&) = default;
   IUSet& operator=(const IUSet&) = default;
   // The source is left empty.
   IUSet(IUSet&& other) noexcept;
   IUSet& operator=(IUSet&& other) noexcept;

   // No effect when the IU is a member already.
   void insert(const IU* iu);
   void insertAll(const IUSet& other);
   // Adds every member of other; other is left unspecified.
   void unite(IUSet&& other);
   void swap(IUSet& other) noexcept;
   void erase(const IU* iu);
   void reserve(uint64_t count);
   void clear();

   bool contains(const IU* iu) const { return index.count(iu) != 0; }
   bool empty() const { return members.empty(); }
   uint64_t size() const { return members.size(); }
   // Every member is in other; the empty set is a subset of any set.
   bool isSubsetOf(const IUSet& other) const;
   bool intersects(const IUSet& other) const;
   // The exclusive or of the members' addresses (0 for the empty set), for keyed containers only.
   uint64_t hash() const;
   // The same members, in any order.
   bool operator==(const IUSet& other) const;

   auto begin() const { return members.begin(); }
   auto end() const { return members.end(); }

   private:
   std::vector<const IU*> members;
   std::unordered_set<const IU*> index;
};

}
