// Tests of the storage provider configuration: reading and its refusals, writing with masked secrets, and the default.
#include "rts/database/StorageProvidersConfig.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using Paths = std::vector<boost::filesystem::path>;

// Checks how the storage provider configuration is read from JSON, written back and built from the
// older settings when no configuration is given. The helpers read and write run the same
// json::ValueIO mapping in its two directions, and readError turns a refusal into its message, so
// most tests are a text in and a record or a text out. Refusals are a table of cases compared by
// exact message. The tests of the default change global settings through scoped objects and
// rebuild the configuration after a change.
StorageProvidersConfig read(const std::string& text, bool lenient = false) {
   auto node = JSONReader::parse(text);
   JSONNode* cursor = node.get();
   json::IO io(&cursor, nullptr, lenient);
   StorageProvidersConfig config;
   json::ValueIO<StorageProvidersConfig>::input(io, config);
   return config;
}

// The message reading refuses the text with; empty when it is accepted.
std::string readError(const std::string& text, bool lenient = false) {
   // Just JSONException counts as a refusal; another exception passes through and fails the
   // calling test instead of being mistaken for a message.
   try {
      read(text, lenient);
   } catch (const JSONException& e) {
      return e.message.original();
   }
   return "";
}

// The single-line style fixes the blanks and line breaks, which lets tests compare the output with
// a literal.
std::string write(const StorageProvidersConfig& config) {
   LeanStringStream<256> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::SingleLine);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<StorageProvidersConfig>::output(io, config);
   return stream.str();
}

// A value whose only provider is the object given, which is the transient provider too.
std::string only(const std::string& provider) {
   // The provider passed in should be named p, or the default-transient lookup fails for a reason
   // the test didn't intend. Reading asks merely that the name exists, not that its type is
   // transient: an S3 provider named p is accepted below.
   return R"({"providers": [)" + provider + R"(], "default-transient": "p"})";
}

const std::string transientProvider = R"({"type": "transient-file", "name": "transient"})";

// Returns a reference into config, so config must be a variable that outlives it, not a temporary.
// If the provider has another type than Record, std::get throws and the test fails.
template <typename Record>
const Record& provider(const StorageProvidersConfig& config, const std::string& name) {
   return std::get<Record>(config.providers.at(name));
}

// Gives each provider type little beyond its required keys and checks what the reader fills in for
// the rest.
TEST(StorageProvidersConfig, ReadsEveryProviderTypeWithItsDefaults) {
   auto config = read(R"({"providers": [
         {"type": "single-file", "name": "file", "default-directory": "/data"},
         {"type": "transient-file", "name": "transient"},
         {"type": "s3-single-file", "name": "s3", "s3-bucket": "b", "s3-region": "r",
          "s3-credentials": {"type": "imds"}}],
      "default": "file", "default-transient": "transient"})");
   EXPECT_EQ(config.defaultProvider, "file");
   EXPECT_EQ(config.defaultTransient, "transient");
   auto& file = provider<SingleFileStorageProviderConfig>(config, "file");
   // An absent whitelist means everything is allowed, whereas an empty one is refused when read;
   // the two must not be merged.
   EXPECT_EQ(file.whitelist, Paths{"*"});
   EXPECT_TRUE(file.blacklist.empty());
   EXPECT_EQ(file.defaultDirectory, "/data");
   EXPECT_EQ(file.implementation, SingleFileStorageProviderConfig::Implementation::Mmap);
   EXPECT_EQ(file.allowedAccessMode, AccessMode::ReadWrite);
   auto& transient = provider<TransientFileStorageProviderConfig>(config, "transient");
   EXPECT_EQ(transient.entryLimit, 0u);
   EXPECT_EQ(transient.sizeLimit, MemoryLimit(BoundedQuantity::absolute(0)));
   EXPECT_EQ(transient.entryLifetime.count(), 0);
   // An absent directory stays unset rather than becoming an empty path, so that writing can leave
   // the key out.
   EXPECT_FALSE(transient.tempDirectory);
   auto& s3 = provider<S3SingleFileStorageProviderConfig>(config, "s3");
   EXPECT_EQ(s3.s3Port, 443u);
   EXPECT_EQ(s3.s3Host, S3SingleFileStorageProviderConfig::defaultHost);
   EXPECT_EQ(s3.s3AddressingScheme, S3SingleFileStorageProviderConfig::AddressingScheme::VirtualHost);
   auto& imds = std::get<InstanceMetadataCredentialsConfig>(s3.s3Credentials);
   EXPECT_EQ(imds.host, InstanceMetadataCredentialsConfig::defaultHost);
   EXPECT_EQ(imds.port, 80u);
}

