// The logic objects of the external formats: the delimited-text formats, JSON lines, the binary COPY
// formats, the Hive formats, Arrow and the extract format read their options and build their scans;
// Parquet reads its options but has no scan yet and refuses to build one.
#include "cts/semana/ExternalFormatLogic.hpp"

#include "cts/algebra/operator/ApacheArrowScan.hpp"
#include "cts/algebra/operator/BinaryScan.hpp"
#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/RCFileScan.hpp"
#include "cts/algebra/operator/RVXScan.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "cts/semana/ExternalFormatOptionRules.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/RVXScan.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"

#include <variant>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/cts/semana/ExternalFormatLogic";

// CSV or TEXT: the kind decides which rules the scan follows.
class DelimitedTextLogic : public ExternalFormatLogic {
   public:
   explicit DelimitedTextLogic(CSVFormat format) : format(format) {}

   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      return parseDelimitedTextOptions(format == CSVFormat::Csv ? ExternalFormat::Csv : ExternalFormat::Text, options, legacyDelimiter);
   }

   void checkSchema(const ExternalFormatSchemaOptions* schemaOptions, const std::vector<ExternalFormatColumn>& columns,
      ExternalFormatOptions& options) const override {
      applyDelimitedTextSchema(schemaOptions, columns, options);
   }

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      CSVOptions csv = std::get<CSVOptions>(options.formatOptions);
      csv.format = format;
      return std::make_unique<algebra::CSVScan>(std::move(name), std::move(columns), std::move(statistics), std::move(columnPositions),
         std::move(source), std::move(csv));
   }

   private:
   CSVFormat format;
};

class CsvLogic final : public DelimitedTextLogic {
   public:
   CsvLogic() : DelimitedTextLogic(CSVFormat::Csv) {}
};

class TextLogic final : public DelimitedTextLogic {
   public:
   TextLogic() : DelimitedTextLogic(CSVFormat::Text) {}
};

// JSON lines: each line is one json value, read by the delimited-text scan with no separator at all.
class JSONLogic final : public ExternalFormatLogic {
   public:
   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = ExternalFormat::Json;
      CSVOptions lines;
      lines.clearSeparators();
      walkFormatOptions(ExternalFormat::Json, options, legacyDelimiter,
         [&](const std::string& name, const sqlparser::Node* value) { return readSanitizeOption(name, value, lines.sanitize); });
      parsed.options.formatOptions = lines;
      return parsed;
   }

   void checkSchema(const ExternalFormatSchemaOptions*, const std::vector<ExternalFormatColumn>& columns, ExternalFormatOptions& options) const override {
      if (columns.size() != 1 || columns[0].type.getTag() != TypeTag::JSON)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "external JSON table needs exactly one JSON column"));
      std::get<CSVOptions>(options.formatOptions).columnOptions.resize(columns.size());
   }

   std::optional<std::vector<ExternalFormatColumn>> inferSchema(const std::string&, const ExternalFormatOptions&,
      const std::shared_ptr<void>&) const override {
      return std::vector<ExternalFormatColumn>{{"json", Type(TypeTag::JSON, false)}};
   }

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      return std::make_unique<algebra::CSVScan>(std::move(name), std::move(columns), std::move(statistics), std::move(columnPositions),
         std::move(source), std::get<CSVOptions>(options.formatOptions));
   }
};

// The engine's own binary COPY format or the PostgreSQL one.
class BinaryFormatLogic : public ExternalFormatLogic {
   public:
   explicit BinaryFormatLogic(bool nordabinary) : nordabinary(nordabinary) {}

   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = nordabinary ? ExternalFormat::NordaBinary : ExternalFormat::Binary;
      BinaryOptions binary;
      walkFormatOptions(parsed.options.format, options, legacyDelimiter,
         [&](const std::string& name, const sqlparser::Node* value) { return readSanitizeOption(name, value, binary.sanitize); });
      parsed.options.formatOptions = binary;
      return parsed;
   }

   void checkSchema(const ExternalFormatSchemaOptions*, const std::vector<ExternalFormatColumn>& columns, ExternalFormatOptions&) const override {
      // The row header counts the fields in 16 bits.
      if (columns.size() > 32767) throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "too many columns for binary mode"));
   }

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      return std::make_unique<algebra::BinaryScan>(std::move(name), std::move(columns), std::move(statistics),
         std::move(columnPositions), std::move(source), nordabinary, std::get<BinaryOptions>(options.formatOptions));
   }

   private:
   bool nordabinary;
};

