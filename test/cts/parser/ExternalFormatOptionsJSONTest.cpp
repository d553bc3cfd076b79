// Tests of the JSON form of external-format options: each format reads into the options record it uses.
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

ExternalFormatOptions read(std::string_view text) {
   auto root = JSONReader::parse(text);
   JSONNode* cursor = root.get();
   json::IO io(&cursor, nullptr, false);
   ExternalFormatOptions options;
   json::ValueIO<ExternalFormatOptions>::input(io, options);
   return options;
}

std::string write(const ExternalFormatOptions& options) {
   LeanStringStream<64> out;
   JSONDocWriter writer(out, JSONWriter::AllowOverride::No, JSONWriter::Style::Compact);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<ExternalFormatOptions>::output(io, options);
   return out.str();
}

TEST(ExternalFormatOptionsJSON, EachFormatReadsItsOwnOptions) {
   struct Case {
      const char* format;
      size_t alternative;
   };
   for (Case c : {Case{"apachearrow", 1}, Case{"parquet", 2}, Case{"nordabinary", 3}, Case{"binary", 3},
                  Case{"rcfile", 4}, Case{"sequence", 4}}) {
      ExternalFormatOptions options = read(std::string(R"({"format": ")") + c.format + R"(", "formatOptions": {"sanitize": true}})");
      EXPECT_EQ(options.formatOptions.index(), c.alternative) << c.format;
      std::visit([&](auto& alternative) { EXPECT_TRUE(alternative.sanitize) << c.format; }, options.formatOptions);
   }
}

TEST(ExternalFormatOptionsJSON, DelimitedAndExtractOptionsRoundTrip) {
   ExternalFormatOptions csv;
   auto& delimited = std::get<CSVOptions>(csv.formatOptions);
   delimited.setCsvDefaults();
   delimited.header = true;
   delimited.columnOptions.push_back({false, true, false});
   ExternalFormatOptions rvx;
   rvx.format = ExternalFormat::RVX;
   rvx.formatOptions = RVXOptions{true, "s", "t", true, false, 10, 20};
   ExternalFormatOptions json;
   json.format = ExternalFormat::Json;
   for (const ExternalFormatOptions& options : {csv, rvx, json}) {
      std::string text = write(options);
      ExternalFormatOptions back = read(text);
      EXPECT_EQ(back.format, options.format) << text;
      EXPECT_TRUE(back.formatOptions == options.formatOptions) << text;
      EXPECT_EQ(write(back), text);
   }
}

TEST(ExternalFormatOptionsJSON, UnknownFormatIsRejected) { EXPECT_THROW(read(R"({"format": "xml", "formatOptions": {}})"), JSONException); }

}
}
