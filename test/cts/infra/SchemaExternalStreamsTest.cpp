// Tests of external streams in a catalog: adding one into its namespace's names with an OID of
// its kind, the refusals of adding, latching by reference, and dropping it with its name.
#include "cts/infra/Schema.hpp"

#include "rts/database/DatabaseRegistrySettings.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda {
namespace {

using test::failureOf;

// Drives the catalog's external streams through one fixture transaction: add creates a stream
// inside a ddl call and returns its slot id, and lookup asks the user namespace what a name stands
// for. The checks then follow the same stream through its other handles, from the slot to its OID
// and back to the id. Creating, refusing and dropping must keep name, OID and slot in step, so the
// checks look at more than one of them after a change.
const Type integer(TypeTag::Integer, false);

class SchemaExternalStreams : public test::SchemaTest {
   protected:
   // Defaults describe a plain stream with one integer column. The last two arguments of the call
   // are the flags that the first test reads back as bounded and not buffered.
   SchemaObjectId add(const std::string& name, std::vector<Column> columns = {{"x", integer}},
      SchemaObjectId namespaceId = Schema::userNamespaceId, bool ifNotExists = false) {
      return ddl(transaction, [&] {
         return catalog().addExternalStream(transaction, namespaceId, name, ExternalFormatOptions{}, 1, columns,
            ifNotExists, true, false);
      });
   }
   // Streams are found under the relation name class, the one that tables and views would also be
   // looked up in.
   NamespaceEntryRef lookup(const std::string& name) {
      return catalog().getNamespaces()[Schema::userNamespaceId].lookup(name, NameClass::Relation);
   }

   // One transaction serves every ddl call of a test, including calls that follow a refused one.
   Transaction transaction{session};
};

TEST_F(SchemaExternalStreams, AStreamJoinsItsNamespaceWithAnOidOfItsKind) {
   SchemaObjectId id = add("ticks");
   EXPECT_EQ(lookup("ticks"), (NamespaceEntryRef{SchemaEntryKind::ExternalStream, static_cast<int32_t>(id)}));
   ExternalStream& stream = catalog().getExternalStreams()[id];
   EXPECT_FALSE(stream.dropped.load());
   EXPECT_TRUE(stream.bounded);
   EXPECT_FALSE(stream.buffered);
   ASSERT_NE(stream.fileArrived, nullptr);
   // Resolving the OID leads back to the same slot id, with the type that marks it as a stream.
   EXPECT_EQ(catalog().resolveOid(stream.oid), (OidReference{OidType::ExternalStream, id}));
   // A second transaction takes the latch, so the stream must be visible beyond the transaction
   // that added it.
   Transaction reader(session);
   auto latched = catalog().getLocked<ExternalStream>(reader, id);
   EXPECT_EQ(latched->columns.size(), 1u);
}

TEST_F(SchemaExternalStreams, AddingIsRefusedForTakenNamesSystemNamespacesAndTooManyColumns) {
   add("ticks");
   // IF NOT EXISTS does not return the existing stream's id: the caller gets noSchemaObjectId and
   // has to look the name up itself.
   EXPECT_EQ(add("ticks", {}, Schema::userNamespaceId, true), noSchemaObjectId);
   struct Case {
      std::string name;
      std::vector<Column> columns;
      SchemaObjectId namespaceId;
      const char* state;
   };
   // Each case breaks one rule. The name "other" is free, so only its namespace can be the cause,
   // and "wide" is one column over the limit.
   const Case cases[] = {
      {"ticks", {}, Schema::userNamespaceId, "42P07"},
      {"other", {}, Schema::pgCatalogNamespaceId, "3F000"},
      {"wide", std::vector<Column>(Schema::maxColumnCount + 1, Column{"c", integer}), Schema::userNamespaceId, "54011"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      EXPECT_EQ(failureOf([&] { add(c.name, c.columns, c.namespaceId); }).state, c.state);
   }
   // The refusal left no name behind in the namespace.
   EXPECT_FALSE(lookup("wide").found());
}

TEST_F(SchemaExternalStreams, TheCreationIsLoggedWhileLogExternalStreamsIsOn) {
   test::LogCapture capture;
   // Switched on before the add, since the record is written during creation; the scoped setting
   // limits the change to this test.
   test::ScopedSetting<bool> logging(logExternalStreams, true);
   SchemaObjectId id = add("ticks");
   auto record = capture.only("ext-stream-create");
   const JSONNode& values = record->findChild("v");
   EXPECT_EQ(values.findChild("id").readInt(), static_cast<int64_t>(id));
   EXPECT_EQ(values.findChild("name").readString(), "ticks");
   EXPECT_FALSE(values.findChild("buffered").readBool());
   EXPECT_TRUE(values.findChild("bounded").readBool());
}

TEST_F(SchemaExternalStreams, DroppingFreesTheNameTheOidAndTheSlot) {
   SchemaObjectId id = add("ticks");
   // Copied before the drop, because afterwards the slot no longer carries this OID.
   OId oid = catalog().getExternalStreams()[id].oid;
   ddl(transaction, [&] { catalog().dropExternalStream(transaction, id); });
   EXPECT_FALSE(lookup("ticks").found());
   EXPECT_TRUE(catalog().getExternalStreams()[id].dropped.load());
   EXPECT_EQ(catalog().resolveOid(oid).type, OidType::Free);
   // The dropped stream's slot goes to the next one added, so a kept id may later denote another
   // stream.
   EXPECT_EQ(add("again"), id);
   // Dropping the namespace takes its streams along.
   auto contents = Schema::getNamespaceReverseDependencies(transaction, catalog(), Schema::userNamespaceId);
   // Only "again" is listed: the earlier drop of "ticks" also removed it from the namespace's
   // contents.
   EXPECT_EQ(contents, (std::vector<SchemaDependency>{{SchemaEntryKind::ExternalStream, id}}));
   ddl(transaction, [&] { catalog().dropReverseDependencies(transaction, contents); });
   EXPECT_FALSE(lookup("again").found());
}

}
}
