// Tests of the JSON form of external-format options: the alternative named in the object, the
// records' key lists and value forms, optional keys and the errors of damaged objects.
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// Strict reading: unknown and repeated keys are refused.
template <typename T = ExternalFormatOptions>
T read(std::string_view text) {
   // The parsed tree belongs to root, while io gets only the address of a raw cursor into it, so
   // both locals have to live until input has returned. Errors are not caught here: a damaged text
   // leaves this helper as an exception, which the refusal tests below rely on.
   auto root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, false);
   T value;
   json::ValueIO<T>::input(io, value);
   return value;
}

// The type is deduced from the argument, so the helper writes a whole ExternalFormatOptions or one
// record alone. A record written alone carries no formatOptionsType key; that key appears only
// when the record sits inside formatOptions. SingleLine style puts one blank after each colon and
// comma, and the expected strings in these tests depend on that spacing.
template <typename T = ExternalFormatOptions>
std::string write(const T& value) {
   LeanStringStream<64> out;
   JSONDocWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::SingleLine);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<T>::output(io, value);
   return out.str();
}

// Both arguments are spliced in without escaping, so record must already be a JSON object and
// format must need no escapes. For example, "csv" and "{}" give {"format": "csv", "formatOptions":
// {}}.
std::string withAlternative(const std::string& format, const std::string& record) {
   return R"({"format": ")" + format + R"(", "formatOptions": )" + record + "}";
}

// In these raw strings the backslashes belong to the JSON text: \t is the JSON escape for one tab,
// and \\N stands for the two characters \N. The key format occurs on two levels, outside for the
// external format and inside for the text style. The sanitize flag is a quoted word, whereas
// header and fileOrder are JSON booleans.
const std::string defaultText =
   R"({"format": "csv", "formatOptions": {"formatOptionsType": "csv", "sanitize": "false", "options": [], "format": "text", "delimiter": "\t", )"
   R"("null": "\\N", "quote": "\"", "escape": "\"", "header": false, "fileOrder": false}})";

// The comparison is on the exact text, so a changed key order or spacing fails here even when the
// result would still read back correctly.
TEST(ExternalFormatOptionsJSON, TheDefaultWritesTabDelimitedTextUnderTheCsvFormat) {
   EXPECT_EQ(write(ExternalFormatOptions()), defaultText);
   ExternalFormatOptions back = read(defaultText);
   EXPECT_EQ(back.format, ExternalFormat::Csv);
   EXPECT_TRUE(back.formatOptions == ExternalFormatOptions().formatOptions);
}

// The alternative column is the position in the variant, so reordering the variant's types breaks
// these numbers. NordaBinary and Binary share position 3, which shows that a format does not
// determine a distinct record type.
TEST(ExternalFormatOptionsJSON, TheObjectNamesItsAlternativeWhateverTheFormat) {
   struct Case {
      const char* format;
      const char* record;
      ExternalFormat kind;
      size_t alternative;
   };
   const Case cases[] = {
      {"apachearrow", R"({"formatOptionsType": "arrow", "sanitize": "true"})", ExternalFormat::ApacheArrow, 1},
      {"parquet", R"({"formatOptionsType": "parquet", "sanitize": "true"})", ExternalFormat::Parquet, 2},
      {"nordabinary", R"({"formatOptionsType": "binary", "sanitize": "true"})", ExternalFormat::NordaBinary, 3},
      {"binary", R"({"formatOptionsType": "binary", "sanitize": "true"})", ExternalFormat::Binary, 3},
      {"sequence", R"({"formatOptionsType": "hive", "sanitize": "true", "textSerDe": true})", ExternalFormat::Sequence, 4},
      {"rvx", R"({"formatOptionsType": "rvx", "sanitize": "true", "schema": "s", "table": "t", "omitNumberOfRecords": false, "limit": 5, "offset": 1})", ExternalFormat::RVX, 5},
      // The pairing of format and alternative is the option rules' business, not the reader's.
      {"csv", R"({"formatOptionsType": "arrow", "sanitize": "true"})", ExternalFormat::Csv, 1},
   };
   for (const Case& c : cases) {
      ExternalFormatOptions options = read(withAlternative(c.format, c.record));
      EXPECT_EQ(options.format, c.kind) << c.format;
      EXPECT_EQ(options.formatOptions.index(), c.alternative) << c.record;
      // The generic lambda is instantiated for each type in the variant, so this compiles only
      // while all of them have a sanitize member. Every record in the table spells "true"; a
      // reader that skipped the key and left the flag false would be noticed.
      std::visit([&](auto& alternative) { EXPECT_TRUE(alternative.sanitize) << c.record; }, options.formatOptions);
   }
}

