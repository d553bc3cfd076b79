// A damaged object of a saved database file fails only the statements that need it: the database opens,
// other tables answer, saves keep the damaged object as it was, and `nordad validate` lists every
// damaged object with its table.
#include "LibpqHandles.hpp"
#include "RestartedDatabase.hpp"

#include "distributed/StandaloneEnvironment.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/database/storage/StorageTarget.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

using norda::ObjectStoreId;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

constexpr long bigRows = 300000;
constexpr long smallRows = 50;

// Where an object lies in the file, as its object map says.
struct StoredObject {
   ObjectStoreId id;
   uint64_t offset = 0;
   uint64_t size = 0;
};

// The used entries of the database file's object map, read with the storage layer's own reader.
std::vector<StoredObject> storedObjects(const boost::filesystem::path& file) {
   norda::StandaloneEnvironment environment;
   auto path = environment.getInfrastructure().getStorageProviders().getCanonicalPath(
      norda::StorageTarget{norda::StorageTarget::Kind::Default, {file.string(), {}}});
   std::shared_ptr<norda::StorageResource> resource = path.open(norda::AccessMode::ReadOnly, false);
   std::vector<StoredObject> objects;
   const norda::ObjectStoreIdMap& map = resource->getObjectMap();
   for (uint64_t slot = 0; slot < map.capacity(); ++slot) {
      const norda::ObjectStoreIdMapEntry& entry = map.entry(slot);
      if (entry.state == norda::ObjectStoreIdMapEntry::Used) objects.push_back({entry.id, entry.offset, entry.objectSize});
   }
   resource->close();
   return objects;
}

using Rows = std::vector<std::vector<std::string>>;

// The answer of a query as text rows; the failure's SQL state and message otherwise.
struct Answer {
   Rows rows;
   std::string state;
   std::string message;
};

Answer ask(SqlConnection& connection, const std::string& query) {
   Outcome outcome = connection.run(query, statementDeadline);
   Answer answer;
   if (!outcome.ok()) {
      answer.state = outcome.error->state;
      answer.message = outcome.error->describe();
      return answer;
   }
   for (auto& row : outcome.result->rows) {
      std::vector<std::string> values;
      for (auto& value : row) values.push_back(value.value_or("NULL"));
      answer.rows.push_back(values);
   }
   return answer;
}

// count(*) and sum(id) of the ids first .. last, as the naive sum gives them.
Rows countAndSum(long first, long last) {
   long sum = 0;
   for (long id = first; id <= last; ++id) sum += id;
   return {{std::to_string(last - first + 1), std::to_string(sum)}};
}

// sum(length(label)) of big, whose labels are "label " and the id.
Rows labelLengthSum() {
   long sum = 0;
   for (long id = 1; id <= bigRows; ++id) sum += 6 + static_cast<long>(std::to_string(id).size());
   return {{std::to_string(sum)}};
}

class DamagedObjects : public ::testing::Test {
   protected:
   void SetUp() override {
      {
         ServedNordad writer(directory.path, {});
         ASSERT_TRUE(writer.ready()) << writer.failure();
         SqlConnection connection(writer.connectionInfo());
         for (const std::string& statement :
            {std::string("CREATE TABLE big (id integer, label text)"),
               "INSERT INTO big SELECT g, 'label ' || g FROM generate_series(1, " + std::to_string(bigRows) + ") g",
               std::string("CREATE TABLE small (id integer)"),
               "INSERT INTO small SELECT g FROM generate_series(1, " + std::to_string(smallRows) + ") g"})
            ASSERT_EQ(ask(connection, statement).state, "") << statement;
         // A clean stop saves every table into the file's objects.
         ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
      }
      keepFiles();
   }

   // Keeps every file as it is now, for restore, and the objects of the database file.
   void keepFiles() {
      for (const auto& entry : boost::filesystem::directory_iterator(directory.path))
         if (boost::filesystem::is_regular_file(entry.path())) saved[entry.path().string()] = readFile(entry.path());
      objects = storedObjects(file());
   }

