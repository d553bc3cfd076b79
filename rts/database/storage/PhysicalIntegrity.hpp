// Whether the readers of stored structures (data blocks, object-store records) check their physical integrity when
// they read them.
#pragma once

#include "infra/util/Setting.hpp"

namespace norda {

extern Setting<bool> validatePhysicalDatabaseIntegrity; // validate_physical_database_integrity

}
