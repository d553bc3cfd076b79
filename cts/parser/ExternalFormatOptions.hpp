// How an external file is read or written: its format and the options record of that format, as COPY,
// external tables and the file-scanning table functions carry them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace norda {

enum class ExternalFormat : uint8_t {
   ApacheArrow = 0,
   Csv = 1,
   Json = 2,
   NordaBinary = 3,
   Parquet = 4,
   Binary = 5,
   RCFile = 6,
   Sequence = 7,
   RVX = 8,
   Text = 9,
};

// The delimited style of the csv, text and json formats.
enum class CSVFormat : uint32_t { Csv = 0, Text = 1 };

struct CSVColumnOptions {
   bool forceNull = false;
   bool forceNotNull = false;
   bool truncate = false;

   bool operator==(const CSVColumnOptions&) const = default;
};

// The delimited-text options; a NUL separator byte means the separator is not used.
struct CSVOptions {
   bool sanitize = false;
   // One entry per column once the options are resolved against a table; empty before.
   std::vector<CSVColumnOptions> columnOptions;
   char delimiter = '\t';
   std::string null = "\\N";
   char quote = '"';
   char escape = '"';
   bool header = false;
   CSVFormat format = CSVFormat::Text;
   bool fileOrder = false;

   // Comma-separated, with the empty text for NULL.
   void setCsvDefaults();
   // For formats without separators: no delimiter, quote or escape, the empty text for NULL.
   void clearSeparators();

   bool operator==(const CSVOptions&) const = default;
};

struct ApacheArrowOptions {
   bool sanitize = false;

   bool operator==(const ApacheArrowOptions&) const = default;
};

struct ParquetOptions {
   bool sanitize = false;

   bool operator==(const ParquetOptions&) const = default;
};

struct BinaryOptions {
   bool sanitize = false;

   bool operator==(const BinaryOptions&) const = default;
};

struct HiveOptions {
   bool sanitize = false;
   // The rows are text-serialised (else binary-serialised).
   bool textSerDe = false;

   bool operator==(const HiveOptions&) const = default;
};

// The options of an extract file: which table of it to read, and which records.
struct RVXOptions {
   bool sanitize = false;
   std::string schema = "Extract";
   std::string table = "Extract";
   bool omitNumberOfRecords = false;
   // The option reader starts it from the setting rvx_scan_once_default.
   bool scanOnce = false;
   int64_t offset = 0;
   // -1: every record.
   int64_t limit = -1;

   // scanOnce only says how the file is read, not what is read, so it is left out.
   bool operator==(const RVXOptions& other) const;
};

struct ExternalFormatOptions {
   ExternalFormat format = ExternalFormat::Csv;
   // The alternative's index is its tag; a default record holds the delimited-text options.
   std::variant<CSVOptions, ApacheArrowOptions, ParquetOptions, BinaryOptions, HiveOptions, RVXOptions> formatOptions;
};

}
