/*
 * Turns the text properties and stored types of extract columns into SQL column definitions,
 * statistics and trace descriptions. Small readers of single properties (nullability, distinct
 * count, uniqueness, compression) keep no state, and the larger methods are built on them. Schema
 * inference only describes columns, while gathering statistics loads them, so there one column may
 * fail alone and a signal ends in an I/O error. Descriptions take the SQL type and access format
 * from the caller and do not infer them again. No lock is taken here: a caller that shares a table
 * through RVXConnection must hold that connection's lock.
 */
#include "rts/rvx/scan/RVXSchema.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/FileIdentity.hpp"
#include "rts/rvx/schema/Column.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <sstream>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "rts/rvx/scan/RVXSchema";
// The largest signed 32-bit number, so that columns without an ordinal sort behind those with a
// smaller one.
constexpr uint32_t noOrdinal = 2147483647;

// Names are picked by the enumerator's number, so the array must keep the order of datatype_class;
// a number past its end reads as USER.
const char* dataTypeName(datatype_class type) {
   static const char* const names[] = {"INDEX", "BOOLEAN", "INTEGER", "REAL", "DATE", "DATETIME", "DURATION", "USER", "SPATIAL"};
   auto index = static_cast<uint32_t>(type);
   return index < std::size(names) ? names[index] : "USER";
}

// Bound to the order of BasicType in the same way; a number past the end reads as Void.
const char* basicTypeName(BasicType type) {
   static const char* const names[] = {"Void", "UInt1", "Int16", "UInt32", "Int32", "UInt64", "Int64", "Double", "StringLike", "Data128"};
   auto index = static_cast<uint32_t>(type);
   return index < std::size(names) ? names[index] : "Void";
}

// "array " or "dictionary " with the heap's residency; nothing for an uncompressed column.
std::string compressionWords(const Column& column, ColumnCompression compression) {
   if (compression == ColumnCompression::None) return {};
   // A column without a dictionary object counts as non-resident.
   bool resident = column.GetDictionary() && column.GetDictionary()->IsResident();
   return std::string(compression == ColumnCompression::Array ? "array " : "dictionary ") +
      (resident ? "(resident)" : "(non-resident)");
}

// Reads the compression property again through getCompression, so describing a column with an
// unsupported compression raises 42804.
std::string formatText(const Column& column, const ColumnFormat& format) {
   ColumnCompression compression = RVXSchema::getCompression(column);
   std::string words = compressionWords(column, compression);
   switch (format.kind) {
      // An uncompressed column gives "direct value", one with a resident dictionary "dictionary
      // (resident) value".
      case ColumnFormatKind::ValueAccess: return (compression == ColumnCompression::None ? "direct" : words) + " value";
      case ColumnFormatKind::SlowHeapAccess: return "slow direct " + words + " heap access";
      case ColumnFormatKind::FastHeapAccess: return "fast direct " + words + " heap access";
      case ColumnFormatKind::LateMaterializedString: return "late-materialized string";
      case ColumnFormatKind::LateMaterializedUTF16String: return "late-materialized UTF-16 string";
   }
   return {};
}

std::string typeText(Type type) {
   std::ostringstream out;
   type.format(out, true, true);
   return out.str();
}

// The SQL type an extract column is read as.
Type inferredType(const Column& column) {
   bool nullable = RVXSchema::isNullable(column);
   uint64_t size = column.GetType()->size;
   switch (column.GetDatatypeClass()) {
      case datatype_class::index:
      case datatype_class::integer:
         // One-byte integers widen to smallint, the narrowest SQL integer used here; below, 4
         // bytes give integer and any other size bigint.
         if (size == 1 || size == 2) return Type(TypeTag::SmallInt, nullable);
         return Type(size == 4 ? TypeTag::Integer : TypeTag::BigInt, nullable);
      case datatype_class::boolean: return Type(TypeTag::Bool, nullable);
      // Reals of 4 bytes are delivered as double precision too, the one output the numeric kernels
      // have for them.
      case datatype_class::real: return Type(TypeTag::Double, nullable);
      case datatype_class::date: return Type(TypeTag::Date, nullable);
      case datatype_class::datetime: return Type(TypeTag::Timestamp, nullable);
      case datatype_class::duration: return Type(TypeTag::Time, nullable);
      case datatype_class::other: return Type(TypeTag::Varchar, nullable);
      case datatype_class::spatial: return Type(TypeTag::Geography, nullable);
   }
   return Type(TypeTag::Void, nullable);
}

}

