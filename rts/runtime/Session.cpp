// Typed reads of settings through a session, and the session of the calling thread.
#include "rts/runtime/Session.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

namespace {
// Another type than the setting's own is a fault of the session's bookkeeping.
template <class T>
T lookup(const Session* session, const Setting<T>& setting) {
   if (!session) return setting.get();
   return std::any_cast<T>(session->getSettingValue(setting));
}
}

bool Session::getBoolSetting(const Session* session, const Setting<bool>& setting) {
   return lookup(session, setting);
}

std::chrono::milliseconds Session::getDurationSetting(const Session* session,
   const Setting<std::chrono::milliseconds>& setting) {
   return lookup(session, setting);
}

Session* Session::tryGetCurrent() {
   Transaction* transaction = Transaction::getCurrentTransaction();
   return transaction ? transaction->tryGetSession() : nullptr;
}

}
