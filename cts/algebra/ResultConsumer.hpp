// The row assembly behind the callback consumer: generated output code appends one value per
// result column and then hands the finished row to the callback.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda {
struct RuntimeString;
}

namespace norda::codegen {

class ResultConsumer {
   public:
   using RowCallback = std::function<void(std::vector<SqlValue>)>;

   explicit ResultConsumer(RowCallback callback) : callback(std::move(callback)) {}

   // A bigint column: a non-nullable bigint value with the null flag.
   void consumeBigInt(int64_t value, bool null);
   // Any other column, which must be a string: a copy of its bytes as a non-nullable json value.
   void consumeJson(const RuntimeString& value, bool null);
   // Moves the assembled row into the callback and starts an empty one.
   void consumeTuple();

   const RowCallback& getCallback() const { return callback; }
   const std::vector<SqlValue>& getRow() const { return row; }

   private:
   RowCallback callback;
   std::vector<SqlValue> row;
};

}
