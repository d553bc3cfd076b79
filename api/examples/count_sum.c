/* Starts a private server, loads 100,000 rows through an inserter and reads their count and sum.
 * Prints "100000 5000050000" on success; any failure prints the error's message and exits with 1. */
#include <norda/nordaapi.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

/* Runs the whole client sequence: start a server, connect, create a table, load it and query it
   back. The helpers return 1 for success and 0 for failure, so main can chain them with && and the
   first failure skips the remaining steps. check turns an error record into that form, printing
   its message and freeing it. Cleanup in main comes after the chains, so it also runs when a step
   has failed. */
static int check(norda_error_t* error, const char* what) {
   if (!error) return 1;
   norda_error_value_t value;
   norda_error_t* failure = norda_error_get_field(error, NORDA_ERRFLD_MESSAGE, &value);
   fprintf(stderr, "%s failed: %s\n", what, failure ? "(no message)" : value.value.text);
   norda_error_destroy(failure);
   norda_error_destroy(error);
   return 0;
}

static int load(norda_connection_t* connection, const norda_table_definition_t* table, int64_t rows) {
   norda_inserter_t* inserter = NULL;
   if (!check(norda_create_inserter(connection, table, &inserter), "norda_create_inserter")) return 0;
   norda_data_chunk_t* chunk = norda_create_data_chunk();
   if (!chunk) {
      /* Closing with false discards the load and still frees the inserter. */
      norda_close_inserter(inserter, false);
      return 0;
   }
   uint8_t* data = norda_get_chunk_data(chunk);
   uint64_t capacity = norda_get_chunk_data_size(chunk);
   /* The new chunk already holds the header, so rows start right behind it. */
   uint64_t used = norda_get_chunk_header_size();
   int ok = 1;
   for (int64_t x = 1; x <= rows && ok; ++x) {
      /* The returned size can be added without a test because the check below leaves room for at
         least one more row. */
      used += norda_write_int64_not_null(data + used, capacity - used, x);
      /* A row is one BIGINT without a marker, so 8 bytes. The chunk is sent when another row would
         not fit or the last one is written. Here 19 + 100,000 * 8 = 800,019 bytes fit easily in 16
         MiB, so a single chunk is sent. */
      if (capacity - used < 8 || x == rows) {
         ok = check(norda_inserter_insert_chunk(inserter, data, used), "norda_inserter_insert_chunk");
         /* Going back to the header size, not to 0, keeps the header for the next chunk. */
         used = norda_get_chunk_header_size();
      }
   }
   norda_destroy_data_chunk(chunk);
   /* The close stands before "&& ok" so that it runs after a failed insert too; ok then decides
      between commit and discard. */
   return check(norda_close_inserter(inserter, ok), "norda_close_inserter") && ok;
}

static int report(norda_connection_t* connection) {
   norda_rowset_t* rowset = NULL;
   if (!check(norda_execute_query(connection, "SELECT count(*), sum(x) FROM numbers", &rowset), "norda_execute_query"))
      return 0;
   norda_rowset_chunk_t* chunk = NULL;
   /* A call that succeeds but returns no chunk means an empty result, which counts as failure
      here. */
   int ok = check(norda_rowset_get_next_chunk(rowset, &chunk), "norda_rowset_get_next_chunk") && chunk;
   if (ok) {
      norda_value_t count = norda_rowset_chunk_field_value(chunk, 0, 0);
      norda_value_t sum = norda_rowset_chunk_field_value(chunk, 0, 1);
      /* Both values are read as 64-bit integers, so any other size is refused. A NULL has size 0
         and fails here as well. */
      ok = count.size == 8 && sum.size == 8;
      if (ok) printf("%" PRId64 " %" PRId64 "\n", norda_read_int64(count.data), norda_read_int64(sum.data));
      norda_destroy_rowset_chunk(chunk);
   }
   norda_close_rowset(rowset);
   return ok;
}

int main(int argc, char** argv) {
   if (argc != 2) {
      fprintf(stderr, "usage: %s <database file>\n", argv[0]);
      return 2;
   }
   norda_instance_t* instance = NULL;
   if (!check(norda_instance_create(NULL, 0, NULL, &instance), "norda_instance_create")) return 1;
   norda_parameters_t* parameters = NULL;
   norda_connection_t* connection = NULL;
   /* NORDA_CREATE_REPLACE drops an existing database of the given name first, so its contents are
      lost. */
   int ok = check(norda_create_connection_parameters(instance, &parameters), "norda_create_connection_parameters") &&
      check(norda_parameters_set(parameters, "dbname", argv[1]), "norda_parameters_set") &&
      check(norda_connect(parameters, &connection, NORDA_CREATE_REPLACE), "norda_connect");
   norda_parameters_destroy(parameters);
   norda_table_definition_t* table = norda_create_table_definition(NULL, NULL, "numbers", NORDA_PERMANENT, false);
   /* The column is declared not nullable to match the writer in load, which puts no marker before
      the values. Modifier -1 means none. */
   ok = ok && table && check(norda_table_definition_add_column(table, "x", NORDA_BIGINT, -1, NULL, false), "add_column") &&
      check(norda_create_table(connection, table, true), "norda_create_table") && load(connection, table, 100000) &&
      report(connection);
   /* Destroyed only now because an inserter needs its definition for as long as it is open; load
      has closed it by this point. */
   norda_destroy_table_definition(table);
   /* The connection is closed before the server behind it is stopped. */
   norda_disconnect(connection);
   norda_instance_close(instance);
   return ok ? 0 : 1;
}
