// Counting fault points against the text of their setting.
#include "distributed/PostgresFaultInjection.hpp"

#include "distributed/LibpqException.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <charconv>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace norda::distributed {

namespace {

// Counts how often named points in the code are reached and throws at the chosen counts. Each
// setting has its own plan, parsed from its text by parsePlan() and kept in a static map.
// reachFaultPoint() reads the setting on every call, replaces the plan and its counts when the
// text has changed, then counts the tag and compares the count with the entries. One mutex guards
// all plans.
constexpr const char* modulePath = "norda/distributed/PostgresFaultInjection";
constexpr const char* description =
   "Setting to validate correct exception handling of LibpqException. Format is [<tag>:count]+, so for example "
   "connect:4,connect:8. For each tag, we throw an exception when that tag is reached exactly the `count`th time. "
   "In the example, the create tag will throw on the 4th and 10th call. Changing the setting resets all counters. "
   "Setting may not be changed concurrently.";

struct FaultPlan {
   std::string text;
   std::vector<std::pair<std::string, uint64_t>> entries;
   std::map<std::string, uint64_t, std::less<>> reached;
};

std::vector<std::pair<std::string, uint64_t>> parsePlan(const std::string& text) {
   std::vector<std::pair<std::string, uint64_t>> entries;
   size_t start = 0;
   while (start < text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      std::string_view entry(text.data() + start, end - start);
      size_t colon = entry.find(':');
      uint64_t count = 0;
      const char* countEnd = entry.data() + entry.size();
      // Each test catches what the others let through: for "connect:" from_chars stops at the end
      // without a digit, so the length check rejects it, and a number too large leaves count at 0,
      // which is rejected too.
      if (colon == 0 || colon == std::string_view::npos ||
          std::from_chars(entry.data() + colon + 1, countEnd, count).ptr != countEnd || colon + 1 == entry.size() ||
          count == 0)
         throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath,
            "The fault injection text \"{0}\" is not of the form <tag>:<count>[,<tag>:<count>]...", text));
      entries.emplace_back(std::string(entry.substr(0, colon)), count);
      start = end + 1;
   }
   return entries;
}

}

Setting<std::string> postgresCsdSpuriousException(SettingOptions::Mutable, "postgres_csd_spurious_exception", description, "");
Setting<std::string> libpqSpuriousException(SettingOptions::Mutable, "libpq_spurious_exception", description, "");

void reachFaultPoint(const Setting<std::string>& setting, const char* tag) {
   static std::mutex mutex;
   static std::map<const void*, FaultPlan> plans;
   std::string text = setting.get();
   std::lock_guard lock(mutex);
   FaultPlan& plan = plans[&setting];
   if (plan.text != text) {
      // parsePlan() runs before the assignment, so a malformed text leaves the old plan in place,
      // and later calls with this setting parse and throw again until the text changes.
      plan = FaultPlan{text, parsePlan(text), {}};
   }
   if (plan.entries.empty()) return;
   uint64_t reached = ++plan.reached[tag];
   // With "connect:4,connect:8" the 4th and the 8th call throw. The count keeps rising after a
   // throw, so the calls in between pass.
   for (const auto& [entryTag, count] : plan.entries)
      if (entryTag == tag && count == reached)
         throw LibpqException(std::string("Injected failure at the fault point \"") + tag + "\"", LibpqException::General);
}

}