class NordaBinaryLogic final : public BinaryFormatLogic {
   public:
   NordaBinaryLogic() : BinaryFormatLogic(true) {}
};

class PGBinaryLogic final : public BinaryFormatLogic {
   public:
   PGBinaryLogic() : BinaryFormatLogic(false) {}
};

// RCFile and SequenceFile data share one scan, which tells the two by the file header.
class HiveFormatLogic : public ExternalFormatLogic {
   public:
   explicit HiveFormatLogic(ExternalFormat kind) : kind(kind) {}

   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = kind;
      HiveOptions hive;
      hive.textSerDe = true;
      walkFormatOptions(kind, options, legacyDelimiter, [&](const std::string& name, const sqlparser::Node* value) {
         if (name != "serde") return false;
         std::string serde = ASTHelper::getOptionString(value);
         if (serde == "text" || serde == "ColumnarSerDe")
            hive.textSerDe = true;
         else if (serde == "binary" || serde == "LazyBinaryColumnarSerDe")
            hive.textSerDe = false;
         else
            throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "unknown SerDe '{0}'", serde));
         return true;
      });
      if (kind == ExternalFormat::Sequence && !hive.textSerDe)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "SequenceFiles can only be read with text serialization"));
      parsed.options.formatOptions = hive;
      return parsed;
   }

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      bool textSerDe = std::get<HiveOptions>(options.formatOptions).textSerDe;
      return std::make_unique<algebra::RCFileScan>(std::move(name), std::move(columns), std::move(statistics),
         std::move(columnPositions), std::move(source), textSerDe);
   }

   private:
   ExternalFormat kind;
};

class RCFileLogic final : public HiveFormatLogic {
   public:
   RCFileLogic() : HiveFormatLogic(ExternalFormat::RCFile) {}
};
class SequenceFileLogic final : public HiveFormatLogic {
   public:
   SequenceFileLogic() : HiveFormatLogic(ExternalFormat::Sequence) {}
};

// Arrow IPC files take no option; the scan maps its file, so only a server file can be read.
class ApacheArrowLogic final : public ExternalFormatLogic {
   public:
   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = ExternalFormat::ApacheArrow;
      walkFormatOptions(ExternalFormat::ApacheArrow, options, legacyDelimiter, [](const std::string&, const sqlparser::Node*) { return false; });
      parsed.options.formatOptions = ApacheArrowOptions{};
      return parsed;
   }

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      if (source->getKind() != algebra::ExternalFormatSource::Kind::File)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Apache Arrow data can only be read from a server file."));
      return std::make_unique<algebra::ApacheArrowScan>(std::move(name), std::move(columns), std::move(statistics), std::move(columnPositions),
         std::move(source), std::get<ApacheArrowOptions>(options.formatOptions));
   }
};

// A format whose scan has no generated code yet: its options are read, its scan is refused.
class UnscannedFormatLogic : public ExternalFormatLogic {
   public:
   explicit UnscannedFormatLogic(ExternalFormat kind) : kind(kind) {}

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string, std::unique_ptr<algebra::ExternalFormatSource>,
      std::vector<algebra::ValueColumn>, const ExternalFormatOptions&, ExternalTableStatistics, std::vector<uint32_t>) const override {
      refuseScan();
   }

   protected:
   [[noreturn]] void refuseScan() const {
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Scans of the external format '{0}' are not supported yet.",
            enumMapperOf(kind).nameOf(static_cast<int32_t>(kind))));
   }

   ExternalFormat kind;
};

// Parquet takes no option.
class ParquetLogic final : public UnscannedFormatLogic {
   public:
   ParquetLogic() : UnscannedFormatLogic(ExternalFormat::Parquet) {}

   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = kind;
      walkFormatOptions(kind, options, legacyDelimiter, [](const std::string&, const sqlparser::Node*) { return false; });
      parsed.options.formatOptions = ParquetOptions{};
      return parsed;
   }
};