TEST(ExternalFormatOptionsJSON, EveryAlternativeRoundTrips) {
   CSVOptions csv;
   csv.setCsvDefaults();
   csv.header = true;
   csv.quote = 0;
   csv.columnOptions = {{false, true, false}, {true, false, true}};
   csv.fileOrder = true;
   // The RVX entry is filled by position, and its last two numbers are the offset and then the
   // limit: here offset 10 and limit -1, which means no limit.
   std::vector<ExternalFormatOptions> all = {
      {ExternalFormat::Csv, csv},
      {ExternalFormat::Json, CSVOptions()},
      {ExternalFormat::ApacheArrow, ApacheArrowOptions{true}},
      {ExternalFormat::Parquet, ParquetOptions{false}},
      {ExternalFormat::NordaBinary, BinaryOptions{true}},
      {ExternalFormat::RCFile, HiveOptions{false, true}},
      {ExternalFormat::RVX, RVXOptions{true, "s", "t", true, true, 10, -1}},
   };
   for (const ExternalFormatOptions& options : all) {
      std::string text = write(options);
      ExternalFormatOptions back = read(text);
      EXPECT_EQ(back.format, options.format) << text;
      EXPECT_TRUE(back.formatOptions == options.formatOptions) << text;
      // Writing again catches what equality cannot. RVXOptions leaves scanOnce out of its
      // comparison, so a reader that lost the flag would pass the check above, but the second text
      // would say false where the first says true.
      EXPECT_EQ(write(back), text);
   }
   EXPECT_NE(write(all[0]).find(R"("quote": "", )"), std::string::npos) << "an unused separator is the empty string";
   EXPECT_NE(write(all[0]).find(R"("options": [{"forceNull": false, "forceNotNull": true, "truncate": false}, {"forceNull": true, )"), std::string::npos);
   // The record's member order and its JSON order differ for the last two values. The initializer
   // 3, 7 sets offset 3 and limit 7, while the text has limit first and offset second. Swapping
   // them in the reader or the writer alone would show here.
   EXPECT_EQ(write(RVXOptions{true, "s", "t", false, false, 3, 7}),
             R"({"sanitize": "true", "schema": "s", "table": "t", "omitNumberOfRecords": false, "scanOnce": false, "limit": 7, "offset": 3})");
   EXPECT_EQ(write(HiveOptions{true, false}), R"({"sanitize": "true", "textSerDe": false})");
}

TEST(ExternalFormatOptionsJSON, OptionalKeysAndEmptySeparatorsReadAsTheReadingDefaults) {
   // An empty separator is an explicit none and does not fall back to the record's initial value:
   // quote is '"' in a new CSVOptions but reads as the zero byte here. Of the CSV keys only
   // fileOrder is left out, and it reads as false.
   auto csv = read<CSVOptions>(R"({"sanitize": "false", "options": [], "format": "csv", "delimiter": "", "null": "", "quote": "", "escape": "\\", "header": true})");
   EXPECT_FALSE(csv.fileOrder);
   EXPECT_EQ(csv.delimiter, '\0');
   EXPECT_EQ(csv.quote, '\0');
   EXPECT_EQ(csv.escape, '\\');
   EXPECT_EQ(csv.format, CSVFormat::Csv);
   auto rvx = read<RVXOptions>(R"({"sanitize": "false", "schema": "Extract", "table": "Extract", "omitNumberOfRecords": true, "limit": -1, "offset": 0})");
   EXPECT_FALSE(rvx.scanOnce);
   EXPECT_EQ(rvx.limit, -1);
   EXPECT_TRUE(rvx.omitNumberOfRecords);
   // Reading replaces what the record held before.
   CSVOptions held;
   // The record starts with one column entry and fileOrder set. After reading a text with one
   // column entry and no fileOrder key, the size must be 1 rather than 2, and the flag must be
   // false. Input therefore has to clear the list and also reset optional fields whose key is
   // absent.
   held.columnOptions.push_back({true, true, true});
   held.fileOrder = true;
   auto root = JSONReader::parse(R"({"sanitize": "false", "options": [{"forceNull": true, "forceNotNull": false, "truncate": false}], "format": "text", "delimiter": ",", "null": "", "quote": "'", "escape": "'", "header": false})");
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, false);
   json::ValueIO<CSVOptions>::input(io, held);
   ASSERT_EQ(held.columnOptions.size(), 1u);
   EXPECT_EQ(held.columnOptions[0], (CSVColumnOptions{true, false, false}));
   EXPECT_FALSE(held.fileOrder);
}

