// The names one query block sees: its bindings (FROM items, or the result columns of a block) and
// the scope of the enclosing block.
#pragma once

#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ColumnReference.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace algebra {
class IU;
}

class Scope {
   public:
   // Statement-level scopes hold a statement's result columns; a single-row block scope is a
   // block known to deliver at most one row while its select list is analysed.
   enum class Mode : uint8_t { Block = 0, SingleRowBlock = 1, Statement = 2 };

   struct ColumnEntry {
      std::string name;
      const algebra::IU* iu = nullptr;
      CollateInfo collation;
      ColumnReference origin;
      bool hidden = false;
   };

   struct Binding {
      std::string schema;
      std::string name;
      std::vector<ColumnEntry> columns;
   };

   Scope(Mode mode, Scope* outer) : mode(mode), outer(outer) {}
   Scope(const Scope&) = delete;
   Scope& operator=(const Scope&) = delete;

   const std::vector<Binding>& getBindings() const { return bindings; }
   void addBinding(Binding binding) { bindings.push_back(std::move(binding)); }
   void clearBindings() { bindings.clear(); }

   Mode mode;
   Scope* outer;

   private:
   std::vector<Binding> bindings;
};

}
