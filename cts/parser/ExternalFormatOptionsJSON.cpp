// Reading and writing external-format options and their per-format records.
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <iterator>

namespace norda {

namespace {

// The numbers repeat the values of ExternalFormat by hand, so "parquet" is 4 because
// ExternalFormat::Parquet is 4. Nothing checks this at compile time: renumbering the enumeration
// without this table would store a format under another's name.
constexpr EnumMapper::Entry formatNames[] = {{"apachearrow", 0}, {"csv", 1},    {"json", 2},     {"nordabinary", 3}, {"parquet", 4},
                                             {"binary", 5},      {"rcfile", 6}, {"sequence", 7}, {"rvx", 8},         {"text", 9}};
constexpr EnumMapper formatMapper(formatNames);
constexpr EnumMapper::Entry csvFormatNames[] = {{"csv", 0}, {"text", 1}};
constexpr EnumMapper csvFormatMapper(csvFormatNames);
// The flag is stored as the text of an enumeration, not as a JSON boolean.
constexpr EnumMapper::Entry sanitizeNames[] = {{"false", 0}, {"true", 1}};
constexpr EnumMapper sanitizeMapper(sanitizeNames);

// The names of the alternatives of ExternalFormatOptions::formatOptions, by index.
constexpr const char* alternativeNames[] = {"csv", "arrow", "parquet", "binary", "hive", "rvx"};
// This compares the counts, not the order. Swapping two alternatives of the variant still
// compiles, but their records would then be written under each other's names. A new alternative
// also needs its case in ValueIO<Alternative>::input.
static_assert(std::size(alternativeNames) == std::variant_size_v<decltype(ExternalFormatOptions::formatOptions)>);

// A type of its own, so that ValueIO can be specialised for it without changing how plain bools
// are mapped. It holds a reference, so reading stores straight into the record, which must outlive
// the wrapper.
struct SanitizeFlag {
   bool& value;
};

// A separator character: one byte, or the empty string for none; a longer text is refused, never shortened.
struct SeparatorCharacter {
   char& value;
   // Used just for the error message.
   const char* name;
};

// The offset or the limit of an extract scan: never negative, except the limit's -1 (or 2^64-1) for none.
struct RowBound {
   int64_t& value;
   const char* name;
   bool isLimit;
};

constexpr const char* modulePath = "norda/cts/parser/ExternalFormatOptionsJSON";


}

// The argument's value is ignored; its type selects the overload.
const EnumMapper& enumMapperOf(ExternalFormat) { return formatMapper; }
const EnumMapper& enumMapperOf(CSVFormat) { return csvFormatMapper; }

}

namespace norda::json {

template <>
struct ValueIO<SanitizeFlag> {
   static void input(IO& io, SanitizeFlag& flag) { flag.value = io.readEnum(sanitizeMapper) != 0; }
   static void output(IO& io, const SanitizeFlag& flag) { io.writeEnum(sanitizeMapper, flag.value ? 1 : 0); }
};

template <>
struct ValueIO<SeparatorCharacter> {
   static void input(IO& io, SeparatorCharacter& separator) {
      const std::string& text = io.current().readString();
      // The size counts bytes, not characters: a letter that takes two bytes in UTF-8 is refused
      // just like "ab".
      if (text.size() > 1)
         throw JSONException(LocalizedString(modulePath, "The value of '{0}' must be a single one-byte character", separator.name));
      // Empty text becomes NUL, which CSVOptions takes as a separator that is not used.
      separator.value = text.empty() ? '\0' : text[0];
   }
   static void output(IO& io, const SeparatorCharacter& separator) { ValueIO<char>::output(io, separator.value); }
};

template <>
struct ValueIO<RowBound> {
   static void input(IO& io, RowBound& bound) {
      const JSONNode& node = io.current();
      node.checkJSONType(JSONNode::Number);
      constexpr int64_t none = -1;
      // 2^64-1 does not fit into int64_t, so it has to be recognised by its text before readInt is
      // called. For an offset the same number gets no such treatment.
      if (bound.isLimit && node.asString() == "18446744073709551615") {
         bound.value = none;
         return;
      }
      const int64_t value = node.readInt();
      // A limit of -1 or 0 passes, a limit of -2 is refused, and so is an offset of -1. The bound
      // is assigned after this check, so a refused number leaves it unchanged.
      if (value < 0 && !(bound.isLimit && value == none))
         throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "{0} must not be negative", bound.name));
      bound.value = value;
   }
   // A missing limit is written as -1, even if it was read as 2^64-1.
   static void output(IO& io, const RowBound& bound) { io.getWriter().intValue(bound.value); }
};

