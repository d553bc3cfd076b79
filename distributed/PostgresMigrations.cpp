// Migration records of the PostgreSQL cluster state directory.
#include "distributed/PostgresClusterStateDirectory.hpp"

#include "distributed/PostgresRetryFrame.hpp"

namespace norda::distributed {

namespace {

using Connection = PostgresClusterStateDirectory::Connection;
using Result = PostgresClusterStateDirectory::Result;
using Entity = ClusterStateDirectory::Entity;
using MigrationInfo = ClusterStateDirectory::MigrationInfo;

// Stores and reads migration records by building SQL text over two tables, one for migrations and
// one for their databases, both keyed by entity type and name. Statements without an answer give
// StatementOperation a lambda that returns the text; the reads and the removal give MigrationQuery
// a lambda that runs the text and turns its result into a value. The text is built inside the
// lambda because escaping needs the connection. decodeMigrations() folds the joined rows back into
// records.
int64_t milliseconds(std::chrono::minutes timeout) { return std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count(); }

const char* boolean(bool value) { return value ? "true" : "false"; }

// The number is stored in the tables and cast back in decodeMigrations(), so renumbering the enum
// would change the meaning of existing rows.
int32_t typeNumber(const Entity& key) { return static_cast<int32_t>(key.type); }

// decodeMigrations() reads these columns by position, 0 to 6, so both must change together. The
// join is an inner one over the columns the tables share by name: a migration without database
// rows gives no row.
constexpr const char* migrationColumns =
   "select entity_type, entity_name, node_id, ready, extract(epoch from expiration_date), database_id, uploaded from %1% "
   "natural join %2%";

// Rows of one migration follow each other: they become one record with its databases in the
// order they were added (an update moves a row in the table, so the table's order is not it).
std::vector<MigrationInfo> decodeMigrations(const Result& result) {
   std::vector<MigrationInfo> migrations;
   for (int32_t row = 0, rows = result.rowCount(); row < rows; ++row) {
      Entity key{std::string(result.getString(row, 1).value_or("")),
         static_cast<ClusterLockDirectory::EntityType>(result.getInt(row, 0).value_or(0))};
      ClusterStateDirectory::MigrationDatabase database{
         DatabaseId(std::string(result.getString(row, 5).value_or("")), std::nullopt), result.getBool(row, 6).value_or(false)};
      // Compares only with the last record, so a query must keep the rows of one key together.
      // Rows (1, "a", x), (1, "a", y), (2, "a", z) become two records, with two databases and one.
      if (!migrations.empty() && migrations.back().entity == key) {
         migrations.back().databases.push_back(std::move(database));
         continue;
      }
      MigrationInfo& migration = migrations.emplace_back();
      migration.entity = std::move(key);
      if (auto node = result.getString(row, 2)) migration.nodeId.emplace(*node);
      migration.ready = result.getBool(row, 3).value_or(false);
      // Whole seconds since the epoch: getInt64() stops at the decimal point, so "1700000000.25"
      // is kept as 1700000000.
      migration.expirationDate = static_cast<uint64_t>(result.getInt64(row, 4).value_or(0));
      migration.databases.push_back(std::move(database));
   }
   return migrations;
}

// execute() may be called more than once for one run(), and with another connection, so the
// function must build its value from scratch each time and leave what it captured unchanged.
template <typename T>
class MigrationQuery final : public PostgresClusterStateDirectory::RetryableOperation<T> {
   public:
   MigrationQuery(PostgresClusterStateDirectory* directory, const char* name, std::function<T(Connection&)> query)
      : PostgresClusterStateDirectory::RetryableOperation<T>(directory), name(name), query(std::move(query)) {}

   protected:
   T execute(Connection& connection) override { return query(connection); }
   void describe(logging::Log& log) override {
      log.writer().objectEntry("operation");
      log.writer().stringValue(name);
   }

