// The C exports that run statements and read their rowsets.
#include "api/Boundary.hpp"
#include "api/Rowset.hpp"

namespace {

// Expects a command already sent: the Rowset constructor waits for its first result and marks the
// connection as not ready until the rowset is destroyed. If creating the handle throws, the shared
// pointer destroys the rowset, which drains the statement and makes the connection ready again.
norda_rowset_t* makeRowsetHandle(norda_connection_t& connection) {
   auto rowset = std::make_shared<nordaapi::Rowset>(*connection.object);
   return new norda_rowset(std::move(rowset), connection);
}

void requireConnection(const norda_connection_t* connection, uint32_t contextId) {
   nordaapi::requireArgument(connection, "connection", contextId);
}

}

extern "C" {

norda_error_t* norda_execute_query(norda_connection_t* connection, const char* query, norda_rowset_t** out) {
   return nordaapi::guardExport(0x5d52b1f3, [&] {
      requireConnection(connection, 0x5d52b1f3);
      nordaapi::requireArgument(query, "query", 0x5d52b1f3);
      nordaapi::requireArgument(out, "out", 0x5d52b1f3);
      // Tested before sending, so that a new statement is not sent while an open rowset still has
      // results to take. The out pointer is written last and stays untouched on failure.
      connection->object->checkReady();
      nordaapi::sendQuery(connection->object->protocol(), query);
      *out = makeRowsetHandle(*connection);
   });
}

norda_error_t* norda_execute_query_params(norda_connection_t* connection, const char* query, int32_t result_format,
   norda_rowset_t** out) {
   return nordaapi::guardExport(0xce8da909, [&] {
      requireConnection(connection, 0xce8da909);
      nordaapi::requireArgument(query, "query", 0xce8da909);
      nordaapi::requireArgument(out, "out", 0xce8da909);
      connection->object->checkReady();
      // The text is sent with zero parameters through the extended protocol, which accepts a
      // single statement, whereas norda_execute_query can carry several.
      nordaapi::sendQueryParams(connection->object->protocol(), query, result_format);
      *out = makeRowsetHandle(*connection);
   });
}

norda_error_t* norda_prepare(norda_connection_t* connection, const char* name, const char* query) {
   return nordaapi::guardExport(0x3beb7719, [&] {
      requireConnection(connection, 0x3beb7719);
      nordaapi::requireArgument(name, "name", 0x3beb7719);
      nordaapi::requireArgument(query, "query", 0x3beb7719);
      nordaapi::Connection& target = *connection->object;
      target.checkReady();
      nordaapi::sendPrepare(target.protocol(), name, query);
      // No rowset is made here, so the results have to be taken to the end at this point;
      // otherwise the connection would not accept the next command.
      nordaapi::discardPendingResults(target.protocol(), nordaapi::fetchFirstResult(target));
   });
}

norda_error_t* norda_execute_prepared(norda_connection_t* connection, const char* name, int32_t result_format,
   norda_rowset_t** out) {
   return nordaapi::guardExport(0x64333fac, [&] {
      requireConnection(connection, 0x64333fac);
      nordaapi::requireArgument(name, "name", 0x64333fac);
      nordaapi::requireArgument(out, "out", 0x64333fac);
      connection->object->checkReady();
      nordaapi::sendQueryPrepared(connection->object->protocol(), name, result_format);
      *out = makeRowsetHandle(*connection);
   });
}

norda_error_t* norda_execute_command(norda_connection_t* connection, const char* command, int32_t* affected_rows) {
   return nordaapi::guardExport(0xfe584af7, [&] {
      requireConnection(connection, 0xfe584af7);
      nordaapi::requireArgument(command, "command", 0xfe584af7);
      std::optional<int64_t> count = nordaapi::executeCommand(*connection->object, command, true);
      // The caller may pass null when the count does not matter; -1 stands for a command without a
      // count.
      if (affected_rows) *affected_rows = count ? static_cast<int32_t>(*count) : -1;
   });
}

// Destroying the rowset cancels a statement that is still running and drains its results, so this
// can block. Null is accepted, as delete ignores it.
void norda_close_rowset(norda_rowset_t* rowset) { delete rowset; }

const norda_table_definition_t* norda_rowset_get_table_definition(const norda_rowset_t* rowset) {
   return &rowset->object->tableDefinition();
}

int64_t norda_rowset_get_affected_row_count(const norda_rowset_t* rowset) {
   // -1 stands for no count, as after a SELECT.
   return rowset->object->affectedRows.value_or(-1);
}

norda_error_t* norda_rowset_get_next_chunk(norda_rowset_t* rowset, norda_rowset_chunk_t** out) {
   return nordaapi::guardExport(0x4105d458, [&] {
      nordaapi::requireArgument(rowset, "rowset", 0x4105d458);
      nordaapi::requireArgument(out, "out", 0x4105d458);
      // The C handle is a derived type, so the result is moved into a new handle, which works out
      // its counts again without copying row data. The caller owns it and may keep it after the
      // rowset is closed. A null handle without an error means the end of the rows.
      std::unique_ptr<nordaapi::RowsetChunk> chunk = rowset->object->nextChunk();
      *out = chunk ? new norda_rowset_chunk(std::move(chunk->result)) : nullptr;
   });
}

// True while the COPY OUT result is the current chunk; a call of norda_rowset_get_next_chunk takes
// that chunk away and makes this false.
bool norda_rowset_has_copy_data(const norda_rowset_t* rowset) { return rowset && rowset->object->hasCopyData(); }

norda_error_t* norda_rowset_get_copy_data(norda_rowset_t* rowset, const uint8_t** data, int64_t* size) {
   return nordaapi::guardExport(0x4105d459, [&] {
      nordaapi::requireArgument(rowset, "rowset", 0x4105d459);
      nordaapi::requireArgument(data, "data", 0x4105d459);
      nordaapi::requireArgument(size, "size", 0x4105d459);
      // Each call hands over one buffer, which the caller returns with
      // norda_rowset_free_copy_data. The end shows as null data with size 0;
      // norda_rowset_has_copy_data does not change through reading, so a loop must stop on the
      // null.
      auto [bytes, length] = nordaapi::getCopyData(rowset->object->connection.protocol());
      *data = reinterpret_cast<const uint8_t*>(bytes);
      *size = length;
   });
}

void norda_rowset_free_copy_data(const uint8_t* data) { norda::pq::PQfreemem(const_cast<uint8_t*>(data)); }

}
