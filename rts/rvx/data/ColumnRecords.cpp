/*
 * Reports a broken kernel calling contract as an internal-error exception that carries the
 * operation's name.
 */
#include "rts/rvx/data/ColumnRecords.hpp"

#include "infra/util/RuntimeException.hpp"

#include <string>

namespace norda::rvx {

void brokenContract(const char* operation) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("rts/rvx/data/ColumnRecords", "an extract kernel was called against its contract: {0}", std::string(operation)));
}

}