// An extract file holds tables named by schema and table; the options say which one is read, from which record on and
// how many. The file is opened once per statement and shared through the connection cache.
class RVXLogic final : public ExternalFormatLogic {
   public:
   ParsedOptions parseOptions(bool, const sqlparser::Node* options, const sqlparser::Node* legacyDelimiter) const override {
      ParsedOptions parsed;
      parsed.options.format = ExternalFormat::RVX;
      RVXOptions rvx;
      rvx.scanOnce = rvxScanOnceDefault.get();
      walkFormatOptions(ExternalFormat::RVX, options, legacyDelimiter, [&](const std::string& name, const sqlparser::Node* value) {
         if (name == "table") {
            // The text up to the first dot names the schema, the rest the table; without a dot the schema stays.
            std::string text = ASTHelper::getOptionString(value);
            if (size_t dot = text.find('.'); dot != std::string::npos) {
               rvx.schema = text.substr(0, dot);
               rvx.table = text.substr(dot + 1);
            } else {
               rvx.table = std::move(text);
            }
         } else if (name == "offset" || name == "limit") {
            // A negative number is a signed literal, not a token.
            if (!value) ASTHelper::checkOptionLiteral(value);
            (name == "offset" ? rvx.offset : rvx.limit) = ASTHelper::getIntegerConstant(value);
         } else if (name == "omitnor") {
            rvx.omitNumberOfRecords = true;
         } else if (name == "scanonce") {
            rvx.scanOnce = true;
         } else if (name == "sanitize") {
            rvx.sanitize = ASTHelper::getBooleanOption(value);
         } else {
            return false;
         }
         return true;
      });
      parsed.options.formatOptions = std::move(rvx);
      return parsed;
   }

   std::shared_ptr<void> retrieveConnection(const std::string& path, const ExternalFormatOptions& options) const override {
      const RVXOptions& rvx = std::get<RVXOptions>(options.formatOptions);
      return RVXScan::retrieveConnection(path, rvx.schema, rvx.table);
   }

   std::optional<std::vector<ExternalFormatColumn>> inferSchema(const std::string& path, const ExternalFormatOptions& options,
      const std::shared_ptr<void>& connection) const override {
      std::vector<ExternalFormatColumn> columns;
      for (rvx::InferredColumn& column : RVXScan::inferSchema(path, runtimeOptions(options), connectionOf(connection)))
         columns.push_back({std::move(column.name), column.type});
      return columns;
   }

   ExternalTableStatistics gatherStatistics(const std::string& path, const ExternalFormatOptions& options, const std::vector<std::string>& columnNames,
      const std::shared_ptr<void>& connection) const override {
      rvx::ExtractStatistics gathered = RVXScan::gatherStatistics(path, runtimeOptions(options), columnNames, connectionOf(connection));
      ExternalTableStatistics statistics;
      statistics.valid = true;
      statistics.cardinality = gathered.cardinality;
      statistics.timestamp = gathered.timestamp;
      for (const auto& column : gathered.columns) statistics.columns.push_back({column.unique, column.distinctValues});
      return statistics;
   }

   // omitnor asks the file for the table's columns, so a statement that lists them may not give it.
   void checkSchema(const ExternalFormatSchemaOptions*, const std::vector<ExternalFormatColumn>&, ExternalFormatOptions& options) const override {
      if (std::get<RVXOptions>(options.formatOptions).omitNumberOfRecords)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "'omitnor' option only allowed if schema is not given explicitly"));
   }
   void checkInferredSchema(const std::vector<ExternalFormatColumn>&, ExternalFormatOptions&) const override {}

   std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name, std::unique_ptr<algebra::ExternalFormatSource> source,
      std::vector<algebra::ValueColumn> columns, const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const override {
      if (source->getKind() != algebra::ExternalFormatSource::Kind::File)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Data of the external format 'rvx' can only be read from a server file."));
      return std::make_unique<algebra::RVXScan>(std::move(name), std::move(columns), std::move(statistics), std::move(columnPositions),
         std::move(source), std::get<RVXOptions>(options.formatOptions), nullptr);
   }

   private:
   static RVXScan::Options runtimeOptions(const ExternalFormatOptions& options) {
      return algebra::runtimeOptionsOf(std::get<RVXOptions>(options.formatOptions));
   }
   static std::shared_ptr<rvx::RVXConnection> connectionOf(const std::shared_ptr<void>& connection) {
      return std::static_pointer_cast<rvx::RVXConnection>(connection);
   }
};

