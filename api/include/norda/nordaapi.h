/* The C interface of korvanenordaapi, the client library of nordad.
 *
 * Every export that can fail returns a norda_error_t pointer: null on success, else a record the
 * caller owns and frees with norda_error_destroy. Results go to out-parameters, which keep their
 * old values on failure. No exception ever leaves the library. Every handle has exactly one
 * freeing export. */
#ifndef NORDA_NORDAAPI_H
#define NORDA_NORDAAPI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden symbols; what this header declares is its interface. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ---- Error records ---- */

typedef struct norda_error norda_error_t;

/* Categories of a record's code. */
#define NORDA_ERRCAT_GENERIC 0
#define NORDA_ERRCAT_SYSTEM 1
#define NORDA_ERRCAT_PROCESS_EXIT_CODE 3
#define NORDA_ERRCAT_SQLSTATE 4

/* Kinds of norda_error_value_t. */
#define NORDA_ERRVAL_INT 0
#define NORDA_ERRVAL_TEXT 1
#define NORDA_ERRVAL_RECORD 2
#define NORDA_ERRVAL_UINT 3

/* Fields of a record. SQLSTATE and DETAIL can only be read. */
#define NORDA_ERRFLD_CATEGORY 0
#define NORDA_ERRFLD_CODE 1
#define NORDA_ERRFLD_MESSAGE 2
#define NORDA_ERRFLD_HINT 3
#define NORDA_ERRFLD_SEVERITY 4
#define NORDA_ERRFLD_SQLSTATE 5
#define NORDA_ERRFLD_CAUSE 6
#define NORDA_ERRFLD_CONTEXT_ID 7
#define NORDA_ERRFLD_DETAIL 8

typedef struct norda_error_value {
   int32_t kind;
   union {
      int32_t int_value;
      uint32_t uint_value;
      const char* text;
      norda_error_t* record;
   } value;
} norda_error_value_t;

/* A new record: code 0 in the sqlstate category ("00000"), empty texts, severity 0 (ERROR), no
 * cause. Null when memory is exhausted. */
norda_error_t* norda_error_create(uint32_t context_id);
/* Frees the record and its cause chain; null does nothing. */
void norda_error_destroy(norda_error_t* error);
/* Texts and the cause handed out belong to the record and live until that field changes. */
norda_error_t* norda_error_get_field(const norda_error_t* error, int32_t field, norda_error_value_t* value);
/* Setting the category resets the code to 0; setting the cause hands the given record over. */
norda_error_t* norda_error_set_field(norda_error_t* error, int32_t field, norda_error_value_t value);

/* ---- Parameter sets ---- */

typedef struct norda_parameters norda_parameters_t;

/* With use_defaults: date_style, date_style_lenient, init_user, language, log_config, log_dir
 * (the current directory) and no_password; else empty. */
norda_error_t* norda_create_instance_parameters(norda_parameters_t** out, bool use_defaults);
/* An independent copy; null when memory is exhausted. */
norda_parameters_t* norda_parameters_copy(const norda_parameters_t* set);
/* Names hold no '-' and no capital letter; "endpoint" must be a list of connection descriptors,
 * "result_format_code" must be NordaBinary, "log_config" empty or the default. */
norda_error_t* norda_parameters_set(norda_parameters_t* set, const char* key, const char* value);
void norda_parameters_destroy(norda_parameters_t* set);

/* ---- Instances: nordad processes started and owned by this process ---- */

typedef struct norda_instance norda_instance_t;
/* 1 opts in to telemetry; every other value leaves it as the parameters say. */
typedef int32_t norda_telemetry_t;

/* Starts nordad from server_directory (null or empty: found beside the library, in its "norda"
 * subdirectory, or in NORDA_PATH) with the parameters (null: the instance defaults) and waits for
 * it to report its endpoint. Without "use_tcp_port" the server listens on a named pipe private to
 * the user; with it, on localhost TCP, and then the initial user gets a generated password that
 * only this process knows (norda_connect supplies it). The server ends when this process ends. */
norda_error_t* norda_instance_create(const char* server_directory, norda_telemetry_t telemetry,
   const norda_parameters_t* parameters, norda_instance_t** out);
