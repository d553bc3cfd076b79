// Operations of insertion-ordered IU sets.
#include "cts/algebra/IUSet.hpp"

#include <algorithm>
#include <utility>

namespace norda::algebra {

// Stores each member twice: a vector supplies the insertion order and a hash index answers
// membership. Every change must touch both, and on insert and erase the index decides whether the
// vector changes at all. Moves clear the source, because moved-from containers have no guaranteed
// content and the two could disagree.
IUSet::IUSet(IUSet&& other) noexcept : members(std::move(other.members)), index(std::move(other.index)) { other.clear(); }

IUSet& IUSet::operator=(IUSet&& other) noexcept {
   if (this != &other) {
      members = std::move(other.members);
      index = std::move(other.index);
      other.clear();
   }
   return *this;
}

void IUSet::insert(const IU* iu) {
   if (index.insert(iu).second) members.push_back(iu);
}

void IUSet::insertAll(const IUSet& other) {
   for (const IU* iu : other.members) insert(iu);
}

void IUSet::unite(IUSet&& other) {
   insertAll(other);
   other.clear();
}

void IUSet::swap(IUSet& other) noexcept {
   members.swap(other.members);
   index.swap(other.index);
}

void IUSet::erase(const IU* iu) {
   // The index test spares the linear search for non-members and ensures that find hits; shifting
   // the tail keeps the order.
   if (index.erase(iu)) members.erase(std::find(members.begin(), members.end(), iu));
}

void IUSet::reserve(uint64_t count) {
   members.reserve(count);
   index.reserve(count);
}

void IUSet::clear() {
   members.clear();
   index.clear();
}

bool IUSet::isSubsetOf(const IUSet& other) const {
   // A larger set cannot be a subset; this test spares the lookups.
   if (other.size() < size()) return false;
   return std::all_of(members.begin(), members.end(), [&](const IU* iu) { return other.contains(iu); });
}

bool IUSet::intersects(const IUSet& other) const {
   // Iterates the smaller set; on equal sizes the argument.
   const IUSet& smaller = size() < other.size() ? *this : other;
   const IUSet& larger = &smaller == this ? other : *this;
   return std::any_of(smaller.members.begin(), smaller.members.end(), [&](const IU* iu) { return larger.contains(iu); });
}

uint64_t IUSet::hash() const {
   uint64_t result = 0;
   // Exclusive or ignores order, so sets equal under operator== hash alike whatever their
   // insertion order.
   for (const IU* iu : members) result ^= reinterpret_cast<uint64_t>(iu);
   return result;
}

// Without duplicates, equal sizes plus one-way inclusion imply the same members.
bool IUSet::operator==(const IUSet& other) const { return size() == other.size() && isSubsetOf(other); }

}