TEST(StorageProvidersConfig, ReadsGivenValues) {
   auto config = read(R"({"providers": [
         {"type": "single-file", "name": "ro", "implementation": "psync", "blacklist": ["/a", "/b"],
          "whitelist": ["/c"], "default-directory": "/c", "allowed-access-mode": "read-only"},
         {"type": "transient-file", "name": "t", "entry-limit": 7, "size-limit": "50%", "entry-lifetime": "1min",
          "temp-directory": "/tmp/t"}],
      "default-transient": "t"})");
   // The text names no default provider, which is allowed and gives an empty name;
   // default-transient in contrast is required.
   EXPECT_EQ(config.defaultProvider, "");
   auto& file = provider<SingleFileStorageProviderConfig>(config, "ro");
   EXPECT_EQ(file.implementation, SingleFileStorageProviderConfig::Implementation::Psync);
   EXPECT_EQ(file.blacklist, (Paths{"/a", "/b"}));
   EXPECT_EQ(file.whitelist, Paths{"/c"});
   EXPECT_EQ(file.allowedAccessMode, AccessMode::ReadOnly);
   auto& transient = provider<TransientFileStorageProviderConfig>(config, "t");
   EXPECT_EQ(transient.entryLimit, 7u);
   // A percentage is kept as a fraction, 50% as 0.5, and not turned into bytes while reading.
   EXPECT_EQ(transient.sizeLimit, MemoryLimit(BoundedQuantity::relative(0.5)));
   // One minute is stored in milliseconds: 60 * 1000 = 60000.
   EXPECT_EQ(transient.entryLifetime.count(), 60000);
   EXPECT_EQ(transient.tempDirectory, boost::filesystem::path("/tmp/t"));
}

