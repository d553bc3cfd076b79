// Tests of compiling the database statements: the option lists of CREATE, ALTER and ATTACH
// DATABASE read into their records with their defaults, every refusal with its state and message,
// the feature gates, and the statements each form compiles into.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/DatabaseOptionReaders.hpp"

#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace norda {
namespace {

struct Outcome {
   std::string state;
   std::string message;
};

// Keys live in secure memory, which the process's infrastructure publishes in a server.
class DatabaseStatementCompiler : public testing::Test {
   protected:
   void SetUp() override { previous = SecureMemoryPool::setGlobal(&pool); }
   void TearDown() override { SecureMemoryPool::setGlobal(previous); }

   // The options node of the parsed statement, given to the reader.
   static Outcome attempt(const std::string& text, const std::function<void(const sqlparser::Node&)>& read) {
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      try {
         read(*arena.getParseResult());
      } catch (const RuntimeException& error) {
         return {toString(error.state), error.message.original()};
      }
      return {};
   }
   static DatabaseOptions create(const std::string& text, bool restricted = false) {
      std::optional<DatabaseOptions> options;
      Outcome outcome = attempt(text, [&](const sqlparser::Node& node) {
         options.emplace(readDatabaseOptions(node.child(astql::CreateDatabase::options), DatabaseId("d", std::nullopt),
            restricted));
      });
      EXPECT_EQ(outcome.state, "") << text << ": " << outcome.message;
      return options ? std::move(*options) : DatabaseOptions(DatabaseId("d", std::nullopt));
   }
   static Outcome createRefusal(const std::string& text, bool restricted = false) {
      return attempt(text, [&](const sqlparser::Node& node) {
         readDatabaseOptions(node.child(astql::CreateDatabase::options), DatabaseId("d", std::nullopt), restricted);
      });
   }
   static Outcome compileRefusal(const std::string& text) {
      return attempt(text, [](const sqlparser::Node& node) {
         CompilationOptions options(nullptr, 0);
         Compiler(nullptr, &node).compile(options);
      });
   }

