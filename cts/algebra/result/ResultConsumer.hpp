// The row assembly behind the callback consumer: generated output code appends one value per
// result column and then hands the finished row to the callback.
#pragma once

#include "cts/algebra/SqlValue.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda::codegen {

// Generated code calls consumeBigInt, consumeJson and consumeTuple.
class [[gnu::visibility("default")]] ResultConsumer {
   public:
   using RowCallback = std::function<void(std::vector<norda::SqlValue>)>;

   explicit ResultConsumer(RowCallback callback) : callback(std::move(callback)) {}

   // A bigint column: a non-nullable bigint value with the null flag.
   void consumeBigInt(int64_t value, bool null);
   // Any other column, which must be a string: a copy of its bytes as a non-nullable json value.
   void consumeJson(RuntimeString value, bool null);
   // Moves the assembled row into the callback and starts an empty one.
   void consumeTuple();

   const RowCallback& getCallback() const { return callback; }
   const std::vector<norda::SqlValue>& getRow() const { return row; }

   private:
   RowCallback callback;
   std::vector<norda::SqlValue> row;
};

}