/* Stops the server (allowing it 5000 ms), ignores failures and frees the handle. */
void norda_instance_close(norda_instance_t* instance);
/* Stops the server within timeout_ms (0: terminate at once; negative: no limit) and frees the
 * handle in every case. */
norda_error_t* norda_instance_shutdown(norda_instance_t* instance, int32_t timeout_ms);
/* The descriptor of the server's endpoint, valid while the handle lives. */
const char* norda_instance_get_endpoint_descriptor(const norda_instance_t* instance);
/* True once the server has ended, with its exit code stored. */
bool norda_instance_get_exit_code(norda_instance_t* instance, int32_t* exit_code);
/* The default connection parameters; with an instance, "endpoint" names it. */
norda_error_t* norda_create_connection_parameters(const norda_instance_t* instance, norda_parameters_t** out);

/* ---- Logging ---- */

typedef int32_t norda_log_level_t;
#define NORDA_LOG_TRACE 0
#define NORDA_LOG_INFO 1
#define NORDA_LOG_WARNING 2
#define NORDA_LOG_ERROR 3
#define NORDA_LOG_FATAL 4

typedef void (*norda_log_function_t)(norda_log_level_t level, const char* topic, const char* value, void* context);

/* Installs the function with its context (null stops logging); returns the previous function.
 * The function may be called from any thread, also from several at once. */
norda_log_function_t norda_log_set_log_function(norda_log_function_t function, void* context);
/* Events below the level are dropped (initially NORDA_LOG_INFO); returns the previous level. */
norda_log_level_t norda_log_set_log_level(norda_log_level_t level);
void norda_log_event(norda_log_level_t level, const char* topic, const char* value);
/* Writes "[Level] topic<TAB>value" and a line feed to standard error. */
void norda_default_log_function(norda_log_level_t level, const char* topic, const char* value, void* context);

/* ---- Numeric text ---- */

/* Reads the decimal text [*cursor, end) (sign, parentheses for negative, fraction, exponent up to
 * 18) as a value times 10^scale, exactly; fails with 22003 when it does not fit precision and
 * scale (scale <= precision <= 18). *cursor ends past the last byte examined. */
norda_error_t* norda_parse_numeric(const char** cursor, const char* end, uint32_t precision, uint32_t scale,
   int64_t* result);

/* ---- Table definitions ---- */

typedef struct norda_table_definition norda_table_definition_t;
typedef int32_t norda_table_persistence_t;
#define NORDA_PERMANENT 0
#define NORDA_TEMPORARY 1

typedef uint32_t norda_type_tag_t;
#define NORDA_UNSUPPORTED 0
#define NORDA_BOOLEAN 1
#define NORDA_BIGINT 2
#define NORDA_SMALLINT 3
#define NORDA_INT 4
#define NORDA_NUMERIC 5
#define NORDA_DOUBLE_PRECISION 6
#define NORDA_OID 7
#define NORDA_BYTEA 8
#define NORDA_TEXT 9
#define NORDA_VARCHAR 10
#define NORDA_CHAR 11
#define NORDA_JSON 12
#define NORDA_DATE 13
#define NORDA_INTERVAL 14
#define NORDA_TIME 15
#define NORDA_TIMESTAMP 16
#define NORDA_TIMESTAMPTZ 17
#define NORDA_GEOGRAPHY 18

/* A definition without columns; null database or schema are empty. Null when memory runs out. */
norda_table_definition_t* norda_create_table_definition(const char* database, const char* schema, const char* table,
   norda_table_persistence_t persistence, bool stream);
