// Building the machine locale from its setting, and its replacement by the setting's change listener while
// worker threads may be reading the one before: readers hold a generation by shared ownership.
#include "rts/runtime/locale/MachineLocale.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>
#include <ctime>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace norda {

Setting<std::string> machineLocaleOverride(SettingOptions::Mutable, "machine_locale_override",
   "Locale used for date parsing. Only needed for testing purposes", std::string());

namespace {

std::string designator(const std::locale& locale, int hour) {
   std::tm time{};
   time.tm_hour = hour;
   std::ostringstream out;
   out.imbue(locale);
   const char pattern[] = "%p";
   std::use_facet<std::time_put<char>>(locale).put(std::ostreambuf_iterator<char>(out), out, ' ', &time, pattern, pattern + 2);
   return out.str();
}

std::locale localeNamed(const std::string& name) {
   try {
      return std::locale(name.c_str());
   } catch (const std::runtime_error&) {
      // The machine's default comes from the environment, which may name a locale the machine lacks; the
      // server then reads dates as the C locale does rather than not starting.
      if (name.empty()) return std::locale::classic();
      throw RuntimeException(makeSqlstate("22023"), LocalizedString("norda/rts/runtime/MachineLocale", "bad locale name"));
   }
}

std::shared_ptr<const MachineLocale::State> build(const std::string& name, const std::locale* reuse) {
   auto state = std::make_shared<MachineLocale::State>();
   state->name = name;
   state->locale = reuse ? *reuse : localeNamed(name);
   state->am = designator(state->locale, 0);
   state->pm = designator(state->locale, 23);
   return state;
}

class LocaleChangeListener final : public SettingBase::SettingListener {
   public:
   LocaleChangeListener() : installed(build(machineLocaleOverride.get(), nullptr)) {
      machineLocaleOverride.registerListener(*this, InvocationTime::After);
   }
   ~LocaleChangeListener() override { unregister(); }

   void onChange(SettingBase&, SettingBase::State, InvocationTime time) override {
      if (time != InvocationTime::After) return;
      std::string name = machineLocaleOverride.get();
      std::shared_ptr<const MachineLocale::State> previous = installed.load();
      // The same name keeps its locale object; the designators are computed again.
      installed.store(build(name, previous->name == name ? &previous->locale : nullptr));
   }

   std::shared_ptr<const MachineLocale::State> current() const { return installed.load(); }

   private:
   std::atomic<std::shared_ptr<const MachineLocale::State>> installed;
};

LocaleChangeListener& listener() {
   static LocaleChangeListener instance;
   return instance;
}

// Built while the process starts, as the setting's value is then its default.
[[maybe_unused]] const LocaleChangeListener& listenerAtStartUp = listener();

}

std::shared_ptr<const MachineLocale::State> MachineLocale::current() { return listener().current(); }

int MachineLocale::readMonthName(const State& state, const char*& position, const char* end) {
   std::istringstream in(std::string(position, end));
   in.imbue(state.locale);
   std::ios_base::iostate error = std::ios_base::goodbit;
   std::tm time{};
   std::use_facet<std::time_get<char>>(state.locale)
      .get_monthname(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), in, error, &time);
   if (error & std::ios_base::failbit) return 0;
   // The iterator only peeks at the byte after the name, so the buffer's position counts what the name took.
   std::streamoff taken = in.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
   if (taken <= 0) return 0;
   position += taken;
   return time.tm_mon + 1;
}

}
