// The one error record of the client library: the exception it throws inside and the norda_error_t a C caller receives.
#pragma once

#include "api/include/norda/nordaapi.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <system_error>

namespace norda::pq {
struct PGconnection;
struct PGresult;
}

// Empty: a C caller only ever holds a pointer to it, which is the address of a nordaapi::Error.
struct norda_error {};

namespace nordaapi {

// Codes that carry the exit code of a server process.
class process_exit_code_error_category final : public std::error_category {
   public:
   const char* name() const noexcept override;
   std::string message(int value) const override;
};
const std::error_category& processExitCodeCategory() noexcept;

// A code in the sqlstate category from five characters 0-9/A-Z (any other byte counts as 0).
std::error_code sqlstateCode(const char* state) noexcept;

// Not derived from std::exception: thrown by value, caught by reference, copied to the C caller.
// Nothing here throws for lack of memory: texts that cannot be copied stay empty, a cause that
// cannot be copied is left off.
class Error : public norda_error {
   public:
   Error(std::error_code code, const std::string& message, uint32_t contextId, size_t detailOffset) noexcept;
   Error(std::error_code code, const std::string& message, uint32_t contextId) noexcept;
   // A sqlstate-category record.
   Error(const char* sqlstate, const std::string& message, uint32_t contextId) noexcept;
   Error(const Error& other) noexcept;
   Error(Error&& other) noexcept = default;
   Error& operator=(const Error&) = delete;
   Error& operator=(Error&&) = delete;

   static Error FromStructuredText(const std::string& text, uint32_t contextId) noexcept;
   static Error FromSystemError(const std::system_error& error, uint32_t contextId) noexcept;
   static Error FromException(const std::exception& error, uint32_t contextId) noexcept;
   // From the protocol client's structured error text of the connection, and from a result's
   // error fields (primary, detail, SQLSTATE, hint, severity).
   static Error FromConnection(const norda::pq::PGconnection* connection, uint32_t contextId) noexcept;
   static Error FromResult(const norda::pq::PGresult* result, uint32_t contextId) noexcept;
   // Heap record 53200 with context id 0xbada110c; aborts when even that cannot be allocated.
   static Error* OutOfMemory() noexcept;

   void SetCause(Error&& cause) noexcept;
   Error& withHint(const std::string& text) noexcept;
   void GetField(int32_t field, norda_error_value_t* value) const;
   void SetField(int32_t field, norda_error_value_t value);
   // 0 generic, 1 system, 3 process exit code, 4 sqlstate; -1 for any other category.
   int32_t CategoryNumber() const noexcept;
   void Print(std::ostream& out) const;
   std::string ToString() const;

   const std::error_code& code() const noexcept { return codeValue; }
   const std::string& sqlstate() const noexcept { return sqlstateText; }
   const std::string& message() const noexcept { return messageText; }
   std::string detail() const;
   const std::string& hint() const noexcept { return hintText; }
   int32_t severity() const noexcept { return severityValue; }
   uint32_t contextId() const noexcept { return contextIdValue; }
   const Error* cause() const noexcept { return causeRecord.get(); }

   private:
   void setCode(std::error_code code) noexcept;

   std::error_code codeValue;
   std::string sqlstateText;
   std::unique_ptr<Error> causeRecord;
   std::string messageText;
   size_t detailOffset;
   std::string hintText;
   int32_t severityValue = 0;
   uint32_t contextIdValue;
};

}
