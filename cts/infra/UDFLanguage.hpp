// The languages user-defined functions are written in, as the catalog sees them: one object per
// language, found by its name. The catalog lies below the compilers that implement them, so the
// library that implements a language installs it at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class Transaction;
class UDFFunctionCode;
struct UDFFunctionInterface;

class UDFLanguage {
   public:
   // The known languages: "sql", "nordascript" and "norda_c".
   enum class Id : uint8_t { Sql = 0, NordaScript = 1, NordaC = 2 };
   static constexpr uint32_t languageCount = 3;

   UDFLanguage() = default;
   UDFLanguage(const UDFLanguage&) = delete;
   UDFLanguage& operator=(const UDFLanguage&) = delete;
   virtual ~UDFLanguage();

   // The function's compiled form, made from its stored body in the transaction; the language's
   // errors are raised as they come.
   virtual std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const = 0;
   // Whether functions of this language may be loaded from a stored catalog.
   virtual bool allowsLoading() const = 0;

   // The language of that name, compared exactly; 42602 "`{0}` is not a valid UDF language." for
   // any other name, 0A000 for a known language whose implementation is not installed.
   static const UDFLanguage& get(std::string_view name);
   // Installs the implementation of the language, or none for null; returns the one it replaces.
   static const UDFLanguage* install(Id id, const UDFLanguage* language) noexcept;
};

}
