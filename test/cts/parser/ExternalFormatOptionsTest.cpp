// Tests of the external-format options record: its default state, the two resets of delimited-text
// options and the equality of its alternatives.
#include "cts/parser/ExternalFormatOptions.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

TEST(ExternalFormatOptions, DefaultIsTabDelimitedTextInTheCsvFormat) {
   ExternalFormatOptions options;
   EXPECT_EQ(options.format, ExternalFormat::Csv);
   // The fatal form of the check is needed here. With another alternative in the variant, the
   // std::get below would throw std::bad_variant_access instead of reporting the wrong index.
   ASSERT_EQ(options.formatOptions.index(), 0u);
   const CSVOptions& csv = std::get<CSVOptions>(options.formatOptions);
   EXPECT_FALSE(csv.sanitize);
   EXPECT_TRUE(csv.columnOptions.empty());
   EXPECT_EQ(csv.delimiter, '\t');
   EXPECT_EQ(csv.null, "\\N");
   EXPECT_EQ(csv.quote, '"');
   EXPECT_EQ(csv.escape, '"');
   EXPECT_FALSE(csv.header);
   EXPECT_EQ(csv.format, CSVFormat::Text);
   EXPECT_FALSE(csv.fileOrder);
}

TEST(ExternalFormatOptions, CsvDefaultsChangeDelimiterNullMarkerAndStyleOnly) {
   CSVOptions plain;
   CSVOptions csv;
   EXPECT_EQ(plain, csv);
   csv.setCsvDefaults();
   EXPECT_NE(plain, csv);
   EXPECT_EQ(csv.delimiter, ',');
   EXPECT_EQ(csv.null, "");
   EXPECT_EQ(csv.format, CSVFormat::Csv);
   // Setting just these three fields back must restore equality. That proves that setCsvDefaults
   // left the remaining compared fields alone, without listing them one by one.
   csv.delimiter = plain.delimiter;
   csv.null = plain.null;
   csv.format = plain.format;
   EXPECT_EQ(plain, csv);
}

// The fields expected to survive are first given values that differ from the defaults, so a reset
// of the whole record would be noticed. The call does more than zero the three separator bytes: it
// also empties the null marker and moves the style from Text to Csv.
TEST(ExternalFormatOptions, ClearingSeparatorsKeepsTheOtherFields) {
   CSVOptions options;
   options.sanitize = true;
   options.header = true;
   options.fileOrder = true;
   options.columnOptions = {{true, false, true}};
   options.clearSeparators();
   EXPECT_EQ(options.delimiter, 0);
   EXPECT_EQ(options.quote, 0);
   EXPECT_EQ(options.escape, 0);
   EXPECT_EQ(options.null, "");
   EXPECT_EQ(options.format, CSVFormat::Csv);
   EXPECT_TRUE(options.sanitize);
   EXPECT_TRUE(options.header);
   EXPECT_TRUE(options.fileOrder);
   EXPECT_EQ(options.columnOptions, (std::vector<CSVColumnOptions>{{true, false, true}}));
}

TEST(ExternalFormatOptions, DelimitedTextOptionsCompareEveryField) {
   // Each change touches one field of a fresh copy, so an inequality can come only from that
   // field. The two null marker cases differ from \N in one letter at equal length, and in length
   // with an equal beginning.
   struct Case {
      const char* name;
      void (*change)(CSVOptions&);
   } cases[] = {
      {"sanitize", [](CSVOptions& o) { o.sanitize = true; }},
      {"longer column options", [](CSVOptions& o) { o.columnOptions.push_back({}); }},
      {"column flag", [](CSVOptions& o) { o.columnOptions[0].truncate = true; }},
      {"delimiter", [](CSVOptions& o) { o.delimiter = ';'; }},
      {"null marker", [](CSVOptions& o) { o.null = "\\n"; }},
      {"null marker length", [](CSVOptions& o) { o.null = "\\N "; }},
      {"quote", [](CSVOptions& o) { o.quote = '\''; }},
      {"escape", [](CSVOptions& o) { o.escape = '\\'; }},
      {"header", [](CSVOptions& o) { o.header = true; }},
      {"style", [](CSVOptions& o) { o.format = CSVFormat::Csv; }},
      {"file order", [](CSVOptions& o) { o.fileOrder = true; }},
   };
   CSVOptions base;
   // The base needs one column entry because the "column flag" case writes to columnOptions[0],
   // which would be out of bounds on an empty list.
   base.columnOptions = {{false, true, false}};
   for (const Case& c : cases) {
      CSVOptions changed = base;
      c.change(changed);
      EXPECT_NE(base, changed) << c.name;
   }
   // An unchanged copy must compare equal; otherwise a comparison that was always false would
   // satisfy the whole table.
   EXPECT_EQ(base, CSVOptions(base));
}

TEST(ExternalFormatOptions, ExtractOptionsIgnoreScanOnce) {
   RVXOptions base;
   base.schema = "s";
   base.table = "t";
   base.offset = 5;
   base.limit = 10;
   RVXOptions scannedOnce = base;
   // The flag is the only difference between the two records, so equality shows that it is left
   // out of the comparison. The table below then shows that the other fields do count.
   scannedOnce.scanOnce = true;
   EXPECT_EQ(base, scannedOnce);
   struct Case {
      const char* name;
      void (*change)(RVXOptions&);
   } cases[] = {
      {"sanitize", [](RVXOptions& o) { o.sanitize = true; }},
      {"schema", [](RVXOptions& o) { o.schema = "x"; }},
      {"table", [](RVXOptions& o) { o.table = "x"; }},
      {"omitNumberOfRecords", [](RVXOptions& o) { o.omitNumberOfRecords = true; }},
      {"offset", [](RVXOptions& o) { o.offset = 6; }},
      {"limit", [](RVXOptions& o) { o.limit = 11; }},
   };
   for (const Case& c : cases) {
      RVXOptions changed = base;
      c.change(changed);
      EXPECT_FALSE(base == changed) << c.name;
   }
}

}
}
