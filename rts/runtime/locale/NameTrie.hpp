// A case-insensitive byte trie of names: every character of a name is entered in its upper-case and its
// lower-case form, both leading to the same node, so that matching is a plain walk over the input's bytes with
// no decoding and no case mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace norda {

namespace nametrie {

// The UTF-8 bytes of the simple upper-case and lower-case mappings of the character at position (a byte with
// seven or eight leading ones stands for a space); the character's length.
struct CaseForms {
   unsigned length;
   unsigned char upper[6];
   unsigned upperLength;
   unsigned char lower[6];
   unsigned lowerLength;
};
CaseForms caseFormsAt(const unsigned char* position, const unsigned char* end);

}

template <class Value>
class NameTrie {
   public:
   static constexpr uint16_t none = 0xFFFF;

   // The child's node index, then the byte, in three bytes.
   struct Edge {
      unsigned char bytes[3];
      uint16_t child() const { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
      signed char byte() const { return static_cast<signed char>(bytes[2]); }
      static Edge of(uint16_t child, unsigned char byte) { return Edge{{static_cast<unsigned char>(child), static_cast<unsigned char>(child >> 8), byte}}; }
   };
   struct Node {
      // Ascending by the byte read as a signed number.
      std::vector<Edge> children;
      uint16_t valueIndex = none;
   };

   NameTrie() : nodes(1) {}

   // Enters the name (UTF-8) with its value; a name entered before (in any letter case) takes the new value.
   // Whether the name was new, and the value it had.
   std::pair<bool, Value> insertOrAssign(const char* begin, const char* end, Value value) {
      uint16_t current = 0;
      auto* position = reinterpret_cast<const unsigned char*>(begin);
      auto* last = reinterpret_cast<const unsigned char*>(end);
      while (position < last) {
         nametrie::CaseForms forms = nametrie::caseFormsAt(position, last);
         uint16_t next = current;
         for (unsigned i = 0; i < forms.upperLength; ++i) next = findOrCreateChild(next, forms.upper[i]);
         uint16_t lowerParent = current;
         for (unsigned i = 0; i + 1 < forms.lowerLength; ++i) lowerParent = findOrCreateChild(lowerParent, forms.lower[i]);
         unsigned char lastByte = forms.lower[forms.lowerLength - 1];
         auto& children = nodes[lowerParent].children;
         auto at = lowerBound(children, lastByte);
         if (at == children.end() || at->byte() != static_cast<signed char>(lastByte)) children.insert(at, Edge::of(next, lastByte));
         current = next;
         position += forms.length;
      }
      Node& node = nodes[current];
      if (node.valueIndex == none) {
         node.valueIndex = static_cast<uint16_t>(values.size());
         values.push_back(std::move(value));
         return {true, Value()};
      }
      std::swap(values[node.valueIndex], value);
      return {false, std::move(value)};
   }

   uint16_t findOrCreateChild(uint16_t node, unsigned char byte) {
      auto& children = nodes[node].children;
      auto at = lowerBound(children, byte);
      if (at != children.end() && at->byte() == static_cast<signed char>(byte) && at->child() != none) return at->child();
      auto created = static_cast<uint16_t>(nodes.size());
      bool hasEdge = at != children.end() && at->byte() == static_cast<signed char>(byte);
      if (!hasEdge) children.insert(at, Edge::of(created, byte));
      nodes.emplace_back();
      return created;
   }

   // The value index of the deepest node the bytes lead to (none when that node ends no name) and the
   // position reached. The walk never backs up to a shorter name passed on the way.
   std::pair<uint16_t, const char*> walk(const char* begin, const char* end) const {
      uint16_t node = 0;
      uint16_t candidate = nodes[0].valueIndex;
      const char* position = begin;
      while (position < end) {
         const auto& children = nodes[node].children;
         auto at = lowerBound(children, static_cast<unsigned char>(*position));
         if (at == children.end() || at->byte() != static_cast<signed char>(*position) || at->child() == none) break;
         node = at->child();
         candidate = nodes[node].valueIndex;
         ++position;
      }
      return {candidate, position};
   }

   const Value& value(uint16_t index) const { return values[index]; }
   std::size_t nodeCount() const { return nodes.size(); }

   private:
   static typename std::vector<Edge>::const_iterator lowerBound(const std::vector<Edge>& children, unsigned char byte) {
      auto key = static_cast<signed char>(byte);
      std::size_t low = 0, high = children.size();
      while (low < high) {
         std::size_t middle = (low + high) / 2;
         if (children[middle].byte() < key) low = middle + 1;
         else high = middle;
      }
      return children.begin() + static_cast<std::ptrdiff_t>(low);
   }
   static typename std::vector<Edge>::iterator lowerBound(std::vector<Edge>& children, unsigned char byte) {
      const auto& constant = children;
      return children.begin() + (lowerBound(constant, byte) - constant.begin());
   }

   std::vector<Node> nodes;
   std::vector<Value> values;
};

}