   SecureMemoryPool pool;
   SecureMemoryPool* previous = nullptr;
};

// Every gate open: the cases check the options themselves.
struct OpenGates {
   algebra::test::ScopedSetting<bool> compression{specifyCompressionFeature, true};
   algebra::test::ScopedSetting<bool> zstd{zstdCompressionFeature, true};
   algebra::test::ScopedSetting<bool> version{createDatabaseVersionFeature, true};
   algebra::test::ScopedSetting<bool> experimental{createDatabaseExperimentalVersionFeature, true};
};

TEST_F(DatabaseStatementCompiler, CreateDatabaseWithoutOptionsTakesTheDefaults) {
   DatabaseOptions options = create("CREATE DATABASE d");
   EXPECT_EQ(options.database, DatabaseId("d", std::nullopt));
   EXPECT_EQ(options.compression, Compressor::Compression::Lz4);
   EXPECT_EQ(options.encryption.method, EncryptionMethod::None);
   EXPECT_EQ(options.encryption.keyDerivation, KeyDerivation::Method::Pbkdf2);
   EXPECT_TRUE(options.encryption.key.empty());
   EXPECT_EQ(options.version, 0);
   EXPECT_EQ(options.persistence, DatabaseOptions::Persisted);
}

TEST_F(DatabaseStatementCompiler, CreateDatabaseOptionsSetTheirFields) {
   OpenGates gates;
   DatabaseOptions all = create("CREATE DATABASE d WITH compression = zstd encryption_method = aes_256_gcm "
                                "key_derivation = raw encryption_key = 'sekrit' version = 1");
   EXPECT_EQ(all.compression, Compressor::Compression::Zstd);
   EXPECT_EQ(all.encryption.method, EncryptionMethod::Aes256Gcm);
   EXPECT_EQ(all.encryption.keyDerivation, KeyDerivation::Method::Raw);
   EXPECT_EQ(all.encryption.key.view(), "sekrit");
   EXPECT_EQ(all.version, 1);
   EXPECT_EQ(create("CREATE DATABASE d compression = uncompressed").compression, Compressor::Compression::Uncompressed);
   EXPECT_EQ(create("CREATE DATABASE d experimental = true").version, DatabaseOptions::experimentalVersion);
   // A false "experimental" changes nothing, so a later version is no conflict.
   EXPECT_EQ(create("CREATE DATABASE d experimental = false version = 1").version, 1);
   EXPECT_EQ(create("CREATE DATABASE d persistence = persisted").persistence, DatabaseOptions::Persisted);
}

TEST_F(DatabaseStatementCompiler, CreateDatabaseOptionsAreRefusedWithTheirStates) {
   OpenGates gates;
   struct Case {
      const char* text;
      const char* state;
      const char* message;
   };
   const Case cases[] = {
      {"CREATE DATABASE d OWNER = x", "0A000", "unsupported database option \"OWNER\""},
      // A PostgreSQL clause is refused before the names are compared.
      {"CREATE DATABASE d compression = lz4 OWNER = x OWNER = y", "0A000", "unsupported database option \"OWNER\""},
      {"CREATE DATABASE d CONNECTION LIMIT 5", "0A000", "unsupported database option \"CONNECTION LIMIT\""},
      {"CREATE DATABASE d ENCODING = 'UTF8'", "0A000", "unsupported database option \"ENCODING\""},
      {"CREATE DATABASE d LOCATION = 'x'", "0A000", "unsupported database option \"LOCATION\""},
      {"CREATE DATABASE d TABLESPACE = t", "0A000", "unsupported database option \"TABLESPACE\""},
      {"CREATE DATABASE d TEMPLATE = template0", "0A000", "unsupported database option \"TEMPLATE\""},
      {"CREATE DATABASE d colour = 'red'", "0A000", "unsupported database option \"colour\""},
      // The repeated name fails before its second value is looked at.
      {"CREATE DATABASE d compression = lz4 compression = 'bogus'", "42P12", "duplicate option \"compression\""},
      {"CREATE DATABASE d compression = 'ZSTD'", "42P12", "unknown compression method 'ZSTD'"},
      {"CREATE DATABASE d compression = ''", "42P12", "unknown compression method ''"},
      {"CREATE DATABASE d version = 1 experimental = true", "42P12",
         "options 'version' and 'experimental' cannot be specified both"},
      {"CREATE DATABASE d experimental = on version = 1", "42P12",
         "options 'version' and 'experimental' cannot be specified both"},
      {"CREATE DATABASE d version = 2", "42P12", "unsupported database version 2; maximum supported version is 1"},
      {"CREATE DATABASE d version = 'x'", "42P12", "invalid database version 'x'; not an integer constant"},
      {"CREATE DATABASE d persistence = 'temporary'", "42P12", "unknown persistence mode 'temporary'"},
      {"CREATE DATABASE d persistence = 'Transient'", "42P12", "unknown persistence mode 'Transient'"},
      {"CREATE DATABASE d persistence = transient", "0A000",
         "The `transient` persistence type is only supported for LOCAL databases."},
      {"CREATE DATABASE d key_derivation = 'md5'", "42P12", "unknown key derivation 'md5'"},
      {"CREATE DATABASE d encryption_method = ''", "42P12", "unknown encryption method ''"},
      {"CREATE DATABASE d experimental = maybe", "42601", "invalid boolean option value 'maybe'"},
   };
   for (const Case& c : cases) {
      Outcome outcome = createRefusal(c.text);
      EXPECT_EQ(outcome.state, c.state) << c.text;
      EXPECT_EQ(outcome.message, c.message) << c.text;
   }
}

TEST_F(DatabaseStatementCompiler, GatedOptionsNeedTheirFeatures) {
   struct Case {
      const char* text;
      const char* message;
   };
   const Case cases[] = {
      {"CREATE DATABASE d compression = lz4", "Support for explicit selection of a comression algorithm is disabled."},
      {"CREATE DATABASE d version = 0", "Support for file versioning is disabled."},
      {"CREATE DATABASE d experimental = false", "Support for experimental database features is disabled."},
   };
   for (const Case& c : cases) {
      Outcome outcome = createRefusal(c.text);
      EXPECT_EQ(outcome.state, "0A000") << c.text;
      EXPECT_EQ(outcome.message, c.message) << c.text;
   }
   // Zstd is refused however it was chosen, also by the default setting and without options.
   {
      algebra::test::ScopedSetting<bool> compression(specifyCompressionFeature, true);
      EXPECT_EQ(createRefusal("CREATE DATABASE d compression = zstd").message,
         "Support for compression with Zstd is disabled.");
   }
   algebra::test::ScopedSetting<Compressor::Compression> zstdDefault(defaultDatabaseCompression, Compressor::Compression::Zstd);
   EXPECT_EQ(createRefusal("CREATE DATABASE d").message, "Support for compression with Zstd is disabled.");
   algebra::test::ScopedSetting<bool> zstd(zstdCompressionFeature, true);
   EXPECT_EQ(create("CREATE DATABASE d").compression, Compressor::Compression::Zstd);
}

TEST_F(DatabaseStatementCompiler, RestrictedSessionsGiveNoEncryptionOptions) {
   for (const char* text : {"CREATE DATABASE d encryption_key = 'k'", "CREATE DATABASE d key_derivation = raw",
           "CREATE DATABASE d encryption_method = none"}) {
      Outcome outcome = createRefusal(text, true);
      EXPECT_EQ(outcome.state, "0A000") << text;
      EXPECT_EQ(outcome.message,
         "Encryption-related features (such as `encryption_key` and `encryption_method`) are disabled in this version of Norda.")
         << text;
   }
   EXPECT_EQ(create("CREATE DATABASE d", true).encryption.method, EncryptionMethod::None);
}

TEST_F(DatabaseStatementCompiler, SourceAndAttachListsAcceptTheirOwnOptionsOnly) {
   auto source = [](const std::string& text) {
      return attempt(text, [](const sqlparser::Node& node) {
         DatabaseSourceOptions options = readDatabaseSourceOptions(node.child(astql::CreateDatabaseFrom::sourceOptions),
            DatabaseId("s", std::nullopt));
         EXPECT_EQ(options.key.view(), "k");
      });
   };
   auto attach = [](const std::string& text, DatabaseAccessMode mode, const char* key) {
      return attempt(text, [&](const sqlparser::Node& node) {
         DatabaseAttachOptions options = readDatabaseAttachOptions(node.child(astql::AttachDatabase::options));
         EXPECT_EQ(options.accessMode, mode) << text;
         EXPECT_EQ(options.key.view(), key) << text;
      });
   };
   EXPECT_EQ(source("CREATE DATABASE d FROM s encryption_key = 'k'").state, "");
   Outcome unknown = source("CREATE DATABASE d FROM s access_mode = readonly");
   EXPECT_EQ(unknown.state, "42601");
   EXPECT_EQ(unknown.message, "unsupported database source option \"access_mode\"");
   EXPECT_EQ(source("CREATE DATABASE d FROM s encryption_key = 'k' encryption_key = 'k'").message,
      "duplicate option \"encryption_key\"");

   EXPECT_EQ(attach("ATTACH DATABASE p AS d", DatabaseAccessMode::ReadWrite, "").state, "");
   EXPECT_EQ(attach("ATTACH DATABASE p AS d WITH (access_mode = readonly, encryption_key = 'x')",
                DatabaseAccessMode::ReadOnly, "x").state, "");
   EXPECT_EQ(attach("ATTACH DATABASE p AS d WITH (access_mode = DEFAULT)", DatabaseAccessMode::ReadWrite, "").state, "");
   struct Case {
      const char* text;
      const char* state;
      const char* message;
   };
   const Case refusals[] = {
      {"ATTACH DATABASE p AS d WITH (persistence = transient)", "42601", "unsupported database attach option \"persistence\""},
      {"ATTACH DATABASE p AS d WITH (access_mode = 'ReadOnly')", "42602", "`ReadOnly` is not a valid access mode."},
      {"ATTACH DATABASE p AS d WITH (access_mode = readonly, access_mode = DEFAULT)", "42P12",
         "duplicate option \"access_mode\""},
   };
   for (const Case& c : refusals) {
      Outcome outcome = attempt(c.text, [](const sqlparser::Node& node) {
         readDatabaseAttachOptions(node.child(astql::AttachDatabase::options));
      });
      EXPECT_EQ(outcome.state, c.state) << c.text;
      EXPECT_EQ(outcome.message, c.message) << c.text;
   }
}

TEST_F(DatabaseStatementCompiler, EachFormCompilesIntoItsStatement) {
   struct Case {
      const char* text;
      StatementKind kind;
   };
   const Case cases[] = {
      {"CREATE DATABASE \"/data/a.norda\"", StatementKind::CreateDatabase},
      {"CREATE DATABASE IF NOT EXISTS a FROM b", StatementKind::CreateDatabase},
      {"ATTACH DATABASE \"/data/a.norda\" AS a", StatementKind::AttachDatabase},
      {"DETACH DATABASE a, b, a", StatementKind::DetachDatabase},
      {"DETACH DATABASE *", StatementKind::DetachDatabase},
      {"ALTER DATABASE a SET encryption_key TO 'new'", StatementKind::AlterDatabase},
      {"VALIDATE DATABASE a", StatementKind::ValidateDatabase},
      {"DROP DATABASE IF EXISTS a", StatementKind::DropDatabase},
   };
   for (const Case& c : cases) {
      sqlparser::ParserArena arena;
      Compiler::parse(c.text, arena);
      CompilationOptions options(nullptr, 0);
      std::unique_ptr<Statement> statement = Compiler(nullptr, arena.getParseResult()).compile(options);
      ASSERT_TRUE(statement) << c.text;
      EXPECT_EQ(statement->getKindCode(), c.kind) << c.text;
   }
}

TEST_F(DatabaseStatementCompiler, BadFormsAreRefusedWhenCompiled) {
   struct Case {
      const char* text;
      const char* state;
      const char* message;
   };
   const char* local = "Local Databases require a workspace. Current Session has no associated workspace.";
   const Case cases[] = {
      {"ALTER DATABASE a SET foo = 'x'", "42601", "ALTER DATABASE currently only supports changing 'encryption_key'"},
      {"ALTER DATABASE a SET encryption_key TO DEFAULT", "42601",
         "ALTER DATABASE currently only supports SET <name> TO <value>"},
      {"ALTER DATABASE a SET encryption_key TO 'x', 'y'", "42601",
         "ALTER DATABASE currently only supports SET <name> TO <value>"},
      {"ALTER DATABASE a WITH colour = 1 SET encryption_key = 'n'", "42601", "unsupported database source option \"colour\""},
      {"CREATE LOCAL DATABASE a", "42P12", local},
      {"ATTACH LOCAL DATABASE a AS b", "42P12", local},
      {"DROP LOCAL DATABASE a", "42P12", local},
      {"VALIDATE LOCAL DATABASE a", "42P12", local},
      {"CREATE LOCAL DATABASE a FROM b", "42P12", local},
   };
   for (const Case& c : cases) {
      Outcome outcome = compileRefusal(c.text);
      EXPECT_EQ(outcome.state, c.state) << c.text;
      EXPECT_EQ(outcome.message, c.message) << c.text;
   }
}

}
}
