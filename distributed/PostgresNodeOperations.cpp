// Entry holds, their placement, the node listings and the load publication of the PostgreSQL cluster state directory.
#include "distributed/PostgresClusterStateDirectory.hpp"

#include "distributed/PostgresRetryFrame.hpp"

#include <libpq-fe.h>

#include <cstdio>

namespace norda::distributed {

namespace {

using Connection = PostgresClusterStateDirectory::Connection;
using Result = PostgresClusterStateDirectory::Result;
using NodeInfo = ClusterStateDirectory::NodeInfo;
using Entity = ClusterLockDirectory::Entity;
using AccessMode = ClusterLockDirectory::AccessMode;

// Does not test log.active itself; run() does so before it calls describe(), and a new caller has
// to do the same.
void writeOperation(logging::Log& log, const char* name) {
   log.writer().objectEntry("operation");
   log.writer().stringValue(name);
}

void writeEntry(logging::Log& log, const Entity& entry) {
   log.writer().objectEntry("entry");
   logging::beginObject(log);
   log.writer().objectEntry("name");
   log.writer().stringValue(entry.name);
   log.writer().objectEntry("type");
   log.writer().stringValue(entityTypeName(entry.type));
   logging::endObject(log);
}

// A null column and an empty string both come back as "", so use this only where the difference
// does not matter.
std::string text(const Result& result, int32_t row, int32_t column) {
   return std::string(result.getString(row, column).value_or(""));
}

// Null becomes a default-constructed version here, while optionalVersion() keeps null apart as an
// unset value.
NordaServiceVersion version(const Result& result, int32_t row, int32_t column) {
   auto value = result.getString(row, column);
   return value ? NordaServiceVersion::parse(*value) : NordaServiceVersion{};
}

std::optional<NordaServiceVersion> optionalVersion(const Result& result, int32_t row, int32_t column) {
   auto value = result.getString(row, column);
   if (!value) return std::nullopt;
   return NordaServiceVersion::parse(*value);
}

// Asks the server function lock_entity for a hold and passes on its answer. The entry is kept by
// reference, which holds because request() creates the operation on its stack and finishes run()
// before it returns.
class RequestOperation final : public PostgresClusterStateDirectory::RetryableOperation<bool> {
   public:
   RequestOperation(PostgresClusterStateDirectory* directory, const Entity& entry, AccessMode mode)
      : RetryableOperation(directory), entry(entry), mode(mode) {}

   protected:
   bool execute(Connection& connection) override {
      // The string carries three statements and so yields three results. The first belongs to
      // begin, which is why next() comes before the answer is read. Under serializable isolation
      // PostgreSQL may abort one of two transactions racing for the same entry; run() then repeats
      // the whole sequence without a delay.
      Result result = connection.exec(formatStatement(
         "begin isolation level serializable;select pg_temp.lock_entity(%1%, %2%, %3%, %4%);commit;", directory->nodeId(),
         static_cast<int32_t>(entry.type), connection.escapeLiteral(entry.name),
         connection.escapeLiteral(mode == AccessMode::Exclusive ? "1" : "0")));
      result.next();
      bool granted = result.getBool(0, 0).value();
      // Steps on to the result of the commit before answering. A serializable transaction can
      // still fail at its commit, and a grant must not be reported from the select alone.
      result.next();
      return granted;
   }
   void describe(logging::Log& log) override {
      writeOperation(log, "request");
      writeEntry(log, entry);
      log.writer().objectEntry("access-mode");
      log.writer().stringValue(accessModeName(mode));
   }

   private:
   const Entity& entry;
   AccessMode mode;
};

// Deletes the lock row that matches the entry's name, its type and this node's id, so holds of
// other nodes on the same entry stay. Finding no row to delete is not an error: the result is true
// either way.
class ReleaseOperation final : public PostgresClusterStateDirectory::RetryableOperation<bool> {
   public:
   ReleaseOperation(PostgresClusterStateDirectory* directory, const Entity& entry) : RetryableOperation(directory), entry(entry) {}

   protected:
   bool execute(Connection& connection) override {
      Result result = connection.exec(formatStatement(
         "begin;delete from %1% where entity_name=%2% and node_id=%3% and entity_type=%4%;commit;",
         connection.escapeIdentifier("norda_service_locks"), connection.escapeLiteral(entry.name), directory->nodeId(),
         static_cast<int32_t>(entry.type)));
      // Two steps, from begin's result to that of the delete and on to that of the commit, so that
      // the whole transaction belongs to this attempt.
      result.next();
      result.next();
      return true;
   }
   void describe(logging::Log& log) override {
      writeOperation(log, "release");
      writeEntry(log, entry);
   }

