// Named throw operations for errors raised in the same words from many places, generated code included.
#include "infra/util/RuntimeException.hpp"

#include "infra/util/StringHelpers.hpp"

namespace norda {

namespace {

// Passed as the first argument of each LocalizedString built in this file, next to the message
// template.
constexpr char modulePath[] = "norda/infra/util/RuntimeException";

// Messages without arguments stay in template form: raising them allocates nothing.
[[noreturn]] void raise(Sqlstate state, const char* messageTemplate) {
   throw RuntimeException(state, LocalizedString(modulePath, messageTemplate));
}

// For messages whose arguments are already bound. A plain string literal resolves to the overload
// above instead, because array-to-pointer conversion beats building a LocalizedString.
[[noreturn]] void raise(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// Renders raw bytes as two uppercase digits each, high nibble first, without separators: the bytes
// C3 28 become "C328". A length of zero gives an empty string.
std::string toHex(const char* bytes, uint32_t length) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string hex;
   // Widened before doubling: in 32 bits a length of 0x80000000 would wrap to 0.
   hex.reserve(2 * size_t{length});
   for (uint32_t i = 0; i < length; ++i) {
      // Plain char may be signed. Without the cast, byte C3 would be -61 and the shift would give
      // a negative index; as unsigned 195 it gives 12 and 3, so "C3".
      auto byte = static_cast<unsigned char>(bytes[i]);
      hex += digits[byte >> 4];
      hex += digits[byte & 0xF];
   }
   return hex;
}

// Gives the database messages one quoting style, which is why their templates carry no quotes
// around the placeholder.
std::string quoteName(std::string_view name) { return quoteString(name, '"', '\\'); }

// Builds the exception as a local object, unlike raise, because the excerpt has to be attached
// before the throw. The first pointer pair delimits the whole text, the second the part in error.
[[noreturn]] void raiseWithExcerpt(Sqlstate state, const char* messageTemplate, const char* textBegin,
                                   const char* textEnd, const char* errorBegin, const char* errorEnd) {
   RuntimeException exception(state, LocalizedString(modulePath, messageTemplate));
   LocalizedString excerpt = RuntimeException::buildExcerpt(textBegin, textEnd, errorBegin, errorEnd);
   exception.addExcerpt(excerpt);
   throw exception;
}

}

void RuntimeException::throwNullException() { raise(makeSqlstate("23502"), "non-NULL value required"); }

// The placeholders are positional: {0} is the column name, {1} the line and {2} the column number,
// so the arguments must keep this order.
void RuntimeException::throwExternalScanNullException(const char* columnName, uint64_t line, uint32_t column) {
   raise(makeSqlstate("23502"),
         LocalizedString(modulePath,
                         "The scanned data violates the NOT NULL constraint of column \"{0}\" (line: {1}, column {2})",
                         columnName, line, column));
}

void RuntimeException::throwTupleTooLargeException() { raise(makeSqlstate("54S01"), "tuple too large"); }

void RuntimeException::throwScalarSubqueryNonScalarException() {
   raise(makeSqlstate("21000"), "scalar subquery produced more than one tuple");
}

void RuntimeException::throwSelectReturnedMultipleValues() {
   raise(makeSqlstate("21000"), "Expected one value but received multiple values");
}

void RuntimeException::throwDiv0() { raise(makeSqlstate("22012"), "division by zero"); }

// Shares state 22003 with the underflow, integer range, double range and input range errors below;
// a client can tell them apart only by the message.
void RuntimeException::throwOverflow() { raise(makeSqlstate("22003"), "numeric overflow"); }

void RuntimeException::throwOverflowWithExcerpt(const char* textBegin, const char* textEnd, const char* errorBegin,
                                                const char* errorEnd) {
   raiseWithExcerpt(makeSqlstate("22003"), "numeric overflow", textBegin, textEnd, errorBegin, errorEnd);
}

void RuntimeException::throwUnderflow() { raise(makeSqlstate("22003"), "numeric underflow"); }

// The width is the integer's size in bytes: 2 reports smallint, 4 reports integer, and every other
// value, 8 included, reports bigint.
void RuntimeException::throwIntegerOutOfRange(uint32_t width) {
   raise(makeSqlstate("22003"), width == 2 ? "smallint out of range" : width == 4 ? "integer out of range" : "bigint out of range");
}

void RuntimeException::throwDoubleOverflow() { raise(makeSqlstate("22003"), "value out of range: overflow"); }

void RuntimeException::throwDoubleUnderflow() { raise(makeSqlstate("22003"), "value out of range: underflow"); }

void RuntimeException::throwInputOutOfRange() { raise(makeSqlstate("22003"), "input out of range"); }

// Uses 22008, the datetime overflow state, rather than the numeric 22003 of the neighbouring range
// errors.
void RuntimeException::throwIntervalOutOfRange() { raise(makeSqlstate("22008"), "interval out of range"); }

// Zero and negative arguments share state 2201E and differ only in the text.
void RuntimeException::throwInvalidArgumentForLogZero() {
   raise(makeSqlstate("2201E"), "cannot take logarithm of zero");
}

void RuntimeException::throwInvalidArgumentForLogNegative() {
   raise(makeSqlstate("2201E"), "cannot take logarithm of a negative number");
}

void RuntimeException::throwInvalidInputStringWithExcerpt(const char* textBegin, const char* textEnd,
                                                          const char* errorBegin, const char* errorEnd) {
   raiseWithExcerpt(makeSqlstate("22P02"), "invalid character in input string", textBegin, textEnd, errorBegin,
                    errorEnd);
}

void RuntimeException::throwSetRequiresParameterName() {
   raise(makeSqlstate("22004"), "SET requires parameter name");
}

// The offending bytes are shown in hex because they are not valid UTF-8 and would make the message
// itself ill-formed. The length bounds the read, so no terminator is needed.
void RuntimeException::throwInvalidUTF8SequenceException(const char* bytes, uint32_t length) {
   raise(makeSqlstate("22021"), LocalizedString(modulePath, "invalid UTF-8 sequence (hex '{0}')", toHex(bytes, length)));
}

// The file name is {0} here and the hex text moves to {1}, unlike the variant without a file.
void RuntimeException::throwInvalidUTF8SequenceInFileException(const char* bytes, uint32_t length,
                                                               const char* fileName) {
   raise(makeSqlstate("22021"), LocalizedString(modulePath, "invalid UTF-8 sequence in file:'{0}' (hex '{1}')",
                                                fileName, toHex(bytes, length)));
}

// With the line number as {1}, the hex text becomes {2}; template and argument order must change
// together.
void RuntimeException::throwInvalidUTF8SequenceInFileLineException(const char* bytes, uint32_t length,
                                                                   const char* fileName, uint64_t line) {
   raise(makeSqlstate("22021"), LocalizedString(modulePath, "invalid UTF-8 sequence in file:'{0}' line:{1} (hex '{2}')",
                                                fileName, line, toHex(bytes, length)));
}

// The reason is itself a LocalizedString and is nested as an argument, so an interpreter's refusal
// message can be passed on as it is.
void RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(const std::string& name,
                                                                               const std::string& value,
                                                                               const LocalizedString& reason) {
   raise(makeSqlstate("22023"),
         LocalizedString(modulePath, "setting '{0}' cannot be set to value '{1}': {2}", name, value, reason));
}

// Chooses among three texts under one state, 23505. With a = 10, b = 12 gives the plain violation
// and b = 7 the concurrent one; with a = 2^63 + 5 and b = 7 the other transaction is reported as
// uncommitted.
void RuntimeException::throwUniqueConstraintViolation(uint64_t a, uint64_t b) {
   // b below a means a concurrent transaction holds the key; a high bit in a marks it as not yet committed.
   if (b >= a) raise(makeSqlstate("23505"), "unique constraint violation");
   // Reached only when b is below a, so the high bit alone decides here; testing it before the
   // comparison would also catch cases where b is at least a.
   if (a >> 63) raise(makeSqlstate("23505"), "unique constraint violation with uncommitted, concurrent transaction");
   raise(makeSqlstate("23505"), "unique constraint violation with concurrent transaction");
}

void RuntimeException::throwForeignKeyConstraintViolation() {
   raise(makeSqlstate("23503"), "foreign key constraint violation");
}

void RuntimeException::throwInvalidCursor() { raise(makeSqlstate("34000"), "cursor no longer exists"); }

void RuntimeException::throwDatabaseNotAttachedError(std::string_view alias) {
   raise(makeSqlstate("3D000"),
         LocalizedString(modulePath, "There is no database with the alias {0} attached to this session.",
                         quoteName(alias)));
}

// The name is inserted as passed, without quoteName.
void RuntimeException::throwSchemaDoesNotExistException(const std::string& name) {
   raise(makeSqlstate("3F000"), LocalizedString(modulePath, "schema {0} does not exist", name));
}

// State 40001 is the standard serialization failure, which clients commonly answer by retrying the
// transaction. The object is a localized phrase that has to fit after "The referenced".
void RuntimeException::throwVisibilityException(const LocalizedString& object) {
   raise(makeSqlstate("40001"),
         LocalizedString(modulePath,
                         "The referenced {0} is no longer valid due to a conflict with a concurrent transaction or a "
                         "previous DROP statement.",
                         object));
}

void RuntimeException::throwUnrecognizedSessionConfigurationParameter(const std::string& name) {
   raise(makeSqlstate("42601"), LocalizedString(modulePath, "unrecognized configuration parameter '{0}'", name));
}

void RuntimeException::throwExternalTableEmptyName() {
   raise(makeSqlstate("42601"), "cannot create external table with empty file name");
}

void RuntimeException::throwConflictingNullConstraints(const std::string& column) {
   raise(makeSqlstate("42601"),
         LocalizedString(modulePath, "conflicting NULL/NOT NULL declarations for column \"{0}\"", column));
}

// The name comes as pointer and length, and the view keeps that bound, so it need not be
// null-terminated.
void RuntimeException::throwMissingCollation(const char* name, uint32_t length) {
   raise(makeSqlstate("42704"), LocalizedString(modulePath, "collation '{0}' for encoding 'UTF-8' does not exist",
                                                std::string_view(name, length)));
}

void RuntimeException::throwUnexpectedNull() { raise(makeSqlstate("42804"), "unexpected null for non-nullable type"); }

// The caller supplies the state. The template uses its arguments out of order: a limit of 1000 and
// a request of 4096 read "Cannot allocate 4096 bytes" and then "limit of 1000 bytes".
void RuntimeException::throwMemoryLimitExceededException(Sqlstate state, uint64_t limit, uint64_t requested,
                                                         const LocalizedString& limitName) {
   raise(state,
         LocalizedString(modulePath, "Cannot allocate {2} bytes of memory: The `{0}` limit of {1} bytes was exceeded.",
                         limitName, limit, requested));
}

void RuntimeException::throwDatabaseHasBeenUnloadedByCurrentSessionError(std::string_view name) {
   raise(makeSqlstate("55000"), LocalizedString(modulePath, "The database {0} has been unloaded.", quoteName(name)));
}

void RuntimeException::throwCanceled() { raise(makeSqlstate("57014"), "canceled"); }

// State XX000 is not among the expected states of pickLogLevel, so at severity Error this rates as
// an error in the log, unlike a division by zero.
void RuntimeException::throwAssertionFailed(std::string_view text) {
   raise(makeSqlstate("XX000"), LocalizedString(modulePath, "Assertion failed: {0}", text));
}

// Pointer and length form for callers that have no string_view; it forwards, so both forms raise
// the same state and text.
void RuntimeException::throwAssertionFailedRaw(const char* text, uint32_t length) {
   throwAssertionFailed(std::string_view(text, length));
}

void RuntimeException::throwDatabasePhysicallyCorrupted(std::string_view recordKind) {
   raise(makeSqlstate("XX001"),
         LocalizedString(modulePath,
                         "The Norda database is physically corrupted: Norda detected an invalid `{0}` record.",
                         recordKind));
}

void RuntimeException::throwMalformedDDLRecord() { raise(makeSqlstate("XX001"), "malformed ddl record"); }

void RuntimeException::throwBulkInsertNotSupported() {
   raise(makeSqlstate("0A000"), "This table does not support INSERT BULK.");
}

// Returns the exception instead of throwing it, leaving the caller to decide how to deliver it.
// The message has no arguments, so no text has to be formatted while memory is short.
// logExceptionOfUnsafeFunction logs the same state and text for a bad_alloc.
RuntimeException RuntimeException::makeUnableToAllocateMemoryException() {
   return RuntimeException(makeSqlstate("53200"),
                           LocalizedString(modulePath, "Norda was unable to allocate enough memory."));
}

// Also returned, not thrown. The two literals join into one template, so the space at the end of
// the first is needed.
RuntimeException RuntimeException::getEncryptionNotInKestrelException() {
   return RuntimeException(makeSqlstate("0A000"),
                           LocalizedString(modulePath, "Encryption-related features (such as `encryption_key` and "
                                                       "`encryption_method`) are disabled in this version of Norda."));
}

}