void norda_destroy_table_definition(norda_table_definition_t* definition);
norda_error_t* norda_copy_table_definition(const norda_table_definition_t* source, norda_table_definition_t** out);
const char* norda_table_definition_database_name(const norda_table_definition_t* definition);
const char* norda_table_definition_schema_name(const norda_table_definition_t* definition);
const char* norda_table_definition_table_name(const norda_table_definition_t* definition);
norda_table_persistence_t norda_table_definition_table_persistence(const norda_table_definition_t* definition);
size_t norda_table_definition_column_count(const norda_table_definition_t* definition);
norda_type_tag_t norda_table_definition_column_type_tag(const norda_table_definition_t* definition, uint32_t index);
uint32_t norda_table_definition_column_type_oid(const norda_table_definition_t* definition, uint32_t index);
int32_t norda_table_definition_column_type_modifier(const norda_table_definition_t* definition, uint32_t index);
const char* norda_table_definition_column_name(const norda_table_definition_t* definition, uint32_t index);
bool norda_table_definition_column_is_nullable(const norda_table_definition_t* definition, uint32_t index);
const char* norda_table_definition_column_collation(const norda_table_definition_t* definition, uint32_t index);
/* The first column of exactly that name; the column count when there is none. */
uint32_t norda_table_definition_column_index(const norda_table_definition_t* definition, const char* name);
/* modifier -1 means none; see the encode functions below. A null collation is empty. */
norda_error_t* norda_table_definition_add_column(norda_table_definition_t* definition, const char* name,
   norda_type_tag_t tag, int32_t modifier, const char* collation, bool nullable);

int32_t norda_get_max_length_from_modifier(int32_t modifier);
int32_t norda_get_precision_from_modifier(int32_t modifier);
int32_t norda_get_scale_from_modifier(int32_t modifier);
int32_t norda_encode_numeric_modifier(int32_t precision, int32_t scale);
int32_t norda_encode_string_modifier(int32_t max_length);

/* The quoted text's length; its bytes (no NUL) are written only when target_size suffices. */
size_t norda_quote_sql_identifier(char* target, size_t target_size, const char* value, size_t value_length);
size_t norda_quote_sql_literal(char* target, size_t target_size, const char* value, size_t value_length);

/* ---- Binary COPY values ---- */

/* The stream header: "NRDCPY" and 13 zero bytes. */
#define NORDA_COPY_HEADER_SIZE 19

typedef struct norda_data128 {
   uint8_t bytes[16];
} norda_data128_t;

/* Each writer returns the bytes the value needs and writes them only when space suffices. The
 * plain forms write a 0 marker first (for nullable columns); *_not_null forms write none. */
uint64_t norda_write_header(uint8_t* target, uint64_t space);
uint64_t norda_write_null(uint8_t* target, uint64_t space);
uint64_t norda_write_int8(uint8_t* target, uint64_t space, int8_t value);
uint64_t norda_write_int8_not_null(uint8_t* target, uint64_t space, int8_t value);
uint64_t norda_write_int16(uint8_t* target, uint64_t space, int16_t value);
uint64_t norda_write_int16_not_null(uint8_t* target, uint64_t space, int16_t value);
uint64_t norda_write_int32(uint8_t* target, uint64_t space, int32_t value);
uint64_t norda_write_int32_not_null(uint8_t* target, uint64_t space, int32_t value);
uint64_t norda_write_int64(uint8_t* target, uint64_t space, int64_t value);
uint64_t norda_write_int64_not_null(uint8_t* target, uint64_t space, int64_t value);
uint64_t norda_write_data128(uint8_t* target, uint64_t space, const norda_data128_t* value);
uint64_t norda_write_data128_not_null(uint8_t* target, uint64_t space, const norda_data128_t* value);
uint64_t norda_write_varbinary(uint8_t* target, uint64_t space, const uint8_t* value, uint64_t length);
uint64_t norda_write_varbinary_not_null(uint8_t* target, uint64_t space, const uint8_t* value, uint64_t length);

/* Readers of result fields in the engine's binary format (little-endian, no alignment needed). */
int8_t norda_read_int8(const uint8_t* source);
int16_t norda_read_int16(const uint8_t* source);
int32_t norda_read_int32(const uint8_t* source);
int64_t norda_read_int64(const uint8_t* source);
norda_data128_t norda_read_data128(const uint8_t* source);
const uint8_t* norda_read_varbinary(const uint8_t* source);

/* ---- Data chunks: growable COPY buffers that start with the header ---- */

typedef struct norda_data_chunk norda_data_chunk_t;

