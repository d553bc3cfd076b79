// The directory layout of an extract: ".database.type", a directory per schema, a directory per
// table and, per column, a ".type" property file, its ".data" file and, for text, its ".dict" heap.
#pragma once

#include "tools/rvxwrite/PackageWriter.hpp"

#include <optional>

namespace norda::rvxwrite {

struct IntegerColumn {
   std::u16string name;
   // Bytes per value: 1, 2, 4 or 8.
   uint32_t width = 4;
   // "none", "for", "delta", "affine", "rle" or "dict".
   std::string encoding = "none";
   // A missing value is written as the width's NULL marker.
   std::vector<std::optional<int64_t>> values;
};

struct TextColumn {
   std::u16string name;
   // Bytes per token in the column's data.
   uint32_t tokenWidth = 4;
   std::string encoding = "none";
   // A fixed-width heap holds values of exactly heapSize bytes; a variable-width one values of up to heapSize.
   bool fixedHeap = false;
   uint64_t heapSize = 255;
   // A missing value is written as the all-ones token.
   std::vector<std::optional<std::string>> values;
};

class ExtractWriter {
   public:
   ExtractWriter();

   void addTable(const std::u16string& schema, const std::u16string& table, const std::vector<IntegerColumn>& integers,
      const std::vector<TextColumn>& texts);
   // The package builder, for files of one's own beside the tables.
   PackageWriter& package() { return writer; }

   private:
   PackageWriter writer;
};

}
