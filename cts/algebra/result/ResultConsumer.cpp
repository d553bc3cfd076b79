// The row assembly of the callback consumer, called by generated code.
#include "cts/algebra/result/ResultConsumer.hpp"

#include <string>

namespace norda::codegen {

// Builds one result row at a time: the consume calls append values in call order, and consumeTuple
// moves the row out and clears it before the callback runs, so the next row starts empty.
void ResultConsumer::consumeBigInt(int64_t value, bool null) {
   row.push_back(norda::SqlValue::fromData(data128_t{static_cast<uint64_t>(value), 0}, null, Type(TypeTag::BigInt, false)));
}

void ResultConsumer::consumeJson(RuntimeString value, bool null) {
   row.push_back(norda::SqlValue::fromString(std::string(value.data(), value.length()), null, Type(TypeTag::JSON, false)));
}

void ResultConsumer::consumeTuple() {
   std::vector<norda::SqlValue> finished = std::move(row);
   row.clear();
   callback(std::move(finished));
}

}