// One text that must be refused and the full message expected. The name also becomes part of the
// test's name, so it has to be unique and made of letters and digits.
struct RefusalCase {
   const char* name;
   std::string text;
   const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct. It has to stay in the namespace of RefusalCase.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Also fails if the text is accepted, because readError then returns an empty string and no case
// expects one.
TEST_P(RefusalTest, NamesTheFirstViolation) { EXPECT_EQ(readError(GetParam().text), GetParam().message); }

// A fragment without braces, so that a case can add a name and the key under test. It supplies the
// keys a single-file provider requires, leaving the added key as the one thing to object to.
const std::string file = R"("type": "single-file", "default-directory": "/d")";

// Several cases hold two faults and so fix the order of the checks. With an empty name,
// default-transient finds no provider p either, yet the complaint about the name comes first:
// providers are read before the defaults are looked up. An empty whitelist likewise comes before
// the missing default-directory. Names are shared by all types, so a transient and a file provider
// both called p are a duplicate.
INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest,
   ::testing::Values(
      RefusalCase{"NoProviders", R"({"default-transient": "t"})", "The required key 'providers' is missing"},
      RefusalCase{"ProvidersNotAnArray", R"({"providers": {}, "default-transient": "t"})",
         "unexpected JSON type for key 'providers': received JSON object, expected: JSON array"},
      RefusalCase{"ProviderNotAnObject", R"({"providers": [1], "default-transient": "t"})", "object expected"},
      RefusalCase{"EmptyProvidersAndTransientNamed", R"({"providers": [], "default-transient": "transient"})",
         "provider 'transient' not found in provider configuration"},
      RefusalCase{"NoDefaultTransient", R"({"providers": [)" + transientProvider + R"(], "default": "transient"})",
         "The required key 'default-transient' is missing"},
      RefusalCase{"UnknownDefault",
         R"({"providers": [)" + transientProvider + R"(], "default": "file", "default-transient": "transient"})",
         "provider 'file' not found in provider configuration"},
      RefusalCase{"DuplicateNamesOfTwoTypes",
         R"({"providers": [{"type": "transient-file", "name": "p"}, {)" + file + R"(, "name": "p"}],
            "default-transient": "p"})",
         "duplicate entry"},
      RefusalCase{"NoType", only(R"({"name": "p"})"), "entry type missing"},
      RefusalCase{"TypeInOtherCase", only(R"({"type": "S3-Single-File", "name": "p"})"),
         "The discriminator value 'S3-Single-File' is invalid"},
      RefusalCase{"EmptyName", only(R"({"type": "transient-file", "name": ""})"), "Name of storage provider must not be empty"},
      RefusalCase{"NameWithBlank", only(R"({"type": "transient-file", "name": "my p"})"),
         "Name 'my p' invalid for storage provider. May only contain characters 'a-zA-Z0-9-_'."},
      RefusalCase{"NameWithDot", only(R"({"type": "transient-file", "name": "p.q"})"),
         "Name 'p.q' invalid for storage provider. May only contain characters 'a-zA-Z0-9-_'."},
      RefusalCase{"NameWithNonAsciiLetter", only(R"({"type": "transient-file", "name": "pä"})"),
         "Name 'pä' invalid for storage provider. May only contain characters 'a-zA-Z0-9-_'."},
      RefusalCase{"NoDefaultDirectory", only(R"({"type": "single-file", "name": "p"})"),
         "The required key 'default-directory' is missing"},
      RefusalCase{"EmptyWhitelistWinsOverMissingDirectory", only(R"({"type": "single-file", "name": "p", "whitelist": []})"),
         "Error in whitelist of storage provider 'p': The whitelist is empty which means it can't be used to open any "
         "files; use '*' to whitelist everything."},
      RefusalCase{"AccessModeInOtherCase", only(R"({)" + file + R"(, "name": "p", "allowed-access-mode": "Read-Only"})"),
         "unknown enum value 'Read-Only'"},
      RefusalCase{"WriteOnlyHasNoName", only(R"({)" + file + R"(, "name": "p", "allowed-access-mode": "write-only"})"),
         "unknown enum value 'write-only'"},
      RefusalCase{"BadSizeLimit", only(R"({"type": "transient-file", "name": "p", "size-limit": "12x"})"),
         "Could not interpret provided size-limit configuration(\"12x\"): memory limit must either be a percentage value "
         "or an absolute value in kibi (k), mebi (m), gibi (g), or tebi (t) bytes"},
      RefusalCase{"EntryLimitNotANumber", only(R"({"type": "transient-file", "name": "p", "entry-limit": "7"})"),
         "unexpected JSON type for key 'entry-limit': received JSON string, expected: JSON number"},
      RefusalCase{"CredentialsWithoutType",
         only(R"({"type": "s3-single-file", "name": "p", "s3-bucket": "b", "s3-region": "r", "s3-credentials": {}})"),
         "entry type missing"},
      RefusalCase{"ExplicitCredentialsWithoutSecret",
         only(R"({"type": "s3-single-file", "name": "p", "s3-bucket": "b", "s3-region": "r",
                  "s3-credentials": {"type": "explicit", "access-key": "a"}})"),
         "The required key 'secret-access-key' is missing"}),
   [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(StorageProvidersConfig, ABadEntryLifetimeNamesTheText) {
   std::string message = readError(only(R"({"type": "transient-file", "name": "p", "entry-lifetime": "soon"})"));
   // Compares the beginning alone, which has to quote the offending text; the explanation after
   // the colon is left open. The message is streamed so that a failure shows it whole.
   EXPECT_EQ(message.rfind("Could not interpret provided entry-lifetime configuration(\"soon\"): ", 0), 0u) << message;
}

TEST(StorageProvidersConfig, EmptyLimitTextsCountAsAbsentAndZeroIsZeroBytes) {
   // An empty text and a plain 0 must end in the same limit of zero bytes, and an empty lifetime
   // in zero milliseconds, rather than being refused as malformed like 12x or soon.
   for (const char* size : {"", "0"}) {
      // The raw string ends just after the opening quote of the size-limit value; the loop's text
      // and the closing quote and brace follow, giving "size-limit": "0"} on the second pass.
      auto config = read(only(std::string(R"({"type": "transient-file", "name": "p", "entry-lifetime": "", "size-limit": ")") +
         size + "\"}"));
      auto& transient = provider<TransientFileStorageProviderConfig>(config, "p");
      EXPECT_EQ(transient.sizeLimit, MemoryLimit(BoundedQuantity::absolute(0))) << size;
      // Resolving against a total of 1000 shows that the zero is an absolute amount and does not
      // stand for the whole.
      EXPECT_EQ(transient.sizeLimit.resolve(1000), 0u) << size;
      EXPECT_EQ(transient.entryLifetime.count(), 0) << size;
   }
}

TEST(StorageProvidersConfig, StrictReadingRefusesUnknownKeysAndLenientReadingIgnoresThem) {
   std::string text = only(R"({"type": "transient-file", "name": "p", "colour": "blue"})");
   // The list of supported keys that follows is not compared, so adding a key to the provider does
   // not break this test.
   EXPECT_EQ(readError(text).rfind("Got an unexpected key 'colour', supported keys are ", 0), 0u) << readError(text);
   EXPECT_EQ(readError(text, true), "");
}

TEST(StorageProvidersConfig, WritesEveryKeyItMustAndLeavesOutUnsetOnes) {
   auto config = read(R"({"providers": [
         {"type": "transient-file", "name": "t", "entry-lifetime": "1min", "size-limit": "2g"},
         {"type": "s3-single-file", "name": "s3", "s3-bucket": "b", "s3-region": "r",
          "s3-credentials": {"type": "imds", "host": "10.0.0.1", "port": 8080}}],
      "default-transient": "t"})");
   // The text is compared whole, so key order and spacing count. Defaults such as s3-port 443 and
   // entry-limit 0 are written though nobody gave them, while the unset s3-prefix,
   // certificate-folder, temp-directory and default are left out. Values come out in one unit: 2g
   // as 2048m and 1min as 60000ms. The provider s3 comes before t although it was read second.
   EXPECT_EQ(write(config),
      R"({"providers": [{"type": "s3-single-file", "name": "s3", "s3-bucket": "b", "s3-region": "r", "s3-host": ")" +
         std::string(S3SingleFileStorageProviderConfig::defaultHost) +
         R"(", "s3-port": 443, "s3-addressing-scheme": "virtual-host", "s3-credentials": {"type": "imds", "host": "10.0.0.1", "port": 8080}}, )"
         R"({"type": "transient-file", "name": "t", "entry-limit": 0, "size-limit": "2048m", "entry-lifetime": "60000ms"}], )"
         R"("default-transient": "t"})");
}