   private:
   const Entity& entry;
};

// Finds the nodes that hold an entry by joining the lock rows with the node rows. No value means
// that the join gave no row.
class EntryPlacementOperation final
   : public PostgresClusterStateDirectory::RetryableOperation<std::optional<ClusterStateDirectory::ClusterEntryPlacementInfo>> {
   public:
   EntryPlacementOperation(PostgresClusterStateDirectory* directory, const Entity& entry)
      : RetryableOperation(directory), entry(entry) {}

   protected:
   std::optional<ClusterStateDirectory::ClusterEntryPlacementInfo> execute(Connection& connection) override {
      // A hold whose node has no row in the node table drops out of this join; an entry held only
      // by such nodes reads as not placed. The column order fixes the indexes used below.
      Result result = connection.exec(formatStatement(
         "select id, resource_pool, access_mode, address, port, load, version, min_norda_service_version, "
         "max_norda_service_version from %1%, %2% n where n.id=node_id and entity_name=%3% and entity_type=%4%;",
         connection.escapeIdentifier("norda_service_locks"), connection.escapeIdentifier("norda_service_nodes"),
         connection.escapeLiteral(entry.name), static_cast<int32_t>(entry.type)));
      int32_t rows = result.rowCount();
      if (rows == 0) return std::nullopt;
      ClusterStateDirectory::ClusterEntryPlacementInfo placement;
      // Only the first row is asked for the mode, which relies on the holds of one entry sharing
      // one mode. 0 means Shared, matching the "0" that RequestOperation sends; a null would
      // compare unequal to 0 and read as Exclusive.
      placement.accessMode = result.getInt(0, 2) == 0 ? AccessMode::Shared : AccessMode::Exclusive;
      for (int32_t row = 0; row < rows; ++row) {
         NodeInfo& node = placement.nodes.emplace_back();
         node.nodeId = text(result, row, 0);
         node.resourcePool = text(result, row, 1);
         node.address = text(result, row, 3);
         node.port = static_cast<uint16_t>(result.getInt(row, 4).value_or(0));
         // The status is not selected by this query. It is set to 1, the same value that the
         // active listing below filters on.
         node.status = 1;
         node.load = result.getDouble(row, 5).value_or(0.0);
         node.version = text(result, row, 6);
         node.minServiceVersion = version(result, row, 7);
         node.maxServiceVersion = version(result, row, 8);
      }
      return placement;
   }
   void describe(logging::Log& log) override {
      writeOperation(log, "entry-placement");
      writeEntry(log, entry);
   }

   private:
   const Entity& entry;
};

// Serves both node listings. With listAll 0 it reads nodes of status 1 together with their
// capabilities, otherwise the nodes of any status without capabilities.
class ListNodesOperation final : public PostgresClusterStateDirectory::RetryableOperation<std::vector<NodeInfo>> {
   public:
   ListNodesOperation(PostgresClusterStateDirectory* directory, int listAll) : RetryableOperation(directory), listAll(listAll) {}

   protected:
   std::vector<NodeInfo> execute(Connection& connection) override {
      // Both statements select the same first nine columns in the same order, because the loop
      // reads indexes 0 to 8 for either; a new column has to keep them in step. The sort by id
      // matters too: it puts the rows of one node next to each other, which the merging below
      // depends on.
      std::string statement = listAll == 0
         ? formatStatement("select id, resource_pool, address, port, load, version, status, min_norda_service_version, "
                           "max_norda_service_version, capability, c.min_version, c.max_version from %1% n left outer join "
                           "%2% c on n.id=c.node_id where n.status=%3% order by n.id ASC; ",
              connection.escapeIdentifier("norda_service_nodes"), connection.escapeIdentifier("norda_service_capabilities"), 1)
         : formatStatement("select id, resource_pool, address, port, load, version, status, min_norda_service_version, "
                           "max_norda_service_version from %1% n;",
              connection.escapeIdentifier("norda_service_nodes"));
      Result result = connection.exec(statement);
      std::vector<NodeInfo> nodes;
      for (int32_t row = 0, rows = result.rowCount(); row < rows; ++row) {
         NodeInfo node;
         node.nodeId = text(result, row, 0);
         node.resourcePool = text(result, row, 1);
         node.address = text(result, row, 2);
         node.port = static_cast<uint16_t>(result.getInt(row, 3).value_or(0));
         node.load = result.getDouble(row, 4).value_or(0.0);
         node.version = text(result, row, 5);
         node.status = static_cast<uint8_t>(result.getInt(row, 6).value_or(0));
         node.minServiceVersion = version(result, row, 7);
         node.maxServiceVersion = version(result, row, 8);
         std::optional<std::pair<std::string, NordaServiceVersionRange>> capability;
         // Columns 9 to 11 exist only in the first statement. An engaged but empty capabilities
         // member says that the node has none, while an unset one says that they were not asked
         // for.
         if (listAll == 0) {
            node.capabilities.emplace();
            // The outer join gives a node without capabilities one row with a null name, so the
            // node is still listed. A null bound stays unset in the range.
            if (auto name = result.getString(row, 9))
               capability.emplace(std::string(*name),
                  NordaServiceVersionRange{optionalVersion(result, row, 10), optionalVersion(result, row, 11)});
         }
         // The join repeats a node once per capability. Rows (a, x), (a, y), (b, null) become two
         // nodes: a with x and y, and b with an empty set. Comparing with the last node alone is
         // enough because of the sort.
         if (!nodes.empty() && nodes.back().nodeId == node.nodeId) {
            if (capability) nodes.back().capabilities->insert(*capability);
            continue;
         }
         if (capability) node.capabilities->insert(*capability);
         nodes.push_back(std::move(node));
      }
      return nodes;
   }
   void describe(logging::Log& log) override { writeOperation(log, "list-node"); }

