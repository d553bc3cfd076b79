// The parsed options of an external file format, as external tables and streams keep them: the
// format's kind and the options of that format's family.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace norda {

struct CSVColumnOptions {
   bool forceNull = false;
   bool forceNotNull = false;
   bool truncate = false;

   friend bool operator==(const CSVColumnOptions&, const CSVColumnOptions&) = default;
};

// Delimited text; the defaults are those of the text format.
struct CSVOptions {
   enum class Format : uint8_t { CSV = 0, Text = 1 };

   bool sanitize = false;
   std::vector<CSVColumnOptions> options;
   Format format = Format::Text;
   char delimiter = '\t';
   std::string null = "\\N";
   char quote = '"';
   char escape = '"';
   bool header = false;
   bool fileOrder = false;

   friend bool operator==(const CSVOptions&, const CSVOptions&) = default;
};

struct ArrowOptions {
   bool sanitize = false;
   friend bool operator==(const ArrowOptions&, const ArrowOptions&) = default;
};

struct ParquetOptions {
   bool sanitize = false;
   friend bool operator==(const ParquetOptions&, const ParquetOptions&) = default;
};

struct BinaryOptions {
   bool sanitize = false;
   friend bool operator==(const BinaryOptions&, const BinaryOptions&) = default;
};

struct HiveOptions {
   bool sanitize = false;
   bool textSerDe = false;
   friend bool operator==(const HiveOptions&, const HiveOptions&) = default;
};

// Copying copies the kind and the active alternative.
struct ExternalTableOptions {
   uint8_t format = 1;
   std::variant<CSVOptions, ArrowOptions, ParquetOptions, BinaryOptions, HiveOptions> formatOptions;

   friend bool operator==(const ExternalTableOptions&, const ExternalTableOptions&) = default;
};

}
