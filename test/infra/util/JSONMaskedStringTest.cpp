/*
 * Checks that a password member is written as a mask unless secrets are shown, and is read back
 * exactly as given. The ValueIO specialization sends one plain and one masked member through the
 * same IO calls in both directions. The read helper drives it from a parsed tree, the write helper
 * into a compact document writer, where the mode decides between mask and real text.
 */
#include "infra/util/JSONMaskedString.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

namespace masked_test {

// A state-directory configuration in miniature: one plain and one password member.
struct Config {
   std::string host;
   std::string password;
};

}

template <>
struct norda::json::ValueIO<masked_test::Config> {
   static void input(IO& io, masked_test::Config& config) {
      io.expectObject();
      io.enterObject();
      io.field("host", config.host);
      maskedStringField(io, "postgres_password", config.password);
      io.leaveObject();
   }
   static void output(IO& io, const masked_test::Config& config) {
      JSONWriter::State state = io.getWriter().beginObject(JSONWriter::Style::Compact);
      // The same field calls serve reading and writing and need a mutable reference, so the const
      // is cast away here.
      auto& editable = const_cast<masked_test::Config&>(config);
      io.field("host", editable.host);
      maskedStringField(io, "postgres_password", editable.password);
      io.getWriter().endObject(state);
   }
};

namespace {

using masked_test::Config;
using norda::json::IO;
using norda::json::ValueIO;

Config read(std::string_view text, Config config = {}) {
   auto root = norda::JSONReader::parse(text);
   norda::JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, false);
   ValueIO<Config>::input(io, config);
   // The IO moves this cursor through the tree, so finding it back at the root shows that
   // enterObject and leaveObject balance.
   EXPECT_EQ(cursor, root.get());
   return config;
}

std::string write(const Config& config, int mode) {
   norda::LeanStringStream<64> out;
   norda::JSONDocWriter writer(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Compact);
   IO io(writer, nullptr, mode);
   ValueIO<Config>::output(io, config);
   return std::string(out.view());
}

TEST(JSONMaskedString, WritesTheMaskUnlessSecretsAreShown) {
   EXPECT_EQ(write({"db", "s3cret"}, 0), R"({"host":"db","postgres_password":"****"})");
   // An empty password gives the same four asterisks, so the output does not tell whether one is
   // set.
   EXPECT_EQ(write({"db", ""}, 0), R"({"host":"db","postgres_password":"****"})");
   EXPECT_EQ(write({"db", "s3cret"}, 1), R"({"host":"db","postgres_password":"s3cret"})");
   // Mode -1 shows the password just as 1 does, and the shown text is still escaped as JSON.
   EXPECT_EQ(write({"db", "a\"b"}, -1), R"({"host":"db","postgres_password":"a\"b"})");
}

TEST(JSONMaskedString, ReadsThePasswordAsGiven) {
   EXPECT_EQ(read(R"({"host": "db", "postgres_password": "s3cret"})").password, "s3cret");
   // The mask read back is taken as the password itself.
   EXPECT_EQ(read(R"({"host": "db", "postgres_password": "****"})").password, "****");
}

TEST(JSONMaskedString, RefusesMissingAndNonStringValues) {
   EXPECT_THROW(read(R"({"host": "db"})"), norda::JSONException);
   Config kept{"", "old"};
   try {
      read(R"({"host": "db", "postgres_password": 5})", kept);
      FAIL() << "no error";
   } catch (const norda::JSONException& e) {
      EXPECT_NE(std::string(e.what()).find("postgres_password"), std::string::npos) << e.what();
   }
   // The member keeps its text when the value is refused.
   Config config{"", "old"};
   // The helper is called directly here because read works on its own copy of the Config, which is
   // lost when it throws.
   auto root = norda::JSONReader::parse("5");
   norda::JSONNode* cursor = root.get();
   IO io(&cursor, nullptr, false);
   EXPECT_THROW(norda::json::readMaskedString(io, config.password), norda::JSONException);
   EXPECT_EQ(config.password, "old");
}

}