   boost::filesystem::path file() const { return directory.path / "main.norda"; }
   // Every file as the clean stop left it, or as keepFiles last kept it.
   void restore() {
      for (const auto& [path, bytes] : saved) writeFile(path, bytes);
   }
   // The objects of a category whose id the filter accepts.
   std::vector<StoredObject> find(uint16_t category, const std::function<bool(const ObjectStoreId&)>& filter = {}) const {
      std::vector<StoredObject> found;
      for (const StoredObject& object : objects)
         if (object.id.category() == category && (!filter || filter(object.id))) found.push_back(object);
      return found;
   }
   ProgramResult validate() {
      boost::filesystem::create_directories(directory.path / "validate-log");
      return runNordad(directory, {"validate", "--database", file().string(), "--log-dir", (directory.path / "validate-log").string()});
   }

   ScratchDirectory directory;
   std::map<std::string, std::string> saved;
   std::vector<StoredObject> objects;
};

// How often a text occurs in another.
size_t occurrences(const std::string& text, const std::string& part) {
   size_t count = 0;
   for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
   return count;
}

TEST_F(DamagedObjects, AHealthyFileValidatesClean) {
   ProgramResult result = validate();
   EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
   EXPECT_NE(result.out.find("is valid"), std::string::npos) << result.out;
   EXPECT_EQ(readFile(file()), saved[file().string()]);
}

// Each kind of damage to one object of table big: the database opens, the statements that read the object
// fail with XX001 naming the table and the object, the rest answer, a save keeps the damage as it was (and
// every healthy row), and validate lists exactly the damaged object.
TEST_F(DamagedObjects, OnlyTheStatementsThatReadADamagedObjectFail) {
   enum class Damage { FlipPayload, FlipHeader, Zero };
   struct Case {
      const char* name;
      // Which object of big: category, part2() (the column object of a block, 1 for the first column) and part4() (the block).
      uint16_t category;
      uint32_t part2;
      uint32_t block;
      Damage damage;
      // The statements on big that need the object, and those that do not, with their answers.
      std::vector<const char*> failing;
      std::vector<std::pair<const char*, Rows>> answering;
   };
   const Rows allSums = countAndSum(1, bigRows);
   const std::vector<Case> cases = {
      {"a byte flipped in the payload of a block's column", ObjectStoreId::RelationDataBlock, 1, 1, Damage::FlipPayload,
         {"SELECT count(*), sum(id) FROM big"}, {{"SELECT sum(length(label)) FROM big", labelLengthSum()}}},
      {"a byte flipped in the header of a block's column", ObjectStoreId::RelationDataBlock, 2, 0, Damage::FlipHeader,
         {"SELECT sum(length(label)) FROM big"}, {{"SELECT count(*), sum(id) FROM big", allSums}}},
      // The lookup reads the damaged column only of the rows it finds, which lie in the first block.
      {"a block's column zeroed", ObjectStoreId::RelationDataBlock, 2, 1, Damage::Zero, {"SELECT sum(length(label)) FROM big"},
         {{"SELECT count(*), sum(id) FROM big", allSums}, {"SELECT label FROM big WHERE id = 7", {{"label 7"}}}}},
      // Read when the database opens: the whole table refuses statements, changes too.
      {"the table's header flipped", ObjectStoreId::RelationHeader, 0, 0, Damage::FlipPayload,
         {"SELECT count(*), sum(id) FROM big", "INSERT INTO big VALUES (0, 'label 0')"}, {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      restore();
      std::vector<StoredObject> matching =
         find(c.category, [&](const ObjectStoreId& id) { return id.part3() == 0 && id.part2() == c.part2 && id.part4() == c.block; });
      ASSERT_EQ(matching.size(), 1u);
      const StoredObject& target = matching.front();
      const std::string objectName = target.id.to_string();
      std::string bytes = saved[file().string()];
      switch (c.damage) {
         case Damage::FlipPayload: bytes[target.offset + target.size / 2] ^= 0x10; break;
         case Damage::FlipHeader: bytes[target.offset + 1] ^= 0x01; break;
         // The payload and the checksum behind it.
         case Damage::Zero: std::memset(bytes.data() + target.offset, 0, target.size + 4); break;
      }
      writeFile(file(), bytes);
      auto expectListed = [&](const char* when) {
         SCOPED_TRACE(when);
         ProgramResult validated = validate();
         EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
         EXPECT_NE(validated.out.find("is corrupt: object \"" + objectName + "\" of table \"public.big\": "), std::string::npos)
            << validated.out << validated.err;
         EXPECT_EQ(occurrences(validated.out, "object \""), 1u) << validated.out;
      };
      expectListed("before the server ran");
      {
         ServedNordad server(directory.path, {});
         ASSERT_TRUE(server.ready()) << server.failure();
         SqlConnection connection(server.connectionInfo());
         for (const char* statement : c.failing) {
            Answer failed = ask(connection, statement);
            EXPECT_EQ(failed.state, "XX001") << statement << ": " << failed.message;
            EXPECT_NE(failed.message.find("public.big"), std::string::npos) << failed.message;
            EXPECT_NE(failed.message.find(objectName), std::string::npos) << failed.message;
         }
         for (const auto& [query, rows] : c.answering) {
            Answer answered = ask(connection, query);
            EXPECT_EQ(answered.state, "") << query << ": " << answered.message;
            EXPECT_EQ(answered.rows, rows) << query;
         }
         Answer other = ask(connection, "SELECT count(*), sum(id) FROM small");
         EXPECT_EQ(other.state, "") << other.message;
         EXPECT_EQ(other.rows, countAndSum(1, smallRows));
         // The server goes on after the failure, and the healthy table takes changes.
         EXPECT_EQ(ask(connection, "INSERT INTO small VALUES (" + std::to_string(smallRows + 1) + ")").state, "");
         ASSERT_EQ(server.stop(SIGTERM, 60s), std::optional<int>(0)) << server.output();
      }
      expectListed("after the server's save");
      // The save left the damaged object as it was and kept the change of the healthy table.
      ServedNordad again(directory.path, {});
      ASSERT_TRUE(again.ready()) << again.failure();
      SqlConnection connection(again.connectionInfo());
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows + 1));
      EXPECT_EQ(ask(connection, c.failing.front()).state, "XX001");
   }
}

