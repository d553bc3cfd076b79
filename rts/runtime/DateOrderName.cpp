// Names of the date orders.
#include "rts/runtime/DateOrderName.hpp"

namespace norda {

// Gives the standard library's date orders their upper-case names; no_order and values outside the
// enumeration both end as NO_ORDER.
std::string dateOrderToString(const std::time_base::dateorder& order) {
   switch (order) {
      case std::time_base::dmy: return "DMY";
      case std::time_base::mdy: return "MDY";
      case std::time_base::ymd: return "YMD";
      case std::time_base::ydm: return "YDM";
      case std::time_base::no_order: break;
   }
   return "NO_ORDER";
}

}