/* 16 MiB with the header in place; null when memory runs out. The caller keeps the fill level. */
norda_data_chunk_t* norda_create_data_chunk(void);
norda_error_t* norda_resize_data_chunk(norda_data_chunk_t* chunk, uint64_t size);
uint8_t* norda_get_chunk_data(norda_data_chunk_t* chunk);
uint64_t norda_get_chunk_header_size(void);
/* The capacity, not a fill level. */
uint64_t norda_get_chunk_data_size(const norda_data_chunk_t* chunk);
void norda_destroy_data_chunk(norda_data_chunk_t* chunk);

/* ---- Connections ---- */

typedef struct norda_connection norda_connection_t;

typedef int32_t norda_create_mode_t;
/* Open the database named by "dbname" as it is. */
#define NORDA_CREATE_NONE 0
/* CREATE DATABASE first (fails when it exists). */
#define NORDA_CREATE_NEW 1
/* CREATE DATABASE IF NOT EXISTS first. */
#define NORDA_CREATE_IF_NOT_EXISTS 2
/* DROP DATABASE IF EXISTS, then CREATE DATABASE. */
#define NORDA_CREATE_REPLACE 3

/* Receives each server notice as a new record, which it owns. */
typedef void (*norda_notice_receiver_t)(void* context, norda_error_t* notice);

/* Connects to an instance this process started ("endpoint" must name it). A caller's user_agent
 * and client_info are replaced; api_language (default "C") goes into client_info. */
norda_error_t* norda_connect(const norda_parameters_t* parameters, norda_connection_t** out, norda_create_mode_t mode);
/* The server connection closes once the rowsets and inserters made on it are closed too. */
void norda_disconnect(norda_connection_t* connection);
/* Asks the server to cancel the statement in progress; may be called from another thread. */
norda_error_t* norda_cancel(norda_connection_t* connection);
/* 0 accepting, 1 rejecting, 2 no response, 3 no attempt (unusable parameters). */
norda_error_t* norda_ping(const norda_parameters_t* parameters, int32_t* status);
/* 0 good; 1 bad or null. */
int32_t norda_connection_status(const norda_connection_t* connection);
const char* norda_connection_parameter_status(const norda_connection_t* connection, const char* name);
/* Results in chunks of 256 rows (the default), or whole. */
void norda_set_chunked_mode(norda_connection_t* connection, bool chunked);
/* Bytes of chunks fetched ahead in the background (default 256 MiB); 0 fetches one ahead, synchronously. */
void norda_set_prefetch_threshold(norda_connection_t* connection, uint64_t bytes);
/* Returns the previous receiver; null only reads it. */
norda_notice_receiver_t norda_set_notice_receiver(norda_connection_t* connection, norda_notice_receiver_t receiver,
   void* context);
/* False while a rowset or an inserter made on the connection is open. */
bool norda_connection_is_ready(const norda_connection_t* connection);
bool norda_connection_is_alive(const norda_connection_t* connection);

/* ---- Catalog ---- */

typedef struct norda_string_list norda_string_list_t;

norda_error_t* norda_create_database(norda_connection_t* connection, const char* path, bool fail_if_exists);
norda_error_t* norda_drop_database(norda_connection_t* connection, const char* path, bool fail_if_missing);
/* A null alias is the file name without its last extension. */
norda_error_t* norda_attach_database(norda_connection_t* connection, const char* path, const char* alias);
norda_error_t* norda_detach_database(norda_connection_t* connection, const char* alias);
norda_error_t* norda_detach_all_databases(norda_connection_t* connection);
norda_error_t* norda_create_schema(norda_connection_t* connection, const char* database, const char* schema,
   bool fail_if_exists);
norda_error_t* norda_get_schema_names(norda_connection_t* connection, const char* database, norda_string_list_t** out);
norda_error_t* norda_get_table_names(norda_connection_t* connection, const char* database, const char* schema,
   norda_string_list_t** out);
norda_error_t* norda_has_table(norda_connection_t* connection, const char* database, const char* schema, const char* table,
   bool* out);
/* A definition read from the catalog, freed with norda_destroy_table_definition. */
norda_error_t* norda_get_table_definition(norda_connection_t* connection, const char* database, const char* schema,
   const char* table, norda_table_definition_t** out);
/* CREATE TABLE (IF NOT EXISTS unless fail_if_exists) from the definition. */
norda_error_t* norda_create_table(norda_connection_t* connection, const norda_table_definition_t* definition,
   bool fail_if_exists);