bool RVXSchema::isNullable(const Column& column) {
   // The property's presence alone decides, its value is not read; a column that says nothing is
   // nullable.
   return !column.HasProperty(u"not-null");
}

// Parses by hand as much as forms a number: leading blanks, one sign, then digits up to the first
// other character. "12abc" gives 12, and text without digits gives 0, the same as a missing
// property.
int64_t RVXSchema::getDistinctCount(const Column& column) {
   if (!column.HasProperty(u"cardinality")) return 0;
   const std::u16string& text = column.GetProperty(u"cardinality");
   size_t at = 0;
   while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
   bool negative = false;
   if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
   int64_t value = 0;
   // Capping at 2^40 in each step keeps the next multiplication by ten far from overflow, however
   // many digits follow, and stays above the 32-bit range, so the clamp below still sees that the
   // number was too large: "5000000000" ends as 2147483647.
   for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) value = std::min<int64_t>(value * 10 + (text[at] - u'0'), int64_t(1) << 40);
   if (negative) value = -value;
   return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

bool RVXSchema::isUnique(const Column& column) {
   // The value must be exactly "unique"; a property with other text does not make the column
   // unique.
   return column.HasProperty(u"unique") && column.GetProperty(u"unique") == u"unique";
}

// The stored word "heap" stands for the dictionary kind. A missing property means uncompressed,
// but an unknown word is an error and not taken as uncompressed, since the values would then be
// read in the wrong layout.
ColumnCompression RVXSchema::getCompression(const Column& column) {
   if (!column.HasProperty(u"compression")) return ColumnCompression::None;
   const std::u16string& compression = column.GetProperty(u"compression");
   if (compression == u"array") return ColumnCompression::Array;
   if (compression == u"heap") return ColumnCompression::Dictionary;
   throw RuntimeException(makeSqlstate("42804"),
      LocalizedString("rts/rvx/scan/ScanLogic", "Column {0}: The RVX column compression {1} is not supported.",
         toUtf8(column.GetName()), toUtf8(compression)));
}

// The short form is a single line and returns early; the verbose form lists the column's
// properties, its stored type and then how it is read.
void RVXSchema::describeColumn(std::ostream& out, const std::string& tableName, const Column& column, Type target,
   const ColumnFormat& format, bool verbose) {
   const usrtype& type = *column.GetType();
   std::string name = toUtf8(column.GetName());
   std::string heapCached = format.heapCached == 1 ? " (heap cached)" : "";
   if (!verbose) {
      out << ">>> " << tableName << "." << name << "(" << toUtf8(type.type) << (isNullable(column) ? " nullable" : "") << ") => "
          << typeText(target) << ": " << formatText(column, format) << heapCached << "\n";
      return;
   }
   out << "===== " << tableName << "." << name << " ======\n";
   for (const auto& [key, value] : column.GetProperties()) out << toUtf8(key) << " -> " << toUtf8(value) << "\n";
   out << "type: " << static_cast<const void*>(&type) << "\n";
   out << "  size: " << type.size << "\n";
   out << "  scale: " << type.scale << "\n";
   out << "  precision: " << type.precision << "\n";
   out << "  datatype: " << toUtf8(type.datatype) << "\n";
   out << "  name: " << toUtf8(type.type) << "\n";
   // Indented by two blanks like the other fields of the type, which tells them from the column's
   // own properties above.
   for (const auto& [key, value] : type.properties) out << "  " << toUtf8(key) << " -> " << toUtf8(value) << "\n";
   out << "width: " << column.GetStorageWidth() << "\n";
   out << "real size: " << static_cast<uint32_t>(type.size) << "\n";
   // The label holds a no-break space, so a search for it with an ordinary blank finds nothing.
   out << "source DT\u00a0type: " << dataTypeName(column.GetDatatypeClass()) << "\n";
   out << "norda col type: " << typeText(target) << "\n";
   out << "Basic type: " << basicTypeName(target.getBasicType()) << "\n";
   out << "Num values: " << column.RowCount() << "\n";
   out << "Num distinct values: " << static_cast<uint64_t>(getDistinctCount(column)) << "\n";
   ColumnCompression compression = getCompression(column);
   out << "Compression: " << (compression == ColumnCompression::None ? "none" : compressionWords(column, compression)) << "\n";
   out << "Format: " << formatText(column, format) << heapCached << "\n";
}