namespace {

void sanitizeField(IO& io, bool& sanitize) {
   SanitizeFlag flag{sanitize};
   io.field("sanitize", flag);
}

void fields(IO& io, CSVColumnOptions& options) {
   io.field("forceNull", options.forceNull);
   io.field("forceNotNull", options.forceNotNull);
   io.field("truncate", options.truncate);
}

// One list of keys serves both reading and writing, and its order is the order of the written
// keys. The separators go through wrappers that refer to the record's own members, so what is read
// lands in the record.
void fields(IO& io, CSVOptions& options) {
   sanitizeField(io, options.sanitize);
   io.field("options", options.columnOptions);
   io.field("format", options.format);
   SeparatorCharacter delimiter{options.delimiter, "delimiter"}, quote{options.quote, "quote"}, escape{options.escape, "escape"};
   io.field("delimiter", delimiter);
   io.field("null", options.null);
   io.field("quote", quote);
   io.field("escape", escape);
   io.field("header", options.header);
   // The key may be absent from the input; fileOrder is then false.
   io.field("fileOrder", options.fileOrder, Optional);
}

// These three records have the same single key, so inside "formatOptions" the discriminator alone
// tells them apart.
void fields(IO& io, ApacheArrowOptions& options) { sanitizeField(io, options.sanitize); }
void fields(IO& io, ParquetOptions& options) { sanitizeField(io, options.sanitize); }
void fields(IO& io, BinaryOptions& options) { sanitizeField(io, options.sanitize); }

void fields(IO& io, HiveOptions& options) {
   sanitizeField(io, options.sanitize);
   io.field("textSerDe", options.textSerDe);
}

void fields(IO& io, RVXOptions& options) {
   sanitizeField(io, options.sanitize);
   io.field("schema", options.schema);
   io.field("table", options.table);
   io.field("omitNumberOfRecords", options.omitNumberOfRecords);
   // When the key is absent, scanOnce is false; the setting is not consulted here.
   io.field("scanOnce", options.scanOnce, Optional);
   // The limit precedes the offset in the written form.
   RowBound limit{options.limit, "limit", true}, offset{options.offset, "offset", false};
   io.field("limit", limit);
   io.field("offset", offset);
}

// A fresh record of the object's keys; unknown keys are refused where the archive checks them.
template <typename Record>
void inputRecord(IO& io, Record& record) {
   io.expectObject();
   io.enterObject();
   // Without this reset, a key missing from the input could leave a value from the record's
   // earlier use. If a later key is refused, the old contents are already gone.
   record = Record();
   fields(io, record);
   io.leaveObject();
}

template <typename Record>
void outputRecord(IO& io, const Record& record, const char* alternative = nullptr) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   if (alternative) {
      io.getWriter().objectEntry("formatOptionsType");
      io.getWriter().stringValue(alternative);
   }
   // The cast is needed because fields serves both directions and takes a mutable record. When
   // writing, the values pass to output functions that take them as const.
   fields(io, const_cast<Record&>(record));
   io.getWriter().endObject(state);
}

// The alternative as the object "formatOptions": the discriminator first, then the record's keys.
struct Alternative {
   decltype(ExternalFormatOptions::formatOptions)& options;
};

// The emplace destroys the held record and builds a default one, so no separate reset is needed.
// The caller has already entered the object and leaves it afterwards.
template <size_t Index>
void emplaceAlternative(IO& io, Alternative& alternative) {
   auto& record = alternative.options.template emplace<Index>();
   fields(io, record);
}

}