uint64_t norda_string_list_size(const norda_string_list_t* list);
const char* norda_string_list_at(const norda_string_list_t* list, int32_t index);
void norda_string_list_destroy(norda_string_list_t* list);

/* ---- Statements and rowsets ---- */

typedef struct norda_rowset norda_rowset_t;
typedef struct norda_rowset_chunk norda_rowset_chunk_t;

typedef struct norda_value {
   const uint8_t* data;
   uint64_t size;
} norda_value_t;

/* Results come in the engine's binary format; read fields with norda_read_*. While the rowset is
 * open the connection runs nothing else. */
norda_error_t* norda_execute_query(norda_connection_t* connection, const char* query, norda_rowset_t** out);
/* result_format: 0 text, 1 PostgreSQL binary, 2 the engine's binary format. */
norda_error_t* norda_execute_query_params(norda_connection_t* connection, const char* query, int32_t result_format,
   norda_rowset_t** out);
norda_error_t* norda_prepare(norda_connection_t* connection, const char* name, const char* query);
norda_error_t* norda_execute_prepared(norda_connection_t* connection, const char* name, int32_t result_format,
   norda_rowset_t** out);
/* The low 32 bits of the affected row count, or -1 for none; affected_rows may be null. */
norda_error_t* norda_execute_command(norda_connection_t* connection, const char* command, int32_t* affected_rows);
/* Ends the statement: one still running is cancelled; a cancel never reaches a later statement. */
void norda_close_rowset(norda_rowset_t* rowset);
/* The result's columns; owned by the rowset. */
const norda_table_definition_t* norda_rowset_get_table_definition(const norda_rowset_t* rowset);
int64_t norda_rowset_get_affected_row_count(const norda_rowset_t* rowset);
/* Null when the result is exhausted; a chunk stays readable after the rowset is closed. */
norda_error_t* norda_rowset_get_next_chunk(norda_rowset_t* rowset, norda_rowset_chunk_t** out);
bool norda_rowset_has_copy_data(const norda_rowset_t* rowset);
/* The next COPY OUT row (null with size 0 at the end), freed with norda_rowset_free_copy_data. */
norda_error_t* norda_rowset_get_copy_data(norda_rowset_t* rowset, const uint8_t** data, int64_t* size);
void norda_rowset_free_copy_data(const uint8_t* data);

uint64_t norda_rowset_chunk_row_count(const norda_rowset_chunk_t* chunk);
/* A NULL field, or one outside the chunk, has a null pointer and size 0. */
norda_value_t norda_rowset_chunk_field_value(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column);
const uint8_t* norda_rowset_chunk_field_value_byref(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column,
   uint32_t* size);
bool norda_rowset_chunk_field_is_null(const norda_rowset_chunk_t* chunk, int32_t row, int32_t column);
/* Three arrays of columns x rows entries in row-major order, valid until the next call or the chunk's end. */
norda_error_t* norda_rowset_chunk_field_values(norda_rowset_chunk_t* chunk, uint64_t* column_count, uint64_t* row_count,
   const uint8_t* const** values, const uint64_t** sizes, const uint8_t** null_flags);
void norda_destroy_rowset_chunk(norda_rowset_chunk_t* chunk);

/* ---- Date, time and interval values ---- */

/* Julian Day Number: 1 January 2000 is 2451545. */
typedef uint32_t norda_date_t;
/* Microseconds since midnight. */
typedef uint64_t norda_time_t;
/* The three parts are independent: months are never turned into days, nor days into microseconds. */
typedef struct norda_interval {
   int64_t microseconds;
   int32_t days;
   int32_t months;
} norda_interval_t;

/* Years count astronomically (the year before 1 is 0). */
typedef struct norda_date_components {
   int32_t year;
   int16_t month;
   int16_t day;
} norda_date_components_t;

typedef struct norda_time_components {
   int8_t hour;
   int8_t minute;
   int8_t second;
   int32_t microsecond;
} norda_time_components_t;

typedef struct norda_interval_components {
   int32_t years;
   int32_t months;
   int32_t days;
   int32_t hours;
   int32_t minutes;
   int32_t seconds;
   int32_t microseconds;
} norda_interval_components_t;