// A damaged table can be dropped, by DROP TABLE or with its schema by DROP SCHEMA ... CASCADE, whether its damage
// was found at the open or only by a read: the drop erases its stored objects without reading them, its names are
// free again, the other tables keep their rows, and the file validates clean after the save. DROP SCHEMA without
// CASCADE is refused for the schema's objects, not for the damage.
TEST_F(DamagedObjects, ADamagedTableCanBeDropped) {
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      for (const char* statement :
         {"CREATE SCHEMA s", "CREATE TABLE s.t (id integer, label text)", "INSERT INTO s.t SELECT g, 'label ' || g FROM generate_series(1, 100) g",
            "CREATE TABLE s.u (id integer)", "INSERT INTO s.u VALUES (1)"})
         ASSERT_EQ(ask(connection, statement).state, "") << statement;
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   keepFiles();
   struct Case {
      const char* name;
      uint16_t category;
      uint32_t part2;
      // The damaged table, its slot, and the statements that drop it with the states they answer.
      const char* table;
      uint32_t slot;
      std::vector<std::pair<const char*, const char*>> drop;
      // A statement on what the drop took, and those that make the table anew.
      const char* gone;
      std::vector<const char*> remake;
   };
   const std::vector<const char*> remakeBig = {"CREATE TABLE big (id integer, label text)", "INSERT INTO big VALUES (5, 'label 5')"};
   const std::vector<const char*> remakeT = {"CREATE SCHEMA s", "CREATE TABLE s.t (id integer, label text)", "INSERT INTO s.t VALUES (5, 'label 5')"};
   const std::vector<std::pair<const char*, const char*>> dropSchema = {{"DROP SCHEMA s", "2BP01"}, {"DROP SCHEMA s CASCADE", ""}};
   for (const Case& c : std::vector<Case>{
           {"the table's header flipped, found at the open", ObjectStoreId::RelationHeader, 0, "big", 0, {{"DROP TABLE big", ""}},
              "SELECT count(*) FROM big", remakeBig},
           {"the table's header flipped, dropped in a block", ObjectStoreId::RelationHeader, 0, "big", 0,
              {{"BEGIN", ""}, {"DROP TABLE big", ""}, {"COMMIT", ""}}, "SELECT count(*) FROM big", remakeBig},
           {"a block's column flipped, found by a read", ObjectStoreId::RelationDataBlock, 1, "big", 0, {{"DROP TABLE big", ""}},
              "SELECT count(*) FROM big", remakeBig},
           {"the header of a table of a schema flipped, found at the open", ObjectStoreId::RelationHeader, 0, "s.t", 2, dropSchema,
              "SELECT count(*) FROM s.u", remakeT},
           {"a block's column of a table of a schema flipped, found by a read", ObjectStoreId::RelationDataBlock, 1, "s.t", 2, dropSchema,
              "SELECT count(*) FROM s.u", remakeT}}) {
      SCOPED_TRACE(c.name);
      restore();
      std::vector<StoredObject> matching =
         find(c.category, [&](const ObjectStoreId& id) { return id.part3() == c.slot && id.part2() == c.part2 && id.part4() == 0; });
      ASSERT_EQ(matching.size(), 1u);
      std::string bytes = saved[file().string()];
      bytes[matching.front().offset + matching.front().size / 2] ^= 0x20;
      writeFile(file(), bytes);
      const std::string table = c.table;
      {
         ServedNordad server(directory.path, {});
         ASSERT_TRUE(server.ready()) << server.failure();
         SqlConnection connection(server.connectionInfo());
         EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM " + table).state, "XX001");
         for (const auto& [statement, state] : c.drop) {
            Answer dropped = ask(connection, statement);
            EXPECT_EQ(dropped.state, state) << statement << ": " << dropped.message;
         }
         EXPECT_EQ(ask(connection, c.gone).state, "42P01");
         for (const char* statement : c.remake) {
            Answer answer = ask(connection, statement);
            EXPECT_EQ(answer.state, "") << statement << ": " << answer.message;
         }
         EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
         ASSERT_EQ(server.stop(SIGTERM, 60s), std::optional<int>(0)) << server.output();
      }
      ProgramResult validated = validate();
      EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err;
      EXPECT_NE(validated.out.find("is valid"), std::string::npos) << validated.out;
      ServedNordad again(directory.path, {});
      ASSERT_TRUE(again.ready()) << again.failure();
      SqlConnection connection(again.connectionInfo());
      EXPECT_EQ(ask(connection, "SELECT id, label FROM " + table).rows, (Rows{{"5", "label 5"}}));
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
   }
}