// Uses imds credentials because they contain no secret; explicit ones are masked on writing and
// would not survive the trip.
TEST(StorageProvidersConfig, WrittenTextReadsBackToTheSameRecords) {
   auto config = read(R"({"providers": [
         {"type": "single-file", "name": "file", "implementation": "psync", "blacklist": ["/x"], "default-directory": "/d",
          "allowed-access-mode": "read-only"},
         {"type": "transient-file", "name": "transient", "entry-limit": 3, "size-limit": "25%", "temp-directory": "/t"},
         {"type": "s3-single-file", "name": "s3", "s3-bucket": "b", "s3-region": "r", "s3-prefix": "pre/",
          "s3-host": "minio.local", "certificate-folder": "/certs", "s3-port": 9000, "s3-addressing-scheme": "path-style",
          "s3-credentials": {"type": "imds"}}],
      "default": "file", "default-transient": "transient"})");
   auto again = read(write(config));
   // Equal texts alone prove too little: a key that writing dropped would be missing from both.
   // The field checks below catch that by looking at what the second reading produced.
   EXPECT_EQ(write(again), write(config));
   auto& s3 = provider<S3SingleFileStorageProviderConfig>(again, "s3");
   EXPECT_EQ(s3.s3Prefix, "pre/");
   EXPECT_EQ(s3.certificateFolder, boost::filesystem::path("/certs"));
   EXPECT_EQ(s3.s3AddressingScheme, S3SingleFileStorageProviderConfig::AddressingScheme::PathStyle);
   auto& file = provider<SingleFileStorageProviderConfig>(again, "file");
   // The whitelist was never given, so this shows that the filled-in default survives being
   // written and read as an explicit value.
   EXPECT_EQ(file.whitelist, Paths{"*"});
   EXPECT_EQ(file.blacklist, Paths{"/x"});
}

