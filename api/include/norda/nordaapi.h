/* The C interface of korvanenordaapi, the client library of nordad.
 *
 * Every export that can fail returns a norda_error_t pointer: null on success, else a record the
 * caller owns and frees with norda_error_destroy. Results go to out-parameters, which keep their
 * old values on failure. No exception ever leaves the library. Every handle has exactly one
 * freeing export. */
#ifndef NORDA_NORDAAPI_H
#define NORDA_NORDAAPI_H

#include <stdbool.h>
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

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
