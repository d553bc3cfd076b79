// The catalog of one database as far as it exists: its kind, its user-defined functions, the reference by
// which plans name it, and the checks of the experimental features that gate the objects users create in it.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "cts/infra/FunctionBehavior.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

// How a catalog is stored; a session catalog (the one holding pg_temp) is transient.
enum class SchemaKind : uint32_t { Persisted = 1, Session = 2, System = 3, Script = 4 };

class Schema {
   public:
   struct Function {
      std::string name;
      // The result columns of a table function; none for a scalar function.
      std::vector<std::pair<std::string, Type>> resultColumns;
      Type resultType;
      FunctionBehavior behavior = FunctionBehavior::Volatile;
   };

   // Registers the schema under its name for plans to find; 42P04 when the name is taken.
   explicit Schema(std::string name, SchemaKind kind = SchemaKind::Persisted);
   Schema(const Schema&) = delete;
   Schema& operator=(const Schema&) = delete;
   ~Schema();

   const std::string& getName() const { return name; }
   SchemaKind getKind() const noexcept { return kind; }
   bool isTransient() const noexcept { return kind == SchemaKind::Session; }

   // Returns the new function's id.
   uint32_t addFunction(Function function);
   // Null for an id the schema does not hold.
   const Function* findFunction(uint32_t id) const;

   // The text plans store for the schema: its name as a JSON string.
   static std::string resolveSchemaToSchemaInfo(const Schema& schema);
   // The schema a stored name names; 3F000 when none does.
   static Schema& resolveSchemaInfoToSchema(std::string_view name);

   // Called first by the statements that create such objects in this catalog; each throws 0A000
   // with the message of the first feature it needs that is off. Objects of a transient catalog
   // need only the creation feature; persisted ones also the persistence feature, whose error
   // carries a hint towards pg_temp. Sequences need their feature in every catalog; external
   // tables need one only outside a transient catalog.
   void checkExperimentalFlagForFunction() const;
   void checkExperimentalFlagForView() const;
   void checkExperimentalFlagForType() const;
   void checkExperimentalFlagForUserDefinedAggregate() const;
   void checkExperimentalFlagForExternalTable() const;
   void checkExperimentalFlagForSequence() const;

   // log_sample as the session of the calling thread's transaction sees it; the global value
   // without one.
   static bool shouldLogSample();

   private:
   std::string name;
   SchemaKind kind;
   std::vector<Function> functions;
};

}