TEST(StorageProvidersConfig, SecretsAreNeverWrittenInClear) {
   // SESSION is a marker that makes the text invalid JSON until it is replaced, by a session-token
   // member or by nothing. Its 7 characters are the length passed to replace.
   const std::string s3 = R"({"type": "s3-single-file", "name": "p", "s3-bucket": "b", "s3-region": "r",
      "s3-credentials": {"type": "explicit", "access-key": "AKEY", "secret-access-key": "the-secret"SESSION}})";
   auto withToken = s3;
   withToken.replace(withToken.find("SESSION"), 7, R"(, "session-token": "the-token")");
   auto config = read(only(withToken));
   auto& credentials = std::get<ExplicitCredentialsConfig>(provider<S3SingleFileStorageProviderConfig>(config, "p").s3Credentials);
   // Reading keeps the real values, since they are needed to sign in; the masking belongs to
   // writing alone.
   EXPECT_EQ(credentials.secretAccessKey, "the-secret");
   EXPECT_EQ(credentials.sessionToken, "the-token");
   std::string text = write(config);
   // The access key is an identifier and stays legible. The session-token key must still appear,
   // showing that a token is set, but without its value.
   EXPECT_NE(text.find("\"access-key\": \"AKEY\""), std::string::npos) << text;
   EXPECT_NE(text.find("\"session-token\""), std::string::npos) << text;
   // Searches the whole text rather than one member, so a secret that leaked into another place
   // would be found too.
   EXPECT_EQ(text.find("the-secret"), std::string::npos) << text;
   EXPECT_EQ(text.find("the-token"), std::string::npos) << text;

   auto withoutToken = s3;
   withoutToken.replace(withoutToken.find("SESSION"), 7, "");
   // An unset token leaves no key behind, so a masked value can't suggest a token that doesn't
   // exist.
   EXPECT_EQ(write(read(only(withoutToken))).find("session-token"), std::string::npos);
}

// Gives the tests the file provider of the default configuration as the settings stand at the
// moment of the call.
class DefaultConfigTest : public ::testing::Test {
   protected:
   // Rebuilds the configuration on every call, so a changed setting takes effect at the next one.
   // The reference points into the config member and the next call replaces what it refers to: use
   // it before calling again.
   const SingleFileStorageProviderConfig& fileProvider() {
      config = defaultStorageProvidersConfig();
      return provider<SingleFileStorageProviderConfig>(config, "file");
   }
   StorageProvidersConfig config;
};

