// The languages user-defined functions are written in, as the catalog sees them: one object per
// language, found by its name. The catalog lies below the compilers that implement them, so the
// library that implements a language installs it at start-up.
#pragma once

#include "cts/infra/Schema.hpp"
#include "infra/util/SmallSet.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class Transaction;
class UDFFunctionCode;
struct UDFFunctionInterface;

// What CREATE FUNCTION stores of a definition: the body items as the language rewrote them, and
// the catalog objects the body refers to.
struct UDFDefinition {
   std::vector<std::string> body;
   SmallSet<RuntimeQualifiedSchemaObjectId, 4> dependencies;
};

class UDFLanguage {
   public:
   // The known languages: "sql", "nordascript" and "norda_c".
   enum class Id : uint8_t { Sql = 0, NordaScript = 1, NordaC = 2 };
   static constexpr uint32_t languageCount = 3;

   UDFLanguage() = default;
   UDFLanguage(const UDFLanguage&) = delete;
   UDFLanguage& operator=(const UDFLanguage&) = delete;
   virtual ~UDFLanguage();

   // The definition CREATE FUNCTION stores, checked and rewritten in the creating transaction so that it
   // means the same under another search path; the language's errors are raised as they come. The
   // base stores the items as written, referring to nothing.
   virtual UDFDefinition normalizeDefinition(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const;
   // The function's compiled form, made from its stored body in the transaction; the language's
   // errors are raised as they come.
   virtual std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const = 0;
   // Whether anyone may create functions of this language and a stored catalog may hold them; an
   // unsafe language is for superusers' temporary functions only.
   virtual bool isSafe() const = 0;

   // The language of that name, compared exactly; 42602 "`{0}` is not a valid UDF language." for
   // any other name, 0A000 for a known language whose implementation is not installed.
   static const UDFLanguage& get(std::string_view name);
   // Installs the implementation of the language, or none for null; returns the one it replaces.
   static const UDFLanguage* install(Id id, const UDFLanguage* language) noexcept;
};

}
