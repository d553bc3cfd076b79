// The one error type of the engine: severity, SQL state, localized message, detail, hint and position.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace norda::logging {
class Log;
enum class Level : uint8_t;
}

namespace norda {

// Severity of an error as the wire protocol reports it.
enum class ErrorSeverity : uint8_t { Warning = 0, Notice = 1, Debug = 2, Info = 3, Log = 4, Error = 5, Fatal = 6, Panic = 7 };

// Thrown by value across the engine. Everything here has default visibility
// and is defined out of line, so that generated code can bind to the exported
// symbols and call them through plain function pointers.
class [[gnu::visibility("default")]] RuntimeException {
   public:
   // The statement text [textBegin, textEnd) (it need not be terminated) and
   // the error span [errorBegin, errorEnd) inside it.
   struct ErrorPosition {
      const char* textBegin;
      const char* textEnd;
      const char* errorBegin;
      const char* errorEnd;
   };

   // Severity Error, empty texts, position 0; the caller assigns the state.
   RuntimeException();
   RuntimeException(Sqlstate state, LocalizedString&& message);
   // Also computes the position and appends the source excerpt to the detail.
   RuntimeException(Sqlstate state, LocalizedString&& message, ErrorPosition errorPosition);
   RuntimeException(const RuntimeException& other);
   RuntimeException(RuntimeException&& other) noexcept;
   RuntimeException& operator=(const RuntimeException& other);
   RuntimeException& operator=(RuntimeException&& other) noexcept;
   ~RuntimeException();

   // The source excerpt marking the error span, or the empty message when the
   // pointers are inconsistent or the text is not valid UTF-8.
   static LocalizedString buildExcerpt(const char* textBegin, const char* textEnd, const char* errorBegin,
                                       const char* errorEnd);
   // Appends the excerpt to the detail, after a line feed.
   void addExcerpt(LocalizedString& excerpt);
   // Puts "context: " in front of the message.
   void addContext(const LocalizedString& context);
   // The localized message with its DETAIL: and HINT: lines.
   std::string getDebugStringRepresentation() const;

   // Compares the states and the source texts of message, detail and hint.
   bool operator==(const RuntimeException& other) const;

   static RuntimeException fromSystemError(const std::system_error& error, Sqlstate fallback);
   // Logs the system error, then throws an exception with the given state and message.
   [[noreturn]] static void throwFromSystemError(Sqlstate state, LocalizedString&& message,
                                                 const std::system_error& error);
   // Throws 54001 when the stack in use plus extraBytes nears the limit.
   static void throwIfStackOverflowImminent(uint64_t extraBytes);

   // Exception logging (defined with the logging unit).
   static logging::Level pickLogLevel(ErrorSeverity severity, Sqlstate state);
   static logging::Log logEx(const RuntimeException& exception);
   static logging::Log logEx(Sqlstate state, const LocalizedString& message, const std::system_error* error);
   static void logExceptionOfUnsafeFunction(std::function<void()> function);
   // While alive, runtime-exception records of the calling thread are suppressed.
   class [[gnu::visibility("default")]] SuppressLogging {
      public:
      SuppressLogging();
      ~SuppressLogging();
      SuppressLogging(const SuppressLogging&) = delete;
      SuppressLogging& operator=(const SuppressLogging&) = delete;
   };

