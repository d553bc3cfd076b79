// The isolation that transactions get, as SHOW and the notices of requests for another level tell it.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <optional>
#include <string_view>

namespace norda {

// Every transaction reads one snapshot taken at its start and checks no predicates of its reads against the
// commits of others: REPEATABLE READ. A request for READ COMMITTED or READ UNCOMMITTED gets this stronger level,
// one for SERIALIZABLE is told that it runs as REPEATABLE READ.
inline constexpr const char* transactionIsolationName = "repeatable read";

enum class IsolationLevel { ReadUncommitted, ReadCommitted, RepeatableRead, Serializable };

// The level of a value of default_transaction_isolation or transaction_isolation (case and surrounding spaces
// do not matter, as in PostgreSQL); none for another text.
std::optional<IsolationLevel> parseIsolationLevel(std::string_view text);

// The notice for a request of SERIALIZABLE.
LocalizedString serializableRunsAsRepeatableRead();

}
