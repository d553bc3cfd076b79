// The layout of a fixed-size record holding one value of every column, with null indicator bits.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace norda {

class TupleLayout {
   public:
   // A column to lay out, in declaration order.
   struct Column {
      std::string name;
      Type type;
   };
   struct Entry {
      std::string name;
      // Number among the entries with a non-zero size, in placement order; -1 for size 0.
      int32_t slot = -1;
      uint32_t offset = 0;
      uint32_t size = 0;
   };
   struct ColumnEntry : Entry {
      Type type;
      // 0 for a column that is not nullable, else the 1-based number of its null indicator bit.
      uint32_t nullIndex = 0;
   };

   // Bytes laid out; after build the record size including null indicators and padding.
   uint32_t total = 0;
   uint32_t slotCount = 0;
   // One entry per column, in declaration order.
   std::vector<ColumnEntry> columns;
   Entry nullIndicators;
   Entry padding;

   // Size and alignment of a value of the type.
   static std::pair<uint32_t, uint32_t> columnSize(const Type& type);
   static std::pair<uint32_t, uint32_t> columnSize(BasicType basicType);

   // Lays the columns out: larger values first (declaration order among equal sizes), then one
   // null indicator bit per nullable column, then padding to the largest alignment.
   void build(std::span<const Column> input);

   private:
   void place(Entry& entry, std::string name, uint32_t size);
};

}
