// Classification, checks, text and log forms, equality and hash of database identifiers.
#include "rts/cluster/DatabaseId.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norda {
namespace {

using Ownership = DatabaseId::Ownership;

const char* const localMessage =
   "Owned local database {0} contains unsupported characters. Only alphanumeric ASCII characters, '-', '_', '{', '}' are allowed";
const char* const clusterMessage =
   "Owned database {0} contains unsupported characters. Only alphanumeric ASCII characters and '-' are allowed";

std::string render(const char* message, const std::string& id) {
   std::string text = message;
   return text.replace(text.find("{0}"), 3, id);
}

struct AcceptedCase {
   std::string text;
   std::optional<std::string> workspace;
   Ownership ownership;
   std::string name;
   std::string textForm;
};

TEST(DatabaseId, ClassifiesAndStripsThePrefix) {
   const AcceptedCase cases[] = {
      {"norda.db:sales-2024", std::nullopt, Ownership::Owned, "sales-2024", "\"norda.db:sales-2024\""},
      {"sales_2024", "ws", Ownership::Owned, "sales_2024", "\"norda.db:sales_2024\"(workspace \"ws\")"},
      {"norda.db:{a}_b-C9", "ws", Ownership::Owned, "{a}_b-C9", "\"norda.db:{a}_b-C9\"(workspace \"ws\")"},
      {"/data/any thing.db", std::nullopt, Ownership::Unowned, "/data/any thing.db", "\"norda.file:/data/any thing.db\""},
      {"norda.file:/x/y", std::nullopt, Ownership::Unowned, "/x/y", "\"norda.file:/x/y\""},
      {"", std::nullopt, Ownership::Unowned, "", "\"norda.file:\""},
      {"norda.db:", std::nullopt, Ownership::Owned, "", "\"norda.db:\""},
      {":main", std::nullopt, Ownership::Unowned, ":main", "\"norda.file::main\""},
      // The prefix is matched byte for byte.
      {"NORDA.DB:sales", std::nullopt, Ownership::Unowned, "NORDA.DB:sales", "\"norda.file:NORDA.DB:sales\""},
      {"a\"b", std::nullopt, Ownership::Unowned, "a\"b", "\"norda.file:a\"\"b\""},
      {"db", "w\"s", Ownership::Owned, "db", "\"norda.db:db\"(workspace \"w\"\"s\")"},
   };
   for (const auto& c : cases) {
      DatabaseId id(c.text, c.workspace);
      EXPECT_EQ(id.getOwnership(), c.ownership) << c.text;
      EXPECT_EQ(id.getName(), c.name) << c.text;
      EXPECT_EQ(id.getWorkspace(), c.workspace) << c.text;
      EXPECT_EQ(id.toString(), c.textForm) << c.text;
   }
}

struct RefusedCase {
   std::string text;
   std::optional<std::string> workspace;
   const char* sqlstate;
   std::string message;
};

TEST(DatabaseId, RefusesNamesAnOwnedDatabaseMayNotCarry) {
   const RefusedCase cases[] = {
      {"norda.db:sales_2024", std::nullopt, "42602", render(clusterMessage, "\"norda.db:sales_2024\"")},
      {"norda.db:a{b}", std::nullopt, "42602", render(clusterMessage, "\"norda.db:a{b}\"")},
      {"norda.db:caf\xc3\xa9", std::nullopt, "42602", render(clusterMessage, "\"norda.db:caf\xc3\xa9\"")},
      {"sales.2024", "ws", "42602", render(localMessage, "\"norda.db:sales.2024\"(workspace \"ws\")")},
      {"sales 2024", "ws", "42602", render(localMessage, "\"norda.db:sales 2024\"(workspace \"ws\")")},
      {"caf\xc3\xa9", "ws", "42602", render(localMessage, "\"norda.db:caf\xc3\xa9\"(workspace \"ws\")")},
      {"NORDA.DB:sales", "ws", "42602", render(localMessage, "\"norda.db:NORDA.DB:sales\"(workspace \"ws\")")},
      // Refused before any character is looked at.
      {"norda.file:/a b/c", "ws", "42P12", "Local Databases cannot be unowned."},
   };
   for (const auto& c : cases) {
      try {
         DatabaseId id(c.text, c.workspace);
         ADD_FAILURE() << c.text << " was accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.sqlstate) << c.text;
         EXPECT_EQ(std::string(error.message.original()), c.message) << c.text;
      }
   }
}

TEST(DatabaseId, OwnershipTakesNoPartInEqualityOrHash) {
   DatabaseId owned("norda.db:sales", std::nullopt);
   DatabaseId unowned("sales", std::nullopt);
   EXPECT_EQ(owned, unowned);
   EXPECT_EQ(owned.hash(), unowned.hash());
   EXPECT_FALSE(DatabaseId("sales", "ws") == DatabaseId("sales", std::nullopt));
   EXPECT_FALSE(DatabaseId("sales", "ws") == DatabaseId("sales", "other"));
   EXPECT_FALSE(DatabaseId("sales", std::nullopt) == DatabaseId("sale", std::nullopt));
}

TEST(DatabaseId, HashMixesNameAndWorkspace) {
   const uint64_t offset = 0xcbf29ce484222325ull;
   const std::string name = "sales", workspace = "ws";
   uint64_t nameHash = hashBytes(name.data(), name.size(), 0);
   uint64_t withoutWorkspace = nameHash ^ ((offset * 0x100000001b3ull) * 0xc6a4a7935bd1e995ull);
   uint64_t workspacePart = ((offset ^ 1) * 0x5bb2546505afe82full) ^ hashBytes(workspace.data(), workspace.size(), 0);
   EXPECT_EQ(DatabaseId(name, std::nullopt).hash(), withoutWorkspace);
   EXPECT_EQ(DatabaseId(name, workspace).hash(), nameHash ^ (workspacePart * 0xc6a4a7935bd1e995ull));
   EXPECT_EQ(std::hash<DatabaseId>()(DatabaseId(name, workspace)), DatabaseId(name, workspace).hash());
}

TEST(DatabaseId, LogFormIsANestedObject) {
   test::LogCapture capture;
   {
      logging::Log log(logging::Level::info, "database-id-test");
      log.writer().objectEntry("id");
      DatabaseId("db", "ws").writeTo(log);
      log.writer().objectEntry("file");
      DatabaseId("/a/b", std::nullopt).writeTo(log);
   }
   auto record = capture.only("database-id-test");
   const JSONNode& v = record->findChild("v");
   EXPECT_EQ(v.findChild("id").print(), R"({"workspace": "ws", "name": "db", "ownership": "norda.db"})");
   EXPECT_EQ(v.findChild("file").print(), R"({"name": "/a/b", "ownership": "norda.file"})");
}

}
}