   // Errors raised in the same words from many places, generated code included.
   [[noreturn]] static void throwNullException();
   [[noreturn]] static void throwExternalScanNullException(const char* columnName, uint64_t line, uint32_t column);
   [[noreturn]] static void throwTupleTooLargeException();
   [[noreturn]] static void throwScalarSubqueryNonScalarException();
   [[noreturn]] static void throwSelectReturnedMultipleValues();
   [[noreturn]] static void throwDiv0();
   [[noreturn]] static void throwOverflow();
   [[noreturn]] static void throwOverflowWithExcerpt(const char* textBegin, const char* textEnd, const char* errorBegin,
                                                     const char* errorEnd);
   [[noreturn]] static void throwUnderflow();
   // 22003 "smallint out of range", "integer out of range" or "bigint out of range" by the width in bytes.
   [[noreturn]] static void throwIntegerOutOfRange(uint32_t width);
   // 22003 "value out of range: overflow" and "value out of range: underflow" of double precision arithmetic.
   [[noreturn]] static void throwDoubleOverflow();
   [[noreturn]] static void throwDoubleUnderflow();
   [[noreturn]] static void throwInputOutOfRange();
   [[noreturn]] static void throwIntervalOutOfRange();
   [[noreturn]] static void throwInvalidArgumentForLogZero();
   [[noreturn]] static void throwInvalidArgumentForLogNegative();
   [[noreturn]] static void throwInvalidInputStringWithExcerpt(const char* textBegin, const char* textEnd,
                                                               const char* errorBegin, const char* errorEnd);
   [[noreturn]] static void throwSetRequiresParameterName();
   [[noreturn]] static void throwInvalidUTF8SequenceException(const char* bytes, uint32_t length);
   [[noreturn]] static void throwInvalidUTF8SequenceInFileException(const char* bytes, uint32_t length,
                                                                    const char* fileName);
   [[noreturn]] static void throwInvalidUTF8SequenceInFileLineException(const char* bytes, uint32_t length,
                                                                        const char* fileName, uint64_t line);
   [[noreturn]] static void throwInvalidParameterValueSessionConfigurationParameter(const std::string& name,
                                                                                    const std::string& value,
                                                                                    const LocalizedString& reason);
   [[noreturn]] static void throwUniqueConstraintViolation(uint64_t a, uint64_t b);
   [[noreturn]] static void throwForeignKeyConstraintViolation();
   [[noreturn]] static void throwInvalidCursor();
   [[noreturn]] static void throwDatabaseNotAttachedError(std::string_view alias);
   [[noreturn]] static void throwSchemaDoesNotExistException(const std::string& name);
   [[noreturn]] static void throwVisibilityException(const LocalizedString& object);
   [[noreturn]] static void throwUnrecognizedSessionConfigurationParameter(const std::string& name);
   [[noreturn]] static void throwExternalTableEmptyName();
   [[noreturn]] static void throwConflictingNullConstraints(const std::string& column);
   [[noreturn]] static void throwMissingCollation(const char* name, uint32_t length);
   [[noreturn]] static void throwUnexpectedNull();
   [[noreturn]] static void throwMemoryLimitExceededException(Sqlstate state, uint64_t limit, uint64_t requested,
                                                              const LocalizedString& limitName);
   [[noreturn]] static void throwDatabaseHasBeenUnloadedByCurrentSessionError(std::string_view name);
   [[noreturn]] static void throwCanceled();
   [[noreturn]] static void throwAssertionFailed(std::string_view text);
   [[noreturn]] static void throwAssertionFailedRaw(const char* text, uint32_t length);
   [[noreturn]] static void throwDatabasePhysicallyCorrupted(std::string_view recordKind);
   [[noreturn]] static void throwMalformedDDLRecord();
   [[noreturn]] static void throwBulkInsertNotSupported();

   static RuntimeException makeUnableToAllocateMemoryException();
   static RuntimeException getEncryptionNotInKestrelException();

   ErrorSeverity severity = ErrorSeverity::Error;
   Sqlstate state{};
   LocalizedString message;
   // Empty unless set; excerpts are appended to it.
   LocalizedString detail;
   LocalizedString hint;
   // 1-based character position of the error in the statement, 0 for none.
   uint64_t position = 0;
   // The database object the error is about, as the wire protocol's fields 's', 't', 'c' and 'n' name it;
   // each empty when not known.
   struct ObjectNames {
      std::string schema;
      std::string table;
      std::string column;
      std::string constraint;

      bool operator==(const ObjectNames&) const = default;
   };
   ObjectNames object;
};

}
