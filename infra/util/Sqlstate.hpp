// Five-character SQL states packed into one integer, and their std::error_code category.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace norda {

// A SQLSTATE of five characters 0-9 and A-Z, packed in base 36 with the first
// character most significant ("00000" is 0, "22023" is 3452619).
enum class Sqlstate : uint32_t {};

// Packs a five-character state at compile time; any other text does not compile.
consteval Sqlstate makeSqlstate(std::string_view text) {
   if (text.size() != 5) throw "an SQL state has five characters";
   uint32_t value = 0;
   for (char c : text) {
      uint32_t digit;
      if (c >= '0' && c <= '9')
         digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'A' && c <= 'Z')
         digit = static_cast<uint32_t>(c - 'A') + 10;
      else
         throw "an SQL state holds only 0-9 and A-Z";
      value = value * 36 + digit;
   }
   return Sqlstate{value};
}

// The five characters of a state; digits above the fifth are dropped.
std::string toString(Sqlstate state);

}

namespace norda::internal {

// The error category "sqlstate": an std::error_code in it carries a Sqlstate as its value.
class sqlstate_error_category final : public std::error_category {
   public:
   const char* name() const noexcept override;
   std::string message(int value) const override;
};

// The one process-wide instance, created on first use.
const std::error_category& sqlstate_category() noexcept;

// The SQL state of a system error: 00000 for success, the own value of a
// "sqlstate" code, a mapped state for generic (errno) codes, else the fallback.
Sqlstate toSqlstate(const std::error_code& code, Sqlstate fallback) noexcept;

}
