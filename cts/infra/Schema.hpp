// The catalog of one logical database as the compiler sees it: its user-defined functions, and the reference by which plans name it.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "cts/infra/FunctionBehavior.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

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
   explicit Schema(std::string name);
   Schema(const Schema&) = delete;
   Schema& operator=(const Schema&) = delete;
   ~Schema();

   const std::string& getName() const { return name; }
   // Returns the new function's id.
   uint32_t addFunction(Function function);
   // Null for an id the schema does not hold.
   const Function* findFunction(uint32_t id) const;

   // The text plans store for the schema: its name as a JSON string.
   static std::string resolveSchemaToSchemaInfo(const Schema& schema);
   // The schema a stored name names; 3F000 when none does.
   static Schema& resolveSchemaInfoToSchema(std::string_view name);

   private:
   std::string name;
   std::vector<Function> functions;
};

}