template <>
struct ValueIO<CSVColumnOptions> {
   static void input(IO& io, CSVColumnOptions& value) { inputRecord(io, value); }
   static void output(IO& io, const CSVColumnOptions& value) { outputRecord(io, value); }
};

template <>
struct ValueIO<Alternative> {
   static void input(IO& io, Alternative& alternative) {
      io.expectObject();
      io.enterObject();
      // The discriminator is fetched with findChild rather than through field, so it is noted here
      // as a known key for the check on unknown ones.
      io.noteKey("formatOptionsType");
      const std::string& name = io.current().findChild("formatOptionsType").readString();
      size_t index = 0;
      while (index < std::size(alternativeNames) && name != alternativeNames[index]) ++index;
      // The index of emplace must be a compile-time constant, hence one case per alternative.
      // "hive" stops the search at 4; an unknown name ends it at 6 and reaches the default, with
      // the old options still in place.
      switch (index) {
         case 0: emplaceAlternative<0>(io, alternative); break;
         case 1: emplaceAlternative<1>(io, alternative); break;
         case 2: emplaceAlternative<2>(io, alternative); break;
         case 3: emplaceAlternative<3>(io, alternative); break;
         case 4: emplaceAlternative<4>(io, alternative); break;
         case 5: emplaceAlternative<5>(io, alternative); break;
         default: throwInvalidDiscriminator(name);
      }
      io.leaveObject();
   }
   static void output(IO& io, const Alternative& alternative) {
      std::visit([&](const auto& record) { outputRecord(io, record, alternativeNames[alternative.options.index()]); }, alternative.options);
   }
};

// The format and the record are read as separate keys, because several formats can share one
// record type: csv, text and json use the delimited-text options.
void ValueIO<ExternalFormatOptions>::input(IO& io, ExternalFormatOptions& value) {
   io.expectObject();
   io.enterObject();
   io.field("format", value.format);
   Alternative alternative{value.formatOptions};
   io.field("formatOptions", alternative);
   io.leaveObject();
}

void ValueIO<ExternalFormatOptions>::output(IO& io, const ExternalFormatOptions& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.field("format", value.format);
   // Alternative holds a mutable reference, hence the cast; its output merely visits the record as
   // const.
   Alternative alternative{const_cast<ExternalFormatOptions&>(value).formatOptions};
   io.field("formatOptions", alternative);
   io.getWriter().endObject(state);
}

// A record stored on its own carries no "formatOptionsType" key, as its static type already says
// what it is.
void ValueIO<CSVOptions>::input(IO& io, CSVOptions& value) { inputRecord(io, value); }
void ValueIO<CSVOptions>::output(IO& io, const CSVOptions& value) { outputRecord(io, value); }

void ValueIO<ApacheArrowOptions>::input(IO& io, ApacheArrowOptions& value) { inputRecord(io, value); }
void ValueIO<ApacheArrowOptions>::output(IO& io, const ApacheArrowOptions& value) { outputRecord(io, value); }

void ValueIO<ParquetOptions>::input(IO& io, ParquetOptions& value) { inputRecord(io, value); }
void ValueIO<ParquetOptions>::output(IO& io, const ParquetOptions& value) { outputRecord(io, value); }

void ValueIO<BinaryOptions>::input(IO& io, BinaryOptions& value) { inputRecord(io, value); }
void ValueIO<BinaryOptions>::output(IO& io, const BinaryOptions& value) { outputRecord(io, value); }

void ValueIO<HiveOptions>::input(IO& io, HiveOptions& value) { inputRecord(io, value); }
void ValueIO<HiveOptions>::output(IO& io, const HiveOptions& value) { outputRecord(io, value); }

// scanOnce is among the written keys although operator== leaves it out, so two records that
// compare equal can have different written forms.
void ValueIO<RVXOptions>::input(IO& io, RVXOptions& value) { inputRecord(io, value); }
void ValueIO<RVXOptions>::output(IO& io, const RVXOptions& value) { outputRecord(io, value); }

}
