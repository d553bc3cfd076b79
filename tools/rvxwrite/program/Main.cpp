// rvxwrite [--metadata] OUT.rvx SCHEMA TABLE COLUMN... < rows
//
// Writes one table of an extract package, with --metadata also the SYS tables describing it. A
// COLUMN is NAME:int1|int2|int4|int8[:ENCODING], NAME:text[:ENCODING] (UTF-8 values) or
// NAME:text16[:ENCODING] (UTF-16 values); ENCODING is none (the default), for, delta, affine, rle or
// dict. Each input line is a row, its fields separated by tabs; an empty field or \N is NULL.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <iostream>
#include <sstream>

namespace {

using namespace norda::rvxwrite;

// Keeps empty parts, which the callers need to count fields. Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
   std::vector<std::string> parts;
   std::string part;
   std::istringstream in(text);
   while (std::getline(in, part, separator)) parts.push_back(part);
   // getline() reports nothing after a final separator, so "a:" would lose its empty second part
   // without this.
   if (!text.empty() && text.back() == separator) parts.emplace_back();
   return parts;
}

int run(int argc, char** argv) {
   // The option counts only as the first argument. Stepping past it puts OUT.rvx at argv[1] either
   // way, with the columns from argv[4] on.
   bool metadata = argc > 1 && std::string(argv[1]) == "--metadata";
   if (metadata) {
      --argc;
      ++argv;
   }
   if (argc < 5) {
      std::cerr << "usage: rvxwrite [--metadata] OUT.rvx SCHEMA TABLE NAME:TYPE[:ENCODING]... < rows\n";
      return 2;
   }
   // Ties a field's position in the row to its column, since integers and texts are collected
   // apart. For a:int4 b:text c:int8 the slots are integer 0, text 0 and integer 1.
   struct Slot {
      bool text;
      size_t index;
   };
   std::vector<IntegerColumn> integers;
   std::vector<TextColumn> texts;
   std::vector<Slot> slots;
   for (int i = 4; i < argc; ++i) {
      std::vector<std::string> spec = split(argv[i], ':');
      if (spec.size() < 2 || spec.size() > 3) throw std::invalid_argument(std::string("bad column ") + argv[i]);
      // Taken as it is; an unknown name is refused by encodeColumn() after the rows have been
      // read.
      std::string encoding = spec.size() == 3 ? spec[2] : "none";
      if (spec[1] == "text" || spec[1] == "text16") {
         TextColumn column;
         column.name = norda::rvx::toUtf16(spec[0]);
         column.encoding = encoding;
         column.scale = spec[1] == "text16" ? 2 : 1;
         // The slot is noted before the column is added, so that the size is the new column's
         // index.
         slots.push_back({true, texts.size()});
         texts.push_back(std::move(column));
      } else if (spec[1].size() == 4 && spec[1].rfind("int", 0) == 0 && std::string("1248").find(spec[1][3]) != std::string::npos) {
         IntegerColumn column;
         column.name = norda::rvx::toUtf16(spec[0]);
         // The digit is the width in bytes, not bits: int8 is a 64-bit column.
         column.width = static_cast<uint32_t>(spec[1][3] - '0');
         column.encoding = encoding;
         slots.push_back({false, integers.size()});
         integers.push_back(std::move(column));
      } else {
         throw std::invalid_argument("bad column type " + spec[1]);
      }
   }
   std::string line;
   // Rows count from 1 for the error message. Each accepted row adds one value to every column, so
   // all columns end up equally long.
   for (size_t row = 1; std::getline(std::cin, line); ++row) {
      std::vector<std::string> fields = split(line, '\t');
      if (fields.size() != slots.size()) throw std::invalid_argument("row " + std::to_string(row) + " has another field count");
      for (size_t i = 0; i < fields.size(); ++i) {
         bool null = fields[i].empty() || fields[i] == "\\N";
         if (slots[i].text) texts[slots[i].index].values.push_back(null ? std::nullopt : std::optional(fields[i]));
         else integers[slots[i].index].values.push_back(null ? std::nullopt : std::optional(std::stoll(fields[i])));
      }
   }
   ExtractWriter writer;
   writer.addTable(norda::rvx::toUtf16(argv[2]), norda::rvx::toUtf16(argv[3]), integers, texts);
   if (metadata) writer.addMetadataTables();
   // The output is opened only after the whole package has been built, so a bad row or a column
   // its encoding cannot hold leaves an existing file as it was.
   writeFile(argv[1], writer.package().build());
   return 0;
}

}

// Exit codes: 0 when the package is written, 1 for an error reported here, 2 from run() for a
// wrong call. norda::RuntimeException has a handler of its own because its text comes from
// message.localized(), not what().
int main(int argc, char** argv) {
   try {
      return run(argc, argv);
   } catch (const std::exception& error) {
      std::cerr << "rvxwrite: " << error.what() << "\n";
      return 1;
   } catch (const norda::RuntimeException& error) {
      std::cerr << "rvxwrite: " << error.message.localized() << "\n";
      return 1;
   }
}