// With objectstore_validate_checksums off a damaged object passes the store and meets the checks of its records:
// a record that fails them (a block's state in the table's header, read at the open; the regions of a block's
// column, read by a scan) fails the statements that need it with XX001 naming the table and the object.
TEST_F(DamagedObjects, WithoutChecksumsADamagedRecordNamesItsObjectAndTable) {
   struct Case {
      const char* name;
      uint16_t category;
      uint32_t part2;
      uint32_t block;
      // Where in the object 8 bytes are changed.
      uint64_t at;
      std::vector<const char*> failing;
      std::vector<std::pair<const char*, Rows>> answering;
   };
   const std::vector<Case> cases = {
      {"the block states in the table's header", ObjectStoreId::RelationHeader, 0, 0, 8,
         {"SELECT count(*), sum(id) FROM big", "SELECT sum(length(label)) FROM big"}, {}},
      {"the region offsets in the header of a block's column", ObjectStoreId::RelationDataBlock, 1, 1, 20,
         {"SELECT count(*), sum(id) FROM big"}, {{"SELECT sum(length(label)) FROM big", labelLengthSum()}}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      restore();
      std::vector<StoredObject> matching =
         find(c.category, [&](const ObjectStoreId& id) { return id.part3() == 0 && id.part2() == c.part2 && id.part4() == c.block; });
      ASSERT_EQ(matching.size(), 1u);
      ASSERT_GE(matching.front().size, c.at + 8);
      const std::string objectName = matching.front().id.to_string();
      std::string bytes = saved[file().string()];
      for (uint64_t k = 0; k < 8; ++k) bytes[matching.front().offset + c.at + k] ^= 0x5a;
      writeFile(file(), bytes);
      ServedNordad server(directory.path, {"--objectstore-validate-checksums=false"});
      ASSERT_TRUE(server.ready()) << server.failure();
      SqlConnection connection(server.connectionInfo());
      for (const char* statement : c.failing) {
         Answer failed = ask(connection, statement);
         EXPECT_EQ(failed.state, "XX001") << statement << ": " << failed.message;
         EXPECT_NE(failed.message.find("public.big"), std::string::npos) << failed.message;
         EXPECT_NE(failed.message.find("object \"" + objectName + "\""), std::string::npos) << failed.message;
      }
      for (const auto& [query, rows] : c.answering) {
         Answer answered = ask(connection, query);
         EXPECT_EQ(answered.state, "") << query << ": " << answered.message;
         EXPECT_EQ(answered.rows, rows) << query;
      }
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
   }
}

// With objectstore_validate_checksums off a column whose regions lie inside it but whose areas do not hold what its
// rows need passes the load and fails in the decoders, which know neither the column's object nor its table: the
// statements that decode the column fail with XX001 naming both, the other column and table answer, the server goes on.
TEST_F(DamagedObjects, WithoutChecksumsADecoderErrorNamesItsObjectAndTable) {
   constexpr long rows = 1000;
   {
      // The column's object is stored as it is, so that its header lies at its start.
      ServedNordad writer(directory.path, {"--tentative-compression-threshold=0"});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      // Bodies longer than a slot holds inline, so that their bytes lie in the string area.
      for (const std::string& statement : {std::string("CREATE TABLE texts (id integer, body text)"),
              "INSERT INTO texts SELECT g, repeat('x', 20 + g % 7) || g FROM generate_series(1, " + std::to_string(rows) + ") g"})
         ASSERT_EQ(ask(connection, statement).state, "") << statement;
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   keepFiles();
   // The column header's offsets of the data and the string area, from the end of the header.
   constexpr uint64_t dataOffsetAt = 16, stringOffsetAt = 32, headerSize = 48;
   struct Case {
      const char* name;
      // Which offset is moved, and to what, given the other offset and the object's size.
      uint64_t at;
      std::function<uint64_t(uint64_t stringOffset, uint64_t size)> moved;
   };
   const std::vector<Case> cases = {
      {"the data area emptied into the dictionary", dataOffsetAt, [](uint64_t stringOffset, uint64_t) { return stringOffset; }},
      {"the string area emptied into the data area", stringOffsetAt, [&](uint64_t, uint64_t size) { return size - headerSize; }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      restore();
      // The body column of texts, the third table.
      std::vector<StoredObject> matching = find(ObjectStoreId::RelationDataBlock,
         [](const ObjectStoreId& id) { return id.part3() == 2 && id.part2() == 2 && id.part4() == 0; });
      ASSERT_EQ(matching.size(), 1u);
      const StoredObject& target = matching.front();
      ASSERT_GE(target.size, headerSize);
      const std::string objectName = target.id.to_string();
      std::string bytes = saved[file().string()];
      uint64_t stringOffset = 0;
      std::memcpy(&stringOffset, bytes.data() + target.offset + stringOffsetAt, sizeof stringOffset);
      const uint64_t moved = c.moved(stringOffset, target.size);
      std::memcpy(bytes.data() + target.offset + c.at, &moved, sizeof moved);
      writeFile(file(), bytes);
      ServedNordad server(directory.path, {"--objectstore-validate-checksums=false"});
      ASSERT_TRUE(server.ready()) << server.failure();
      SqlConnection connection(server.connectionInfo());
      // The column alone, the rows a lookup finds, beside another column, under a restriction of its own, and the row
      // an update copies.
      for (const char* statement : {"SELECT sum(length(body)) FROM texts", "SELECT body FROM texts WHERE id = 7",
              "SELECT id, body FROM texts WHERE id < 100", "SELECT count(*) FROM texts WHERE body >= 'xxxxxxxxxxxxxxxxxxxxxxxx'",
              "UPDATE texts SET id = id WHERE id = 7"}) {
         Answer failed = ask(connection, statement);
         EXPECT_EQ(failed.state, "XX001") << statement << ": " << failed.message;
         EXPECT_NE(failed.message.find("Cannot access compressed block attribute 1 of table \"public.texts\" (object \"" + objectName + "\")"),
            std::string::npos)
            << statement << ": " << failed.message;
         // Failed by a decoder, not by the checks of the load.
         for (const char* loadCheck : {"OffsetsIndex", "TupleCount"})
            EXPECT_EQ(failed.message.find(loadCheck), std::string::npos) << statement << ": " << failed.message;
      }
      {
         // The error's schema and table fields name the table too.
         PgConnection pg(server.connectionInfo() + " connect_timeout=30");
         ASSERT_EQ(PQstatus(pg.connection), CONNECTION_OK) << PQerrorMessage(pg.connection);
         PgResult result(PQexec(pg.connection, "SELECT sum(length(body)) FROM texts"));
         EXPECT_EQ(result.sqlstate(), "XX001");
         for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{{PG_DIAG_SCHEMA_NAME, "public"}, {PG_DIAG_TABLE_NAME, "texts"}}) {
            const char* field = PQresultErrorField(result.result, code);
            EXPECT_EQ(std::string(field ? field : ""), name);
         }
      }
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM texts").rows, countAndSum(1, rows));
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
      EXPECT_EQ(ask(connection, "SELECT sum(length(label)) FROM big").rows, labelLengthSum());
   }
}

// A dictionary entry of a compressed block column changed on disk: the statements that read the column, whether they
// decode its values, restrict them through the dictionary or group its codes, fail with XX001 naming the table and
// the column's object and never answer with the changed value; the other column and table answer, and the table
// can be dropped. With checksums on every change is found by the checksum; without, an entry that breaks the
// dictionary's order or min/max bounds, or a string entry reaching past the string area, is found by the reads.
TEST_F(DamagedObjects, ADamagedDictionaryEntryFailsTheReadsThatMeetIt) {
   constexpr long rows = 1000;
   {
      // The column's object is stored as it is, so that its areas lie where its header says.
      ServedNordad writer(directory.path, {"--tentative-compression-threshold=0"});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      // A few distinct values each, far apart, one column with NULLs, and words longer than a slot holds inline: the
      // columns are stored as dictionaries, the words' bytes in the string area.
      for (const std::string& statement : {std::string("CREATE TABLE coded (id integer, tag integer, word text, maybe bigint)"),
              "INSERT INTO coded SELECT g, (g % 4) * 1000003 - 5, 'a word longer than a slot ' || (g % 4), "
              "CASE WHEN g % 5 = 0 THEN NULL ELSE (g % 3) * 70000000000 - 1 END FROM generate_series(1, " + std::to_string(rows) + ") g"})
         ASSERT_EQ(ask(connection, statement).state, "") << statement;
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   keepFiles();
   // The column header's offsets of the dictionary and the data area, from the end of the header.
   constexpr uint64_t dictionaryOffsetAt = 8, dataOffsetAt = 16, headerSize = 48;
   struct Column {
      uint32_t number;
      const char* name;
      // A value some rows hold, the row id = 6 among them.
      const char* probe;
      // The width of an integer entry and the sorted entries as stored (a NULL entry first where the column holds
      // NULL); 0 and none for the words' 4-byte string slots, whose offset's high byte is their last.
      uint32_t width;
      std::vector<int64_t> entries;
   };
   const Column tag{2, "tag", "2000001", 4, {-5, 999998, 2000001, 3000004}};
   const Column word{3, "word", "'a word longer than a slot 2'", 0, {}};
   const Column maybe{4, "maybe", "-1", 8, {0, -1, 69999999999, 139999999999}};
   struct Case {
      const char* name;
      const Column& column;
      // Whether the server checks the objects' checksums.
      bool checksums;
      // Changes the bytes of the column's dictionary area.
      std::function<void(char* dictionary)> damage;
   };
   auto setEntry = [](const Column& column, uint32_t entry, int64_t value) {
      return [&column, entry, value](char* dictionary) { std::memcpy(dictionary + column.width * entry, &value, column.width); };
   };
   const std::vector<Case> cases = {
      {"an integer entry changed, inside the order", tag, true, setEntry(tag, 1, 999999)},
      {"a string entry's first byte changed", word, true, [](char* dictionary) { dictionary[0] ^= 0x01; }},
      {"an integer entry moved past the next one, no checksums", tag, false, setEntry(tag, 1, 2500000)},
      {"an integer entry moved below the minimum, no checksums", tag, false, setEntry(tag, 0, -100)},
      {"an integer entry moved above the maximum, no checksums", tag, false, setEntry(tag, 3, 3000005)},
      {"the first entry after NULL's moved past the next one, no checksums", maybe, false, setEntry(maybe, 1, 70000000000)},
      {"the last entry beside NULL's moved below the one before, no checksums", maybe, false, setEntry(maybe, 3, 5)},
      {"a string entry's offset past the string area, no checksums", word, false, [](char* dictionary) { dictionary[4 * 2 + 3] = 0x70; }},
   };
   const std::string sumOfIds = countAndSum(1, rows).front()[1];
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      restore();
      std::vector<StoredObject> matching = find(ObjectStoreId::RelationDataBlock,
         [&](const ObjectStoreId& id) { return id.part3() == 2 && id.part2() == c.column.number && id.part4() == 0; });
      ASSERT_EQ(matching.size(), 1u);
      const StoredObject& target = matching.front();
      ASSERT_GE(target.size, headerSize);
      const std::string objectName = target.id.to_string();
      std::string bytes = saved[file().string()];
      uint64_t dictionaryOffset = 0, dataOffset = 0;
      std::memcpy(&dictionaryOffset, bytes.data() + target.offset + dictionaryOffsetAt, 8);
      std::memcpy(&dataOffset, bytes.data() + target.offset + dataOffsetAt, 8);
      char* dictionary = bytes.data() + target.offset + headerSize + dictionaryOffset;
      // A dictionary of the four entries.
      ASSERT_EQ(dataOffset - dictionaryOffset, 4u * (c.column.width ? c.column.width : 4)) << dictionaryOffset << " " << dataOffset;
      for (size_t entry = 0; entry < c.column.entries.size(); ++entry) {
         int64_t stored = 0;
         std::memcpy(&stored, dictionary + c.column.width * entry, c.column.width);
         if (c.column.width == 4) stored = static_cast<int32_t>(stored);
         ASSERT_EQ(stored, c.column.entries[entry]) << entry;
      }
      c.damage(dictionary);
      writeFile(file(), bytes);
      std::vector<std::string> arguments;
      if (!c.checksums) arguments.push_back("--objectstore-validate-checksums=false");
      ServedNordad server(directory.path, arguments);
      ASSERT_TRUE(server.ready()) << server.failure();
      SqlConnection connection(server.connectionInfo());
      const std::string column = c.column.name, probe = c.column.probe;
      // Decoding the values, a restriction through the dictionary, grouping by the codes, and the row of a lookup.
      for (const std::string& statement : {"SELECT sum(length(" + column + "::text)) FROM coded",
              "SELECT count(*) FROM coded WHERE " + column + " = " + probe, "SELECT count(*) FROM coded WHERE " + column + " > " + probe,
              "SELECT " + column + ", count(*) FROM coded GROUP BY " + column, "SELECT DISTINCT " + column + " FROM coded",
              "SELECT " + column + " FROM coded WHERE id = 6"}) {
         Answer failed = ask(connection, statement);
         EXPECT_EQ(failed.state, "XX001") << statement << ": " << failed.message << " " << ::testing::PrintToString(failed.rows);
         EXPECT_NE(failed.message.find("public.coded"), std::string::npos) << statement << ": " << failed.message;
         EXPECT_NE(failed.message.find(objectName), std::string::npos) << statement << ": " << failed.message;
      }
      EXPECT_EQ(ask(connection, "SELECT sum(id) FROM coded").rows, (Rows{{sumOfIds}}));
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
      EXPECT_EQ(ask(connection, "DROP TABLE coded").state, "");
      EXPECT_EQ(ask(connection, "SELECT count(*) FROM coded").state, "42P01");
      EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM small").rows, countAndSum(1, smallRows));
   }
}

// Objects of both tables damaged at once: each statement fails for its own table's object, and validate lists
// every damaged object with its table.
TEST_F(DamagedObjects, ValidateListsEveryDamagedObject) {
   auto only = [&](uint16_t category, uint32_t table, uint32_t part2, uint32_t number) {
      std::vector<StoredObject> found = find(category, [&](const ObjectStoreId& id) {
         return id.part3() == table && id.part2() == part2 && id.part4() == number;
      });
      EXPECT_EQ(found.size(), 1u);
      return found.empty() ? StoredObject{} : found.front();
   };
   // The id column of big's second block, small's only column and big's sample.
   const std::vector<std::pair<StoredObject, std::string>> damaged = {
      {only(ObjectStoreId::RelationDataBlock, 0, 1, 1), "public.big"},
      {only(ObjectStoreId::RelationDataBlock, 1, 1, 0), "public.small"},
      {only(ObjectStoreId::RelationSample, 0, 0, 0), "public.big"},
   };
   ASSERT_FALSE(HasFailure());
   std::string bytes = saved[file().string()];
   for (const auto& [object, table] : damaged) bytes[object.offset + object.size / 3] ^= 0x40;
   writeFile(file(), bytes);

   ProgramResult validated = validate();
   EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
   EXPECT_NE(validated.out.find("is corrupt: 3 damaged objects:\n"), std::string::npos) << validated.out;
   for (const auto& [object, table] : damaged)
      EXPECT_NE(validated.out.find("\nobject \"" + object.id.to_string() + "\" of table \"" + table + "\": database \""),
         std::string::npos)
         << validated.out;
   EXPECT_EQ(occurrences(validated.out, "\nobject \""), damaged.size()) << validated.out;

   ServedNordad server(directory.path, {});
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection connection(server.connectionInfo());
   for (const auto& [query, object] : std::vector<std::pair<std::string, StoredObject>>{
           {"SELECT sum(id) FROM big", damaged[0].first}, {"SELECT sum(id) FROM small", damaged[1].first}}) {
      Answer failed = ask(connection, query);
      EXPECT_EQ(failed.state, "XX001") << query << ": " << failed.message;
      EXPECT_NE(failed.message.find(object.id.to_string()), std::string::npos) << failed.message;
   }
   EXPECT_EQ(ask(connection, "SELECT sum(length(label)) FROM big").rows, labelLengthSum());
}

// The catalog and the database header are needed to open the file at all: their damage still refuses the
// open, with the checksum message that names the object, and validate lists them without a table.
TEST_F(DamagedObjects, ADamagedCatalogOrHeaderStillRefusesTheOpen) {
   for (uint16_t category : {uint16_t{ObjectStoreId::Schema}, uint16_t{ObjectStoreId::DatabaseHeader}}) {
      restore();
      std::vector<StoredObject> found = find(category);
      ASSERT_EQ(found.size(), 1u);
      const std::string name = found.front().id.to_string();
      SCOPED_TRACE(name);
      std::string bytes = saved[file().string()];
      bytes[found.front().offset + found.front().size / 2] ^= 0x02;
      writeFile(file(), bytes);
      {
         ServedNordad server(directory.path, {});
         EXPECT_FALSE(server.ready());
         EXPECT_NE(server.failure().find("has invalid checksum for object id \"" + name + "\""), std::string::npos)
            << server.failure();
      }
      ProgramResult validated = validate();
      EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
      EXPECT_NE(validated.out.find("is corrupt: object \"" + name + "\": database \""), std::string::npos)
         << validated.out << validated.err;
      EXPECT_EQ(readFile(file()), bytes);
   }
}

// Commits of a damaged table that a crash left in the redo log cannot be replayed into its empty stand-in
// without losing them with the log: the open fails and keeps the log for a repaired file.
TEST_F(DamagedObjects, CommitsOfADamagedTableInTheRedoLogRefuseTheOpenAndKeepTheLog) {
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      ASSERT_EQ(ask(connection, "INSERT INTO big VALUES (0, 'label 0')").state, "");
      writer.kill();
   }
   const auto log = directory.path / "main.norda.dblog";
   const std::string logBytes = readFile(log);
   std::vector<StoredObject> header = find(ObjectStoreId::RelationHeader, [](const ObjectStoreId& id) { return id.part3() == 0; });
   ASSERT_EQ(header.size(), 1u);
   std::string bytes = readFile(file());
   bytes[header.front().offset + 3] ^= 0x08;
   writeFile(file(), bytes);
   {
      ServedNordad server(directory.path, {});
      EXPECT_FALSE(server.ready());
      EXPECT_NE(server.failure().find("the redo log holds commits of a damaged table, which cannot be replayed: The table "
                                      "\"public.big\" is damaged: "),
         std::string::npos)
         << server.failure();
   }
   EXPECT_EQ(readFile(log), logBytes);
   // With the file repaired, the commit comes back.
   writeFile(file(), saved[file().string()]);
   ServedNordad server(directory.path, {});
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection connection(server.connectionInfo());
   EXPECT_EQ(ask(connection, "SELECT count(*), sum(id) FROM big").rows, countAndSum(0, bigRows));
}

// A file cut short has lost the size its last save committed, which its free-space bookkeeping relies on:
// the server refuses it with the sizes, and validate says why, both leaving the file as it is.
TEST_F(DamagedObjects, AFileCutShortIsRefusedWithItsSizes) {
   uint64_t last = 0;
   for (const StoredObject& object : objects) last = std::max(last, object.offset);
   std::string bytes = saved[file().string()];
   bytes.resize(last + 100);
   writeFile(file(), bytes);
   const std::string sizes =
      "file is truncated: expected file size " + std::to_string(saved[file().string()].size()) + ", actual file size " +
      std::to_string(bytes.size());
   {
      ServedNordad server(directory.path, {});
      EXPECT_FALSE(server.ready());
      EXPECT_NE(server.failure().find(sizes), std::string::npos) << server.failure();
   }
   ProgramResult validated = validate();
   EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
   EXPECT_NE(validated.err.find(file().string() + " is not a valid database: " + sizes), std::string::npos) << validated.err;
   EXPECT_EQ(readFile(file()), bytes);
}

}
}
