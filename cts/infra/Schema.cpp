// The registry of schemas by name and the functions each schema holds.
#include "cts/infra/Schema.hpp"

#include "infra/util/RuntimeException.hpp"

#include <mutex>
#include <unordered_map>

namespace norda {

namespace {

struct Registry {
   std::mutex latch;
   std::unordered_map<std::string, Schema*> schemas;
};

Registry& registry() {
   static Registry instance;
   return instance;
}

std::string quoted(const std::string& text) {
   std::string result = "\"";
   for (char c : text) {
      if (c == '"' || c == '\\') result += '\\';
      result += c;
   }
   return result + "\"";
}

}

Schema::Schema(std::string name, SchemaKind kind) : name(std::move(name)), kind(kind) {
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   if (!all.schemas.emplace(this->name, this).second)
      throw RuntimeException(makeSqlstate("42P04"), LocalizedString("norda/cts/infra/Schema", "database \"{0}\" already exists", this->name));
}

Schema::~Schema() {
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   all.schemas.erase(name);
}

uint32_t Schema::addFunction(Function function) {
   functions.push_back(std::move(function));
   return static_cast<uint32_t>(functions.size() - 1);
}

const Schema::Function* Schema::findFunction(uint32_t id) const { return id < functions.size() ? &functions[id] : nullptr; }

std::string Schema::resolveSchemaToSchemaInfo(const Schema& schema) { return quoted(schema.name); }

Schema& Schema::resolveSchemaInfoToSchema(std::string_view name) {
   Registry& all = registry();
   std::lock_guard lock(all.latch);
   auto found = all.schemas.find(std::string(name));
   if (found == all.schemas.end())
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString("norda/cts/infra/Schema", "schema \"{0}\" does not exist", std::string(name)));
   return *found->second;
}

}
