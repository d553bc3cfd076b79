// A setting that only this unit defines and nothing references, found by name from another test unit.
#include "infra/util/Setting.hpp"

namespace {

norda::Setting<int> otherUnitSetting(norda::SettingOptions::Public, "test_registry_other_unit",
   "Defined in a unit of its own, found through the registry only.", 17);

}
