// Whether the session's current role may use a catalog object in a given way.
#pragma once

#include <cstdint>

namespace norda {

class Transaction;
struct RuntimeQualifiedSchemaObjectId;

// The privilege bits a statement asks for.
namespace privilege {
inline constexpr uint32_t insert = 1;
inline constexpr uint32_t select = 2;
inline constexpr uint32_t update = 4;
inline constexpr uint32_t remove = 8;
inline constexpr uint32_t truncate = 16;
inline constexpr uint32_t execute = 128;
}

// True when the current role holds every bit on the object: a superuser and the owner hold all;
// otherwise the bits granted to the role, to a role it belongs to, or to everyone (role 0) count.
// An object without grants of its own gives everyone EXECUTE of a function and nothing else.
bool hasPrivileges(Transaction& transaction, const RuntimeQualifiedSchemaObjectId& object, uint32_t bits);

}
