// An XX001 met while one column of a block was read carries the column's number out of the decoders, which know
// neither the column's object nor its table, to the block's owner, which names them. Everywhere else it is the
// RuntimeException it derives from.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstdint>
#include <utility>

namespace norda {

class [[gnu::visibility("default")]] DamagedColumnException final : public RuntimeException {
   public:
   DamagedColumnException(const RuntimeException& error, uint32_t column) : RuntimeException(error), column(column) {}

   // The column's number in its block.
   uint32_t column;
};

namespace datablock {

// Returns f(); an XX001 it raises leaves as a DamagedColumnException of the column, unless a read inside it named
// its own column already.
template <class F>
decltype(auto) readingColumn(uint32_t column, F&& f) {
   try {
      return std::forward<F>(f)();
   } catch (const DamagedColumnException&) {
      throw;
   } catch (const RuntimeException& e) {
      if (e.state != makeSqlstate("XX001")) throw;
      throw DamagedColumnException(e, column);
   }
}

}
}
