// A sorted set without duplicates in a small vector that keeps its first elements inline.
#pragma once

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>

namespace norda {

// Inserting and finding are binary searches; elements stay in ascending order of Compare.
template <typename T, std::size_t InlineCount, typename Compare = std::less<T>>
class SmallSet {
   public:
   using Storage = boost::container::small_vector<T, InlineCount>;
   using const_iterator = typename Storage::const_iterator;

   // False when an equal element is present already.
   bool insert(const T& value) {
      auto position = std::lower_bound(elements.begin(), elements.end(), value, Compare());
      if (position != elements.end() && !Compare()(value, *position)) return false;
      elements.insert(position, value);
      return true;
   }
   const_iterator find(const T& value) const {
      auto position = std::lower_bound(elements.begin(), elements.end(), value, Compare());
      return position != elements.end() && !Compare()(value, *position) ? position : elements.end();
   }
   bool contains(const T& value) const { return find(value) != elements.end(); }
   // False when no equal element is present.
   bool erase(const T& value) {
      auto position = std::lower_bound(elements.begin(), elements.end(), value, Compare());
      if (position == elements.end() || Compare()(value, *position)) return false;
      elements.erase(position);
      return true;
   }

   std::size_t size() const { return elements.size(); }
   bool empty() const { return elements.empty(); }
   const_iterator begin() const { return elements.begin(); }
   const_iterator end() const { return elements.end(); }

   private:
   Storage elements;
};

}
