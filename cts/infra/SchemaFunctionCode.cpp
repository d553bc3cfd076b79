// The compiled forms of a catalog's functions: made by their languages, and for every function once
// a loaded catalog's tables have their code, each after the functions it calls (outside circles).
#include "cts/infra/Schema.hpp"

#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/UDFCompilationScope.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <stdexcept>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/cts/infra/Schema";

}

std::unique_ptr<UDFFunctionCode> Schema::compileFunction(Transaction& transaction, const std::string& language,
   const UDFFunctionInterface& interface, const std::vector<std::string>& body, bool loading) {
   const UDFLanguage& found = UDFLanguage::get(language);
   if (loading && !found.isSafe())
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "refusing to load UDF function in language '{0}'", language));
   return found.compile(transaction, interface, body);
}

void Schema::compileStoredFunction(Transaction& transaction, norda::Function& function, bool loading) {
   if (loading && !UDFLanguage::get(function.language).isSafe())
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "refusing to load UDF function in language '{0}'", function.language));
   try {
      function.setCode(compileFunction(transaction, function.language, function.interface, function.body, loading));
   } catch (const RuntimeException& error) {
      function.setCode(nullptr, std::make_unique<RuntimeException>(error));
   }
}

void Schema::finishRead(Database& database, Transaction& transaction) {
   auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
   if (!schema) return;
   std::vector<uint32_t> order;
   try {
      order = CatalogDocument::functionCompileOrder(*schema);
   } catch (const std::domain_error& error) {
      // The reader refuses such a catalog already; one changed since is as damaged.
      throw RuntimeException(makeSqlstate("58030"),
         LocalizedString(modulePath, "database schema could not be read: {0}", std::string(error.what())));
   }
   // The catalog is not shared yet: its entries are reached without latches.
   for (uint32_t id : order) {
      norda::Function& function = schema->functions[id];
      UDFCompilationScope scope(schema, id, noSchemaObjectId);
      compileStoredFunction(transaction, function, true);
   }
}

void Schema::finishReadFromDatabase(Database& database) {
   Session session(database.getGlobals(), database, *this);
   Transaction transaction(session);
   finishRead(database, transaction);
}

}
