/*
 * Defines the process-wide, runtime-changeable switch for integrity checks on stored structures,
 * on by default.
 */
#include "rts/database/storage/PhysicalIntegrity.hpp"

namespace norda {

Setting<bool> validatePhysicalDatabaseIntegrity(SettingOptions::Mutable, "validate_physical_database_integrity",
   "Automatically check the data structures inside Norda databases for physical integrity on access.", true);

}
