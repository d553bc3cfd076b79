// The format-independent layer over the external formats: one stateless logic object per format
// kind, handed out by kind, and what every format builds to read its data.
#pragma once

#include "cts/algebra/operator/Scan.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda {

class ExperimentalFeature;
template <class T>
class Setting;

namespace sqlparser {
class Node;
}

namespace algebra {
class ExternalFormatScan;
class ExternalFormatSource;
}

extern ExperimentalFeature externalFormatArrowFeature;   // experimental_external_format_arrow
extern ExperimentalFeature externalFormatParquetFeature; // experimental_external_format_parquet
extern ExperimentalFeature externalFormatRCFileFeature;  // experimental_external_format_rcfile
extern ExperimentalFeature externalFormatSequenceFileFeature; // experimental_external_format_sequencefile
extern Setting<bool> rvxScanOnceDefault;                    // rvx_scan_once_default

// What the option list says of a table's columns by name, resolved once the columns are known.
struct ExternalFormatSchemaOptions {
   virtual ~ExternalFormatSchemaOptions();
};

// A column of the table an external format reads or writes.
struct ExternalFormatColumn {
   std::string name;
   Type type;
};

class ExternalFormatLogic {
   public:
   ExternalFormatLogic() = default;
   ExternalFormatLogic(const ExternalFormatLogic&) = delete;
   ExternalFormatLogic& operator=(const ExternalFormatLogic&) = delete;
   virtual ~ExternalFormatLogic();

   // The process-wide logic of the kind. Arrow and Parquet are refused (0A000) while their
   // experimental gates are off, at every use.
   static const ExternalFormatLogic& forFormat(ExternalFormat kind);

   // The format a statement means: the BINARY and CSV keywords and the option "format" of the
   // option list (an AST list, or null), the old-style BINARY marker, else the extension of the
   // path (null for none), else text. A restricted session may use only csv, json, nordabinary
   // and text. 42601 for conflicting or unknown formats.
   static ExternalFormat determineFormat(const sqlparser::Node* options, const sqlparser::Node* binary, const std::string* path,
      bool restricted);

   // The parsed option list: the options record and what of it names columns (null for formats
   // without such options).
   struct ParsedOptions {
      ExternalFormatOptions options;
      std::unique_ptr<ExternalFormatSchemaOptions> schemaOptions;
   };
   // The option list of a statement (an AST list, or null) for this format; the old-style
   // DELIMITER clause (null for none) counts as an option "delimiter" given first. forWriting is
   // true for COPY TO. Every option error is 42601.
   virtual ParsedOptions parseOptions(bool forWriting, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const = 0;
   // Completes the options against the table's columns, in order (42601 for a column the options
   // name that the table lacks, and for options the column types do not allow).
   virtual void checkSchema(const ExternalFormatSchemaOptions* schemaOptions, const std::vector<ExternalFormatColumn>& columns,
      ExternalFormatOptions& options) const;
   // The columns the file at path (opened as connection, which may be empty) is read as when its
   // reference names none, or nothing when the format cannot tell them: JSON lines are one JSON
   // value each, an extract file describes its tables; the other formats cannot tell.
   virtual std::optional<std::vector<ExternalFormatColumn>> inferSchema(const std::string& path, const ExternalFormatOptions& options,
      const std::shared_ptr<void>& connection) const;
   // The check of checkSchema for columns that inferSchema gave; by default the same check.
   virtual void checkInferredSchema(const std::vector<ExternalFormatColumn>& columns, ExternalFormatOptions& options) const;
   // The format's open handle on the file, shared by the analysis and the scan; only extract files
   // keep one, so the default is empty.
   virtual std::shared_ptr<void> retrieveConnection(const std::string& path, const ExternalFormatOptions& options) const;
   // What the format knows of a file's contents for the named columns, in order, without reading
   // its rows. The formats here store nothing of the kind, so the default is the record that is
   // not valid (10000 rows, no columns).
   virtual ExternalTableStatistics gatherStatistics(const std::string& path, const ExternalFormatOptions& options,
      const std::vector<std::string>& columnNames, const std::shared_ptr<void>& connection) const;

   // The scan of the format over the source (whose ownership passes): one value per column, in
   // order, under the columns' names; the name is what the operator calls its table (empty for
   // COPY FROM) and the column positions become its key. The options must hold the format's own
   // alternative (else std::bad_variant_access). A format that cannot be scanned here raises
   // 0A000 naming it.
   virtual std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name,
      std::unique_ptr<algebra::ExternalFormatSource> source, std::vector<algebra::ValueColumn> columns,
      const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const = 0;
};

}
