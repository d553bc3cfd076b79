// Reading and writing external-format options in plans.
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"

namespace norda {

namespace {

constexpr EnumMapper::Entry formatNames[] = {{"apachearrow", 0}, {"csv", 1},    {"json", 2},     {"nordabinary", 3}, {"parquet", 4},
                                             {"binary", 5},      {"rcfile", 6}, {"sequence", 7}, {"rvx", 8},         {"text", 9}};
constexpr EnumMapper formatMapper(formatNames);
constexpr EnumMapper::Entry csvFormatNames[] = {{"csv", 0}, {"text", 1}};
constexpr EnumMapper csvFormatMapper(csvFormatNames);

// The alternative of the options record each format uses.
void selectAlternative(ExternalFormatOptions& options) {
   switch (options.format) {
      case ExternalFormat::ApacheArrow: options.formatOptions.emplace<ApacheArrowOptions>(); break;
      case ExternalFormat::Parquet: options.formatOptions.emplace<ParquetOptions>(); break;
      case ExternalFormat::NordaBinary:
      case ExternalFormat::Binary: options.formatOptions.emplace<BinaryOptions>(); break;
      case ExternalFormat::RCFile:
      case ExternalFormat::Sequence: options.formatOptions.emplace<HiveOptions>(); break;
      case ExternalFormat::RVX: options.formatOptions.emplace<RVXOptions>(); break;
      case ExternalFormat::Csv:
      case ExternalFormat::Json:
      case ExternalFormat::Text: options.formatOptions.emplace<CSVOptions>(); break;
   }
}

void io(json::IO& io, CSVColumnOptions& options) {
   io.field("forceNull", options.forceNull);
   io.field("forceNotNull", options.forceNotNull);
   io.field("truncate", options.truncate);
}

void io(json::IO& io, CSVOptions& options) {
   io.field("sanitize", options.sanitize);
   io.field("columnOptions", options.columnOptions);
   io.field("delimiter", options.delimiter);
   io.field("null", options.null);
   io.field("quote", options.quote);
   io.field("escape", options.escape);
   io.field("header", options.header);
   io.field("format", options.format);
   io.field("fileOrder", options.fileOrder);
}

template <typename Options>
void io(json::IO& io, Options& options) {
   io.field("sanitize", options.sanitize);
}

void io(json::IO& io, RVXOptions& options) {
   io.field("sanitize", options.sanitize);
   io.field("schema", options.schema);
   io.field("table", options.table);
   io.field("omitNumberOfRecords", options.omitNumberOfRecords);
   io.field("scanOnce", options.scanOnce);
   io.field("offset", options.offset);
   io.field("limit", options.limit);
}

void expectObject(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/parser/ExternalFormatOptions", "object expected"));
}

// One options record as an object of its own.
template <typename Options>
struct OptionsObject {
   Options& options;
};

}

const EnumMapper& enumMapperOf(ExternalFormat) { return formatMapper; }
const EnumMapper& enumMapperOf(CSVFormat) { return csvFormatMapper; }

}

namespace norda::json {

template <>
struct ValueIO<CSVColumnOptions> {
   static void input(IO& archive, CSVColumnOptions& value) {
      expectObject(archive);
      io(archive, value);
   }
   static void output(IO& archive, const CSVColumnOptions& value) {
      auto state = archive.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io(archive, const_cast<CSVColumnOptions&>(value));
      archive.getWriter().endObject(state);
   }
};

template <typename Options>
struct ValueIO<OptionsObject<Options>> {
   static void input(IO& archive, OptionsObject<Options>& value) {
      expectObject(archive);
      io(archive, value.options);
   }
   static void output(IO& archive, const OptionsObject<Options>& value) {
      auto state = archive.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io(archive, value.options);
      archive.getWriter().endObject(state);
   }
};

void ValueIO<ExternalFormatOptions>::input(IO& archive, ExternalFormatOptions& value) {
   expectObject(archive);
   archive.field("format", value.format);
   selectAlternative(value);
   std::visit(
      [&](auto& options) {
         OptionsObject<std::decay_t<decltype(options)>> object{options};
         archive.field("formatOptions", object);
      },
      value.formatOptions);
}

void ValueIO<ExternalFormatOptions>::output(IO& archive, const ExternalFormatOptions& value) {
   auto state = archive.getWriter().beginObject(JSONWriter::Style::SingleLine);
   archive.field("format", value.format);
   std::visit(
      [&](const auto& options) {
         using Options = std::decay_t<decltype(options)>;
         OptionsObject<Options> object{const_cast<Options&>(options)};
         archive.field("formatOptions", object);
      },
      value.formatOptions);
   archive.getWriter().endObject(state);
}

}
