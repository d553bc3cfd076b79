// Tests of the references by which plans name catalogs relative to a session: written and read
// back for the system catalog, the session's own catalog and attached databases, and refused
// for catalogs the reading session does not reach.
#include "cts/infra/Schema.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using SchemaReferences = test::SchemaTest;

std::string jsonErrorOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const JSONException& error) {
      return error.message.original();
   }
   return {};
}

Schema& read(Session& session, const std::string& text) {
   std::unique_ptr<JSONNode> node = JSONReader::parse(text);
   return Schema::resolveSchemaInfoToSchema(session, *node);
}

TEST_F(SchemaReferences, CatalogsTheSessionReachesAreWrittenAndReadBack) {
   const Schema& system = Schema::getBuiltinSystemSchema();
   EXPECT_EQ(Schema::resolveSchemaToSchemaInfo(session, system), R"({"type":"builtinschema"})");
   EXPECT_EQ(&read(session, Schema::resolveSchemaToSchemaInfo(session, system)), &system);

   auto& own = static_cast<Schema&>(session.getSessionDatabase().getCatalog());
   EXPECT_EQ(Schema::resolveSchemaToSchemaInfo(session, own), R"({"type":"sessionschema"})");
   EXPECT_EQ(&read(session, R"({"type":"sessionschema"})"), &own);

   EXPECT_EQ(Schema::resolveSchemaToSchemaInfo(session, catalog()), R"({"type":"unownedschema","alias":"db"})");
   EXPECT_EQ(&read(session, R"({"type":"unownedschema","alias":"db"})"), &catalog());
   EXPECT_EQ(&read(session, R"({"type":"testschema"})"), &catalog());
}

TEST_F(SchemaReferences, ReferencesToWhatTheSessionDoesNotReachAreRefused) {
   Session other{globals, SessionId{8}};
   const char* invalid = "Internal Error: Invalid database in JSON plan";
   EXPECT_EQ(jsonErrorOf([&] { read(other, R"({"type":"unownedschema","alias":"db"})"); }), invalid);
   EXPECT_EQ(jsonErrorOf([&] { read(session, R"({"type":"SESSIONSCHEMA"})"); }), invalid);
   EXPECT_EQ(jsonErrorOf([&] { read(session, R"({"type":"persistedschema","name":"db"})"); }), invalid);
   EXPECT_EQ(jsonErrorOf([&] { read(other, R"({"type":"testschema"})"); }), "Test Error: No database attached");
}

}
}