TEST_F(DefaultConfigTest, WithoutTheOlderSettingsHoldsAnOpenFileProviderAndATransientOne) {
   const auto& file = fileProvider();
   EXPECT_EQ(config.defaultProvider, "file");
   EXPECT_EQ(config.defaultTransient, "transient");
   EXPECT_EQ(config.providers.size(), 2u);
   EXPECT_EQ(file.whitelist, Paths{"*"});
   EXPECT_TRUE(file.blacklist.empty());
   // Without a database directory setting the default directory is an empty path, while a
   // configuration read from JSON must name one.
   EXPECT_TRUE(file.defaultDirectory.empty());
   EXPECT_EQ(file.implementation, SingleFileStorageProviderConfig::Implementation::Mmap);
   EXPECT_EQ(file.allowedAccessMode, AccessMode::ReadWrite);
   auto& transient = provider<TransientFileStorageProviderConfig>(config, "transient");
   EXPECT_EQ(transient.entryLimit, 0u);
   EXPECT_EQ(transient.sizeLimit, MemoryLimit(BoundedQuantity::absolute(0)));
   EXPECT_FALSE(transient.tempDirectory);
}

// Three steps of precedence: the directory alone becomes the whitelist, switching the restriction
// off opens it to the star, and a whitelist given outright wins over the directory.
TEST_F(DefaultConfigTest, ADatabaseDirectoryRestrictsTheWhitelistUnlessToldOtherwise) {
   test::ScopedSetting<std::string> directory(databaseDirectory, std::string("/srv/db"));
   EXPECT_EQ(fileProvider().whitelist, Paths{"/srv/db"});
   EXPECT_EQ(fileProvider().defaultDirectory, "/srv/db");
   {
      test::ScopedSetting<bool> unrestricted(restrictDatabaseDirectory, false);
      EXPECT_EQ(fileProvider().whitelist, Paths{"*"});
   }
   // The restriction is back in force here, as the scoped setting ended with its block, so /srv/db
   // would be the answer if the given list were ignored.
   test::ScopedSetting<Paths> given(databaseDirWhitelist, Paths{"/a", "/b"});
   EXPECT_EQ(fileProvider().whitelist, (Paths{"/a", "/b"}));
}

TEST_F(DefaultConfigTest, AnExplicitlyEmptyWhitelistStaysEmptyAndTheOtherSettingsApply) {
   test::ScopedSetting<std::string> directory(databaseDirectory, std::string("/srv/db"));
   // Setting an empty list differs from leaving the setting alone: it must not fall back to
   // /srv/db or to the star. Unlike the JSON reader, the default configuration accepts the empty
   // list without throwing.
   test::ScopedSetting<Paths> empty(databaseDirWhitelist, Paths{});
   test::ScopedSetting<Paths> blacklist(databaseDirBlacklist, Paths{"/srv/db/private"});
   test::ScopedSetting<SingleFileStorageProviderConfig::Implementation> psync(singleFileStorageImplementation,
      SingleFileStorageProviderConfig::Implementation::Psync);
   const auto& file = fileProvider();
   EXPECT_TRUE(file.whitelist.empty());
   EXPECT_EQ(file.blacklist, Paths{"/srv/db/private"});
   EXPECT_EQ(file.implementation, SingleFileStorageProviderConfig::Implementation::Psync);
}

TEST(StorageProviderSettings, TheImplementationTakesExactlyItsTwoNames) {
   auto& interpreter = singleFileStorageImplementation.getInterpreter();
   EXPECT_TRUE(interpreter.interpret("psync").isSuccess());
   // Names are matched with their case, so MMAP is refused although mmap is a supported value.
   auto refused = interpreter.interpret("MMAP");
   // An assertion that stops the test, because the next line dereferences a message that a success
   // need not have.
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(), "supported values are 'mmap', 'psync'");
   // Paths are joined with a semicolon, and a blank inside a path is neither quoted nor escaped.
   EXPECT_EQ(databaseDirWhitelist.getInterpreter().toString(Paths{"/a", "/b c"}), "/a;/b c");
}

}
}
