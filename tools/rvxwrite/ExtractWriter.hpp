// The directory layout of an extract: ".database.type", a directory per schema, a directory per
// table and, per column, a ".type" property file, its ".data" file and, for text, its ".dict" heap.
#pragma once

#include "tools/rvxwrite/PackageWriter.hpp"

#include <map>
#include <optional>
#include <utility>

namespace norda::rvxwrite {

struct IntegerColumn {
   std::u16string name;
   // Bytes per value: 1, 2, 4 or 8.
   uint32_t width = 4;
   // "none", "for", "delta", "affine", "rle" or "dict".
   std::string encoding = "none";
   // A missing value is written as the width's NULL marker.
   std::vector<std::optional<int64_t>> values;
   // 0: the values themselves; 1, 2, 4 or 8: tokens of that width into a fixed-width heap of the values
   // ("array" compression), a missing value as the all-ones token.
   uint32_t tokenWidth = 0;
};

struct TextColumn {
   std::u16string name;
   // Bytes per token in the column's data.
   uint32_t tokenWidth = 4;
   std::string encoding = "none";
   // A fixed-width heap holds values of exactly heapSize bytes; a variable-width one values of up to heapSize.
   bool fixedHeap = false;
   uint64_t heapSize = 255;
   // The text's code unit width in the heap: 1 UTF-8, 2 UTF-16 (little-endian); values are given in UTF-8.
   uint32_t scale = 1;
   // A missing value is written as the all-ones token.
   std::vector<std::optional<std::string>> values;
};

class ExtractWriter {
   public:
   ExtractWriter();

   // Lines of a column's ".type" file beyond those the writer makes; a name given twice reads as
   // its later value.
   using ExtraProperties = std::map<std::u16string, std::vector<std::pair<std::string, std::string>>>;

   void addTable(const std::u16string& schema, const std::u16string& table, const std::vector<IntegerColumn>& integers,
      const std::vector<TextColumn>& texts, const ExtraProperties& extra = {});
   // The optional metadata schema "SYS": SCHEMAS, SCHEMAPROPS, TABLES, TABLEPROPS, COLUMNS and
   // COLUMNPROPS describing the tables added so far, with their properties as key/value rows.
   void addMetadataTables();
   // The package builder, for files of one's own beside the tables.
   PackageWriter& package() { return writer; }

   private:
   struct Described {
      int64_t id;
      int64_t parent;
      std::string name;
      std::vector<std::pair<std::string, std::string>> properties;
   };

   // Writes the column files; returns each column's properties in the order of integers, then texts.
   std::vector<std::vector<std::pair<std::string, std::string>>> writeColumns(const std::u16string& directory,
      const std::vector<IntegerColumn>& integers, const std::vector<TextColumn>& texts, const ExtraProperties& extra = {});

   PackageWriter writer;
   std::vector<Described> schemas, tables, columns;
   int64_t nextId = 1;
};

}