   private:
   const char* name;
   std::function<T(Connection&)> query;
};

}

void PostgresClusterStateDirectory::addMigration(const Entity& key, std::chrono::minutes timeout) {
   StatementOperation operation(this, "add-migration", [&](Connection& connection) {
      // A new migration starts as not ready. The database's clock sets the expiry, so differing
      // node clocks do not matter: 5 minutes becomes NOW() + 300000 * INTERVAL '1MS'.
      return formatStatement("insert into %1% values (%2%, %3%, %4%, %5%, NOW() + %6% * INTERVAL '1MS');",
         connection.escapeIdentifier("norda_service_migrations"), typeNumber(key), connection.escapeLiteral(key.name), nodeId(),
         "false", milliseconds(timeout));
   });
   operation.run();
}

void PostgresClusterStateDirectory::updateMigration(const Entity& key, std::optional<std::string> node, bool ready,
   std::chrono::minutes timeout) {
   StatementOperation operation(this, "update-migration", [&](Connection& connection) {
      // Overwrites all three columns: no node writes NULL, and the expiry is counted afresh from
      // now even when only ready changes.
      return formatStatement("update %1% set node_id = %2%, ready = %3%, expiration_date = NOW() + %4% * INTERVAL '1MS' "
                             "where entity_type = %5% and entity_name = %6%;",
         connection.escapeIdentifier("norda_service_migrations"), node ? connection.escapeLiteral(*node) : std::string("NULL"), boolean(ready),
         milliseconds(timeout), typeNumber(key), connection.escapeLiteral(key.name));
   });
   operation.run();
}

std::vector<MigrationInfo> PostgresClusterStateDirectory::listMigrations() {
   MigrationQuery<std::vector<MigrationInfo>> operation(this, "list-migrations", [](Connection& connection) {
      Result result = connection.exec(formatStatement((std::string(migrationColumns) + " order by entity_type, entity_name, added;").c_str(),
         connection.escapeIdentifier("norda_service_migrations"), connection.escapeIdentifier("norda_service_migration_databases")));
      return decodeMigrations(result);
   });
   return operation.run();
}

std::optional<MigrationInfo> PostgresClusterStateDirectory::retrieveMigration(const Entity& key) {
   MigrationQuery<std::optional<MigrationInfo>> operation(this, "retrieve-migration", [&](Connection& connection) {
      // The filter continues the numbering of migrationColumns, which takes %1% and %2%. It admits
      // a single key, so its rows fold into at most one record.
      Result result = connection.exec(formatStatement(
         (std::string(migrationColumns) + " where entity_type = %3% and entity_name = %4% order by added;").c_str(),
         connection.escapeIdentifier("norda_service_migrations"), connection.escapeIdentifier("norda_service_migration_databases"),
         typeNumber(key), connection.escapeLiteral(key.name)));
      std::vector<MigrationInfo> migrations = decodeMigrations(result);
      return migrations.empty() ? std::nullopt : std::optional(std::move(migrations.front()));
   });
   return operation.run();
}

bool PostgresClusterStateDirectory::removeMigration(const Entity& key) {
   MigrationQuery<bool> operation(this, "remove-migration", [&](Connection& connection) {
      // "returning 1" makes the delete yield one row for each row it removed. Without it the
      // result would have no rows and rowCount() would be 0 even after a successful removal.
      Result result = connection.exec(formatStatement("delete from %1% where entity_type = %2% and entity_name = %3% returning 1;",
         connection.escapeIdentifier("norda_service_migrations"), connection.escapeLiteral(std::to_string(typeNumber(key))),
         connection.escapeLiteral(key.name)));
      return result.rowCount() != 0;
   });
   return operation.run();
}

void PostgresClusterStateDirectory::addMigrationDatabase(const Entity& key, const DatabaseId& id) {
   StatementOperation operation(this, "add-migration-database", [&](Connection& connection) {
      // The database starts as not uploaded. No value is given for the added column that orders
      // the reads, so it comes from the table's own definition.
      return formatStatement("insert into %1% values (%2%, %3%, %4%, %5%);",
         connection.escapeIdentifier("norda_service_migration_databases"), typeNumber(key), connection.escapeLiteral(key.name),
         connection.escapeLiteral(id.getName()), "false");
   });
   operation.run();
}

void PostgresClusterStateDirectory::updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) {
   StatementOperation operation(this, "update-migration-database", [&](Connection& connection) {
      // Type, name and database id together pick the row. Only uploaded changes, so the database
      // keeps its place in the order by added.
      return formatStatement("update %1% set uploaded = %2% where entity_type = %3% and entity_name = %4% and database_id = %5%;",
         connection.escapeIdentifier("norda_service_migration_databases"), boolean(uploaded), typeNumber(key),
         connection.escapeLiteral(key.name), connection.escapeLiteral(id.getName()));
   });
   operation.run();
}

}