   private:
   int listAll;
};

// The server names the expired nodes it has just deleted in a notice.
void logDeletedNodes(void*, const PGresult* notice) {
   logging::Log log(logging::Level::warning, "cluster-nodes-deleted");
   if (!log.active) return;
   // The notice belongs to libpq, which clears it after the receiver returns, so this pointer must
   // not be kept beyond the call.
   const char* ids = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
   log.writer().objectEntry("node_ids");
   log.writer().stringValue(ids ? ids : "");
}

// Routes the notices of one connection to logDeletedNodes for the length of a block. The
// connection goes back to the pool afterwards, so without the restore in the destructor later
// operations on it would log their notices as deleted nodes.
class NoticeReceiverScope {
   public:
   explicit NoticeReceiverScope(pg_conn* connection) : connection(connection) {
      previous = PQsetNoticeReceiver(connection, logDeletedNodes, nullptr);
   }
   ~NoticeReceiverScope() {
      if (connection) PQsetNoticeReceiver(connection, previous, nullptr);
   }
   // A copy would put the previous receiver back a second time, possibly in the middle of another
   // scope.
   NoticeReceiverScope(const NoticeReceiverScope&) = delete;
   NoticeReceiverScope& operator=(const NoticeReceiverScope&) = delete;

   private:
   pg_conn* connection;
   PQnoticeReceiver previous = nullptr;
};

// Stores this node's load and works out from the same round trip how long the node's lease now
// runs.
class PublishLoadOperation final : public PostgresClusterStateDirectory::RetryableOperation<std::optional<Timestamp>> {
   public:
   PublishLoadOperation(PostgresClusterStateDirectory* directory, double load) : RetryableOperation(directory), load(load) {}

   protected:
   // No value when this node's row is gone.
   std::optional<Timestamp> execute(Connection& connection) override {
      // Taken before the statement is sent, so that network and server time shorten the lease
      // instead of extending it. With a lease of 60 s, a send at 12:00:00 and an answer at
      // 12:00:03, the expiry is 12:01:00 and not 12:01:03.
      Timestamp start = Timestamp::now();
      std::optional<bool> alive;
      {
         NoticeReceiverScope receiver(connection.handle());
         char loadText[64];
         // Writes six decimals, so 0.5 goes out as 0.500000.
         std::snprintf(loadText, sizeof loadText, "%.6f", load);
         Result result = connection.exec(formatStatement("select pg_temp.update_node_status(%1%, %2%);",
            connection.escapeLiteral(directory->nodeId()), loadText));
         alive = result.getBool(0, 0);
      }
      // A null answer counts as false: in both cases publishLoad() gets no expiry and treats the
      // node as lost.
      if (!alive.value_or(false)) return std::nullopt;
      std::chrono::milliseconds lease = directory->leaseTimeout();
      // A lease timeout of zero gives Timestamp(0) instead of a time that would already have
      // passed.
      return lease.count() == 0 ? Timestamp(0) : start + lease;
   }
   void describe(logging::Log& log) override {
      writeOperation(log, "publish-load");
      log.writer().objectEntry("load");
      log.writer().doubleValue(load);
   }
   // Keeps run() from writing the begin and end trace records for this operation; warnings about
   // failures and slowness still appear.
   bool quiet() const override { return true; }

   private:
   double load;
};

}

// False means that the server refused the hold. An expired lease or a shutdown does not look like
// a refusal: run() throws for those.
bool PostgresClusterStateDirectory::request(const Entity& entry, AccessMode mode) {
   RequestOperation operation(this, entry, mode);
   return operation.run();
}

void PostgresClusterStateDirectory::release(const Entity& entry) {
   ReleaseOperation operation(this, entry);
   operation.run();
}

std::optional<ClusterStateDirectory::ClusterEntryPlacementInfo> PostgresClusterStateDirectory::entryPlacement(const Entity& entry) {
   EntryPlacementOperation operation(this, entry);
   return operation.run();
}

std::vector<NodeInfo> PostgresClusterStateDirectory::listNodes() {
   ListNodesOperation operation(this, 0);
   return operation.run();
}

std::vector<NodeInfo> PostgresClusterStateDirectory::listAllNodes() {
   ListNodesOperation operation(this, 1);
   return operation.run();
}

// Ends in one of three ways: run() throws and the lease stays as it was, the server reports the
// row gone and the node is declared lost, or the lease is renewed up to the computed expiry.
void PostgresClusterStateDirectory::publishLoad(double load) {
   std::optional<Timestamp> expiry;
   try {
      PublishLoadOperation operation(this, load);
      expiry = operation.run();
   } catch (const RuntimeException&) {
      // The lease has run out or the server is stopping: the lease watch acts on it.
      return;
   }
   if (!expiry) {
      nodeLost();
      return;
   }
   renewLease(*expiry);
}

}
