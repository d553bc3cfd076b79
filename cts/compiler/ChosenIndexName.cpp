// Index names chosen from the table and its columns, within the 63 bytes an identifier keeps.
#include "cts/compiler/ChosenIndexName.hpp"

#include <algorithm>
#include <cstddef>

namespace norda {

namespace {

constexpr size_t maxNameBytes = 63;

// The longest prefix of at most limit bytes that does not end inside a UTF-8 character.
size_t clipLength(const std::string& text, size_t limit) {
   size_t length = std::min(limit, text.size());
   while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
   return length;
}

// Repeated column names get a number so that each part of the name is distinct: v, v1, v2.
std::vector<std::string> distinctColumnNames(const std::vector<std::string>& columns) {
   std::vector<std::string> result;
   for (const std::string& original : columns) {
      std::string name = original;
      for (int suffix = 1; std::find(result.begin(), result.end(), name) != result.end(); ++suffix) {
         std::string digits = std::to_string(suffix);
         name = original.substr(0, clipLength(original, maxNameBytes - digits.size())) + digits;
      }
      result.push_back(std::move(name));
   }
   return result;
}

// The column part: the names joined by underscores, ending once it reaches the length of a name.
std::string joinedColumnNames(const std::vector<std::string>& columns) {
   std::string joined;
   for (const std::string& column : columns) {
      if (!joined.empty()) joined += '_';
      joined += column.substr(0, clipLength(column, maxNameBytes));
      if (joined.size() > maxNameBytes) break;
   }
   return joined;
}

// table_columns_label, the longer of the first two parts shortened first until the whole fits.
std::string objectName(const std::string& table, const std::string& columns, const std::string& label) {
   size_t available = maxNameBytes - label.size() - 2;
   size_t tableBytes = table.size(), columnBytes = columns.size();
   while (tableBytes + columnBytes > available) {
      if (tableBytes > columnBytes)
         --tableBytes;
      else
         --columnBytes;
   }
   return table.substr(0, clipLength(table, tableBytes)) + '_' + columns.substr(0, clipLength(columns, columnBytes)) + '_' + label;
}

}

std::string chooseIndexName(const std::string& table, const std::vector<std::string>& columns,
   const std::function<bool(const std::string&)>& taken) {
   std::string columnPart = joinedColumnNames(distinctColumnNames(columns));
   std::string name = objectName(table, columnPart, "idx");
   for (int pass = 1; taken(name); ++pass) name = objectName(table, columnPart, "idx" + std::to_string(pass));
   return name;
}

}
