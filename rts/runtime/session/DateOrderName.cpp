// Names of the date orders, from the one table the date-order setting is read and shown by.
#include "rts/runtime/session/DateOrderName.hpp"

#include "rts/runtime/session/SessionSettingInterpreters.hpp"

namespace norda {

std::string dateOrderToString(const std::time_base::dateorder& order) { return dateOrderName(order); }

}