/* Pure conversions without validation: out-of-range fields give what the arithmetic gives. */
norda_date_components_t norda_decode_date(norda_date_t date);
norda_date_t norda_encode_date(norda_date_components_t date);
norda_time_components_t norda_decode_time(norda_time_t time);
norda_time_t norda_encode_time(norda_time_components_t time);
norda_interval_components_t norda_decode_interval(norda_interval_t interval);
norda_interval_t norda_encode_interval(norda_interval_components_t interval);

/* ---- Inserters ---- */

typedef struct norda_inserter norda_inserter_t;

/* Loads rows into the table (its database and schema are completed from the server when
 * missing). The definition must outlive the inserter. The connection runs nothing else until
 * the inserter is closed. */
norda_error_t* norda_create_inserter(norda_connection_t* connection, const norda_table_definition_t* target,
   norda_inserter_t** out);
/* Before the first chunk: the chunks (rows of the stream definition) go to an insertion stream
 * that one INSERT BULK INTO the table (SELECT select_list FROM the stream) reads on the server;
 * select_list is SQL of the caller. A second call does nothing. */
norda_error_t* norda_init_bulk_insert(norda_inserter_t* inserter, const norda_table_definition_t* stream,
   const char* select_list);
/* INSERT BULK INTO the table from SELECT select_list, on an inserter that sends no chunks. */
norda_error_t* norda_insert_computed_expressions(norda_inserter_t* inserter, const char* select_list);
/* A chunk of binary COPY rows that begins with the header (see norda_write_header). */
norda_error_t* norda_inserter_insert_chunk(norda_inserter_t* inserter, const uint8_t* data, size_t size);
/* With insert_data the rows are committed; without it nothing of them is. The handle is freed in
 * both cases, also when the flush fails. */
norda_error_t* norda_close_inserter(norda_inserter_t* inserter, bool insert_data);
/* For a COPY FROM STDIN the caller started itself. */
norda_error_t* norda_copy_data(norda_connection_t* connection, const uint8_t* data, size_t size);
norda_error_t* norda_copy_end(norda_connection_t* connection);

/* ---- Inserter buffers: rows added value by value ---- */

typedef struct norda_inserter_buffer norda_inserter_buffer_t;

/* Values are added one per column in column order; a nullable column's value gets its marker. A
 * chunk leaves at the first row end past about 16 MiB; before the first such chunk the inserter
 * is switched to bulk insertion with the definition (as stream) and select_list. The inserter
 * must outlive the buffer. */
norda_error_t* norda_create_inserter_buffer(norda_inserter_t* inserter, const norda_table_definition_t* definition,
   const char* select_list, norda_inserter_buffer_t** out);
norda_error_t* norda_inserter_buffer_add_null(norda_inserter_buffer_t* buffer);
norda_error_t* norda_inserter_buffer_add_bool(norda_inserter_buffer_t* buffer, bool value);
norda_error_t* norda_inserter_buffer_add_int16(norda_inserter_buffer_t* buffer, int16_t value);
norda_error_t* norda_inserter_buffer_add_int32(norda_inserter_buffer_t* buffer, int32_t value);
norda_error_t* norda_inserter_buffer_add_int64(norda_inserter_buffer_t* buffer, int64_t value);
norda_error_t* norda_inserter_buffer_add_double(norda_inserter_buffer_t* buffer, double value);
norda_error_t* norda_inserter_buffer_add_date(norda_inserter_buffer_t* buffer, int32_t year, int16_t month, int16_t day);
norda_error_t* norda_inserter_buffer_add_binary(norda_inserter_buffer_t* buffer, const uint8_t* data, uint64_t length);
/* An already encoded fixed-size value. */
norda_error_t* norda_inserter_buffer_add_raw(norda_inserter_buffer_t* buffer, const uint8_t* data, uint64_t length);
/* Sends what is buffered (a partly added row too). */
norda_error_t* norda_inserter_buffer_flush(norda_inserter_buffer_t* buffer);
/* Drops what was not flushed; null does nothing. */
void norda_inserter_buffer_destroy(norda_inserter_buffer_t* buffer);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