void RVXSchema::logColumnSchema(const std::string& tableName, const Column& column, Type target, const ColumnFormat& format,
   bool verbose) {
   std::ostringstream description;
   describeColumn(description, tableName, column, target, format, verbose);
   logging::Log log(logging::Level::trace, "rvx-schema");
   if (!log.active) return;
   log.writer().objectEntry("table-name");
   log.writer().stringValue(tableName);
   log.writer().objectEntry("schema");
   log.writer().stringValue(description.str());
}

// Works in two passes, since the order is known only once every column's ordinal has been read:
// collect and sort, then convert.
std::vector<InferredColumn> RVXSchema::inferSchema(DatabaseTable& table, bool omitNumberOfRecords) {
   struct Kept {
      uint32_t ordinal;
      std::u16string name;
      std::shared_ptr<Column> column;
   };
   std::vector<Kept> kept;
   for (const std::u16string& name : table.GetColumnNames()) {
      // Left out on request only, and only under this exact spelling.
      if (omitNumberOfRecords && name == u"Number of Records") continue;
      std::shared_ptr<Column> column = table.DescribeColumn(name);
      uint32_t ordinal = column->HasProperty(u"ordinal") ? column->GetSizeProperty(u"ordinal") : noOrdinal;
      kept.push_back({ordinal, name, std::move(column)});
   }
   // Stable: columns of one ordinal, those without one in particular, keep the order of their names.
   std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.ordinal < b.ordinal; });
   std::vector<InferredColumn> columns;
   for (const Kept& entry : kept) {
      InferredColumn inferred;
      inferred.name = toUtf8(entry.name);
      inferred.type = inferredType(*entry.column);
      // The collation belongs to the stored type and is looked up there, whereas the family name
      // below is a property of the column.
      if (const std::u16string* collation = findProperty(entry.column->GetType()->properties, u"collation"))
         inferred.collation = toUtf8(*collation);
      if (entry.column->HasProperty(u"family-name"))
         inferred.attributes = std::map<std::string, std::string>{{"family-name", toUtf8(entry.column->GetProperty(u"family-name"))}};
      columns.push_back(std::move(inferred));
   }
   return columns;
}

// Adds one entry to the column statistics per requested name, in the order given, so that callers
// can match them by position.
ExtractStatistics RVXSchema::gatherStatistics(DatabaseTable& table, const std::string& path, uint64_t offset, uint64_t limit,
   const std::vector<std::string>& columnNames) {
   ExtractStatistics statistics;
   std::string reason;
   try {
      for (const std::string& name : columnNames) {
         std::shared_ptr<Column> column;
         try {
            column = table.LoadColumn(toUtf16(name));
            // Uniqueness and distinct count come from the properties; no values are scanned.
            statistics.columns.push_back({isUnique(*column), static_cast<uint64_t>(getDistinctCount(*column))});
         } catch (const RVX_InvalidArgument&) {
            // A column whose streams cannot be set up tells nothing, and no row count.
            statistics.columns.push_back({false, 0});
            // The placeholder keeps the positions aligned; the row count is left to the next
            // column that loads.
            continue;
         }
         if (statistics.cardinality != ExtractStatistics::unknownCardinality) continue;
         uint64_t rows = column->RowCount();
         // Rows left after offset and limit, taken from the first column that loads. Of 100 rows,
         // offset 80 and limit 50 leave 20. Comparing first keeps the unsigned subtraction from
         // wrapping when the offset lies past the end.
         statistics.cardinality = rows < offset ? 0 : std::min(limit, rows - offset);
      }
      // Floored to whole seconds: 1999999999 nanoseconds become 1. Without a file identity the
      // timestamp keeps its initial value.
      if (std::optional<FileIdentity> file = FileIdentity::current(path)) 
         statistics.timestamp = std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(file->modifiedNanoseconds)).count();
      return statistics;
   } catch (const signal_error& error) {
      // Copied because the message is needed after the handler has ended.
      reason = error.what();
      logging::Log log(logging::Level::info, "signal-caught");
      if (log.active) {
         log.writer().objectEntry("source");
         log.writer().stringValue("RVXSchema");
         log.writer().objectEntry("file");
         log.writer().stringValue(path);
         log.logStackTrace();
         log << error;
      }
   }
   RuntimeException failure(makeSqlstate("58030"), LocalizedString(modulePath, "I/O error while accessing {0}: {1}", path, reason));
   {
      // The inner block ends the log entry before the error is thrown.
      logging::Log log = RuntimeException::logEx(failure);
      if (log.active) {
         log.writer().objectEntry("file");
         log.writer().stringValue(path);
      }
   }
   throw failure;
}

}