TEST(ExternalFormatOptionsJSON, DamagedObjectsAreRefusedWithTheirErrors) {
   // This record is valid by itself, so in the cases that use it the fault lies in the outer
   // object: a bad format name or a missing format key. The other cases pair a valid format name
   // with a damaged record, or leave the record out.
   const std::string arrow = R"({"formatOptionsType": "arrow", "sanitize": "false"})";
   struct Case {
      std::string text;
      const char* message;
   };
   // Names are matched with their case, so "CSV" is as unknown as "xml". The separator rule counts
   // bytes and not characters: the quote \xC3\xA9 is a single character in UTF-8 but two bytes
   // long, and is refused just like ";;".
   const Case cases[] = {
      {withAlternative("xml", arrow), "unknown enum value 'xml'"},
      {withAlternative("CSV", arrow), "unknown enum value 'CSV'"},
      {withAlternative("apachearrow", R"({"formatOptionsType": "arrow", "sanitize": "TRUE"})"), "unknown enum value 'TRUE'"},
      {withAlternative("apachearrow", R"({"formatOptionsType": "CSV", "sanitize": "false"})"), "The discriminator value 'CSV' is invalid"},
      {withAlternative("apachearrow", R"({"sanitize": "false"})"), "entry formatOptionsType missing"},
      {withAlternative("apachearrow", R"({"formatOptionsType": "arrow"})"), "The required key 'sanitize' is missing"},
      {withAlternative("rcfile", R"({"formatOptionsType": "hive", "sanitize": "false"})"), "The required key 'textSerDe' is missing"},
      {withAlternative("apachearrow", R"({"formatOptionsType": "arrow", "sanitize": "false", "header": true})"), "Got an unexpected key 'header'"},
      {withAlternative("apachearrow", R"({"formatOptionsType": "arrow", "sanitize": "false", "sanitize": "false"})"), "Got a duplicated key 'sanitize'"},
      {R"({"formatOptions": )" + arrow + "}", "The required key 'format' is missing"},
      {R"({"format": "apachearrow"})", "The required key 'formatOptions' is missing"},
      {withAlternative("csv", R"({"formatOptionsType": "csv", "sanitize": "false", "options": [{"forceNull": true}], "format": "csv", "delimiter": ",", "null": "", "quote": "", "escape": "", "header": false})"),
       "The required key 'forceNotNull' is missing"},
      // A separator of two or more bytes is refused, not read as none.
      {withAlternative("csv", R"({"formatOptionsType": "csv", "sanitize": "false", "options": [], "format": "csv", "delimiter": ";;", "null": "", "quote": "", "escape": "", "header": false})"),
       "The value of 'delimiter' must be a single one-byte character"},
      {withAlternative("csv", R"({"formatOptionsType": "csv", "sanitize": "false", "options": [], "format": "csv", "delimiter": ",", "null": "", "quote": ")" "\xC3\xA9" R"(", "escape": "", "header": false})"),
       "The value of 'quote' must be a single one-byte character"},
      {withAlternative("csv", R"({"formatOptionsType": "csv", "sanitize": "false", "options": [], "format": "csv", "delimiter": ",", "null": "", "quote": "", "escape": "ab", "header": false})"),
       "The value of 'escape' must be a single one-byte character"},
   };
   // The message is searched for as a part of what(), so text around it does not matter.
   // ADD_FAILURE records an accepted text without leaving the loop, so the remaining cases still
   // run. An exception of another type is not caught here and ends the test as a failure.
   for (const Case& c : cases) {
      try {
         read(c.text);
         ADD_FAILURE() << c.text;
      } catch (const JSONException& e) {
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << " for " << c.text;
      }
   }
   // Type errors: a JSON boolean for "sanitize", a number for the discriminator.
   EXPECT_THROW(read(withAlternative("apachearrow", R"({"formatOptionsType": "arrow", "sanitize": true})")), JSONException);
   EXPECT_THROW(read(withAlternative("apachearrow", R"({"formatOptionsType": 1, "sanitize": "false"})")), JSONException);
}

TEST(ExternalFormatOptionsJSON, ExtractRowBoundsAreNeverNegativeButForTheLimitsNone) {
   // The bounds are passed as text and spliced in as JSON numbers. That allows values outside the
   // range of int64_t, which an integer parameter could not carry.
   auto rvx = [](const std::string& limit, const std::string& offset) {
      return read<RVXOptions>(R"({"sanitize": "false", "schema": "s", "table": "t", "omitNumberOfRecords": false, "limit": )" + limit +
                              R"(, "offset": )" + offset + "}");
   };
   struct Case {
      const char* limit;
      const char* offset;
      int64_t readLimit;
      int64_t readOffset;
   };
   // The number 18446744073709551615 is 2^64 - 1, whose 64 bits are those of a signed -1, so it
   // reads as no limit. A limit of 0 is a real bound and stays distinct from none.
   const Case accepted[] = {{"-1", "0", -1, 0}, {"18446744073709551615", "5", -1, 5}, {"0", "0", 0, 0}, {"7", "3", 7, 3}};
   for (const Case& c : accepted) {
      RVXOptions options = rvx(c.limit, c.offset);
      EXPECT_EQ(options.limit, c.readLimit) << c.limit;
      EXPECT_EQ(options.offset, c.readOffset) << c.offset;
   }
   // The value -1 is special for the limit only. The pair -1 and -5 shows that having no limit
   // does not excuse a negative offset, and the pair 1 and -1 shows that -1 is refused as an
   // offset.
   const std::pair<const char*, const char*> refused[] = {{"-2", "0"}, {"-9223372036854775808", "0"}, {"1", "-1"}, {"-1", "-5"}};
   for (const auto& [limit, offset] : refused) {
      try {
         rvx(limit, offset);
         ADD_FAILURE() << limit << " " << offset;
      } catch (const RuntimeException& e) {
         // A bound out of range is reported as a RuntimeException and identified by its SQL state,
         // unlike the damaged objects above, which raise a JSONException and are told apart by
         // message.
         EXPECT_EQ(toString(e.state), "22023") << limit << " " << offset;
      }
   }
}

}
}
