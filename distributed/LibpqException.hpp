// The one failure of the PostgreSQL client wrapper: its kind tells the cluster state directory how to retry.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace norda {

class LibpqException : public std::exception {
   public:
   enum Kind : int32_t {
      // Any failure of the library, the connection or a statement.
      General = 0,
      // The server reported an SQLSTATE of class 40: the transaction must be rolled back.
      Rollback = 1,
      // No result came within the connection's wait limit.
      Timeout = 2,
   };

   LibpqException(std::string message, int32_t kind) : message(std::move(message)), kind(kind) {}

   const char* what() const noexcept override { return message.c_str(); }
   int32_t getKind() const { return kind; }

   private:
   std::string message;
   int32_t kind;
};

}