// In the order of their creation.
const ApacheArrowLogic apacheArrowLogic;
const CsvLogic csvLogic;
const NordaBinaryLogic nordaBinaryLogic;
const ParquetLogic parquetLogic;
const PGBinaryLogic pgBinaryLogic;
const RCFileLogic rcFileLogic;
const SequenceFileLogic sequenceFileLogic;
const RVXLogic rvxLogic;
const TextLogic textLogic;
const JSONLogic jsonLogic;

}

Setting<bool> rvxScanOnceDefault(SettingOptions::Public, "rvx_scan_once_default",
   "An optimization hint for the RVXScan. If set, we eagerly release the scanned memory from our working set as soon as possible. "
   "This is currently a no-op on Posix systems.",
   false);

ExperimentalFeature externalFormatArrowFeature("external_format_arrow", "Enables scanning Apache Arrow files.",
   LocalizedString(modulePath, "Apache Arrow scan is disabled."), "Feature has insufficient test coverage and is incomplete.",
   1078573);
ExperimentalFeature externalFormatParquetFeature("external_format_parquet", "Enables scanning Parquet files.",
   LocalizedString(modulePath, "Parquet scan is disabled."), "Feature is not implemented yet.", 1190691);

ExperimentalFeature externalFormatRCFileFeature("external_format_rcfile", "Enables RCFile for external formats.",
   LocalizedString(modulePath, "Support for RCFiles is disabled."), "Feature has insufficient test coverage.", 880437);
ExperimentalFeature externalFormatSequenceFileFeature("external_format_sequencefile", "Enables SequenceFile as external format.",
   LocalizedString(modulePath, "Support for SequenceFile is disabled."), "Feature has insufficient test coverage.", 880437);

ExternalFormatLogic::~ExternalFormatLogic() = default;

void ExternalFormatLogic::checkSchema(const ExternalFormatSchemaOptions*, const std::vector<ExternalFormatColumn>&, ExternalFormatOptions&) const {}

std::optional<std::vector<ExternalFormatColumn>> ExternalFormatLogic::inferSchema(const std::string&, const ExternalFormatOptions&,
   const std::shared_ptr<void>&) const {
   return std::nullopt;
}

void ExternalFormatLogic::checkInferredSchema(const std::vector<ExternalFormatColumn>& columns, ExternalFormatOptions& options) const {
   checkSchema(nullptr, columns, options);
}

std::shared_ptr<void> ExternalFormatLogic::retrieveConnection(const std::string&, const ExternalFormatOptions&) const { return nullptr; }

ExternalTableStatistics ExternalFormatLogic::gatherStatistics(const std::string&, const ExternalFormatOptions&, const std::vector<std::string>&,
   const std::shared_ptr<void>&) const {
   return ExternalTableStatistics();
}

const ExternalFormatLogic& ExternalFormatLogic::forFormat(ExternalFormat kind) {
   switch (kind) {
      case ExternalFormat::ApacheArrow: externalFormatArrowFeature.ensureEnabled(LocalizedString()); return apacheArrowLogic;
      case ExternalFormat::Csv: return csvLogic;
      case ExternalFormat::Json: return jsonLogic;
      case ExternalFormat::NordaBinary: return nordaBinaryLogic;
      case ExternalFormat::Parquet: externalFormatParquetFeature.ensureEnabled(LocalizedString()); return parquetLogic;
      case ExternalFormat::Binary: return pgBinaryLogic;
      case ExternalFormat::RCFile: return rcFileLogic;
      case ExternalFormat::Sequence: return sequenceFileLogic;
      case ExternalFormat::RVX: return rvxLogic;
      case ExternalFormat::Text: return textLogic;
   }
   RuntimeException::throwAssertionFailed("an external format kind outside 0 to 9");
}

}
