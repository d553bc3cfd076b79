// Setting identity, lazy initialisation, listeners and value records.
#include "infra/util/Setting.hpp"

#include "infra/util/StructuredSetting.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Utf8.hpp"

#include <string.h>

namespace norda {

// Carries a setting's value from text or JSON to the stored value and tells listeners about the
// change. Each setting links itself into a global list when constructed and derives its default
// only when first needed. Setting a value holds the setting's lock across interpretation,
// notification and storing. Where the global change-listener lock is needed too, it is taken
// second, and the state must have left Uninitialized by then.
std::string_view settingProvenanceText(SettingProvenance provenance) {
   switch (provenance) {
      case SettingProvenance::Cli: return "cli";
      case SettingProvenance::ConfigFile: return "config-file";
      case SettingProvenance::EnvironmentVariable: return "environment-variable";
      case SettingProvenance::Unspecified: break;
   }
   return "unspecified";
}

SettingValue::SettingValue(std::string text, SettingProvenance provenance, std::string additionalInfo)
   : value(std::move(text)), provenance(provenance), additionalInfo(std::move(additionalInfo)) {}

SettingValue::SettingValue(std::shared_ptr<JSONNode> node, SettingProvenance provenance, std::string additionalInfo)
   : value(std::move(node)), provenance(provenance), additionalInfo(std::move(additionalInfo)) {}

// Overwrites in place and keeps the length, so the string then holds that many zero bytes.
void wipeText(std::string& text) noexcept { ::explicit_bzero(text.data(), text.size()); }

// The JSON tree is shared, not copied, so any other holder of the same nodes sees the wiped texts
// too.
void SettingValue::wipe() noexcept {
   if (auto* text = std::get_if<std::string>(&value)) {
      wipeText(*text);
      return;
   }
   // Depth first without recursion: a node's children, then its siblings.
   std::vector<JSONNode*> pending;
   if (auto& node = std::get<std::shared_ptr<JSONNode>>(value)) pending.push_back(node.get());
   while (!pending.empty()) {
      JSONNode* node = pending.back();
      pending.pop_back();
      wipeText(node->value);
      wipeText(node->key);
      // The sibling goes on the stack first so that the child is popped before it. The explicit
      // stack keeps deep nesting from using up the call stack.
      if (node->nextSibling) pending.push_back(node->nextSibling.get());
      if (node->firstChild) pending.push_back(node->firstChild.get());
   }
}

std::string SettingValue::asString() && {
   if (auto text = std::get_if<std::string>(&value)) return std::move(*text);
   return std::get<std::shared_ptr<JSONNode>>(value)->asString();
}

// Consumes the value: a node is handed over as it is, a text is parsed. Empty text becomes an
// empty object without reaching the parser.
std::shared_ptr<JSONNode> SettingValue::asJSON() && {
   if (auto node = std::get_if<std::shared_ptr<JSONNode>>(&value)) return std::move(*node);
   auto& text = std::get<std::string>(value);
   if (text.empty()) return std::make_shared<JSONNode>(JSONNode::Object);
   return JSONReader::parse(text);
}

SettingInterpretationResultBase checkSettingText(std::string_view text) {
   constexpr const char* modulePath = "norda/infra/util/Setting";
   // Needs its own check, since NUL is a valid UTF-8 character.
   if (text.find('\0') != std::string_view::npos)
      return SettingInterpretationResultBase(LocalizedString(modulePath, "value must not contain a NUL character"), true);
   bool high = false;
   // Empty text is accepted without the call, as an empty view may have a null data pointer.
   if (!text.empty() && !utf8::isValid(text.data(), text.size(), high))
      return SettingInterpretationResultBase(LocalizedString(modulePath, "value is not valid UTF-8"), true);
   return SettingInterpretationResultBase();
}

std::string SettingValue::toString() const {
   if (auto text = std::get_if<std::string>(&value)) return *text;
   return std::get<std::shared_ptr<JSONNode>>(value)->print();
}

namespace detail {

LocalizedString structuredSettingSyntaxError(const LocalizedString& readerMessage) {
   return LocalizedString("norda/infra/util/Setting", "Failed to interpret setting as JSON: {0}", readerMessage);
}

}

SettingBase::SettingListener::~SettingListener() { unregister(); }

void SettingBase::SettingListener::unregister() {
   // Null when the listener was never registered or its setting has been destroyed, as unlinkAll
   // clears it.
   if (!lock) return;
   LockGuard guard(*lock);
   // An earlier unregister leaves the lock pointer set, so a second call gets this far and must
   // stop here.
   if (!isLinked()) return;
   auto following = next.load(std::memory_order_relaxed);
   previous->next.store(following, std::memory_order_relaxed);
   following->previous = previous;
   previous = this;
   next.store(this, std::memory_order_relaxed);
}

void SettingBase::SettingListener::onChange(SettingBase&, State, InvocationTime) {}

// Inserts at the tail of a circular list whose head is a sentinel, so listeners run in order of
// registration. With A present, adding B gives head, A, B, head; in an empty list head.previous is
// the head itself and the same steps work. The caller must hold listLock, and the listener must
// not be linked already.
void SettingBase::SettingListener::appendTo(SettingListener& head, Spinlock& listLock) noexcept {
   previous = head.previous;
   next.store(&head, std::memory_order_relaxed);
   head.previous->next.store(this, std::memory_order_relaxed);
   head.previous = this;
   lock = &listLock;
}

void SettingBase::SettingListener::unlinkAll() noexcept {
   for (SettingListener* listener = next.load(std::memory_order_relaxed); listener != this;) {
      // Read before the listener is linked to itself, or the walk would lose the rest of the list.
      SettingListener* following = listener->next.load(std::memory_order_relaxed);
      listener->previous = listener;
      listener->next.store(listener, std::memory_order_relaxed);
      // The lock belongs to the setting being destroyed; a listener that outlives it must not
      // touch it in unregister.
      listener->lock = nullptr;
      listener = following;
   }
   previous = this;
   next.store(this, std::memory_order_relaxed);
}

// Runs with the list's lock held by the caller. The step onwards reads the listener's link after
// onChange returns, so the callback must leave its listener linked.
void SettingBase::SettingListener::notifyAll(SettingBase& setting, State state, InvocationTime time) {
   for (auto listener = next.load(std::memory_order_relaxed); listener != this;
        listener = listener->next.load(std::memory_order_relaxed))
      listener->onChange(setting, state, time);
}

SettingBase::SettingBase(SettingOptions options, const char* name, const char* description)
   : next(GlobalSettings::firstSetting), name(name), description(description), options(options) {
   if (next) next->previous = this;
   GlobalSettings::firstSetting = this;
}

SettingBase::~SettingBase() {
   {
      LockGuard guard(lock);
      afterChangeListeners.unlinkAll();
      beforeChangeListeners.unlinkAll();
   }
   // Without a predecessor this setting is the head of the global list, so the head itself has to
   // move on.
   if (previous)
      previous->next = next;
   else
      GlobalSettings::firstSetting = next;
   if (next) next->previous = previous;
}

void SettingBase::initializeFromDefault() const {
   // A listener may read a never-read setting while another thread, changing that setting,
   // holds its lock and waits for the change-listener lock the listener's caller holds. So
   // the lock is only tried: whoever holds it leaves the state Uninitialized only for steps
   // that take no further lock, and a change in progress has derived the value already.
   for (unsigned attempt = 0;; ++attempt) {
      if (lock.try_lock()) {
         LockGuard guard(lock, std::adopt_lock);
         // Another thread may have derived or set the value between the caller's check and the
         // lock; deriving again would overwrite it.
         if (state.load(std::memory_order_acquire) != State::Uninitialized) return;
         // Lazy initialisation does not change the observable value; the cells are mutable.
         const_cast<SettingBase*>(this)->setCurrentValueToDefault(guard);
         // Stored after the value and with release order, so a thread that sees the new state by
         // an acquire load also sees the value.
         state.store(State::Default, std::memory_order_release);
         return;
      }
      if (state.load(std::memory_order_acquire) != State::Uninitialized) return;
      Thread::yield(attempt);
   }
}

bool SettingBase::isExplicitlySet() const {
   ensureInitialized();
   return getState() == State::ExplicitlySet;
}

void SettingBase::registerListener(SettingListener& listener, SettingListener::InvocationTime time) {
   LockGuard guard(lock);
   // The listener keeps a pointer to this same lock, which unregister takes later.
   listener.appendTo(time == SettingListener::InvocationTime::After ? afterChangeListeners : beforeChangeListeners, lock);
}

void SettingBase::notifyBeforeChange(State oldState, const LockGuard& guard) {
   auto& global = GlobalSettings::globalBeforeChangeListeners;
   // Read without the change-listener lock: it must not be waited for while the state is
   // still Uninitialized (see initializeFromDefault).
   bool hasGlobal = global.isLinked();
   // With nobody to tell, the default is not derived, as the change is about to replace it.
   if (!beforeChangeListeners.isLinked() && !hasGlobal) return;
   // Listeners see the value before the change, so derive it now.
   if (state.load(std::memory_order_acquire) == State::Uninitialized) {
      setCurrentValueToDefault(guard);
      // Published before the listeners run: one that reads this setting cannot get the lock held
      // here, and returns from initializeFromDefault only because the state has moved on.
      state.store(State::Default, std::memory_order_release);
   }
   beforeChangeListeners.notifyAll(*this, oldState, SettingListener::InvocationTime::Before);
   if (hasGlobal) {
      LockGuard globalGuard(GlobalSettings::changeListenerLock);
      // If the last global listener left since the check above, the list is empty and this does
      // nothing.
      global.notifyAll(*this, oldState, SettingListener::InvocationTime::Before);
   }
}

// The unnamed guard only shows that the caller holds the setting's lock. The setting's own
// listeners run before the global ones.
void SettingBase::notifyAfterChange(State newState, const LockGuard&) {
   afterChangeListeners.notifyAll(*this, newState, SettingListener::InvocationTime::After);
   auto& global = GlobalSettings::globalAfterChangeListeners;
   if (!global.isLinked()) return;
   LockGuard globalGuard(GlobalSettings::changeListenerLock);
   global.notifyAll(*this, newState, SettingListener::InvocationTime::After);
}

SettingInterpretationResultBase SettingBase::setFromValue(SettingValue value) {
   LockGuard guard(lock);
   auto result = interpretAny(std::move(value));
   // A rejected value returns before the change step, so this function neither stores it nor
   // notifies anyone.
   if (result.message) return SettingInterpretationResultBase(std::move(result.message), result.critical);
   changeWithNotification(State::ExplicitlySet, guard, [&] { setCurrentValueFromAny(std::move(result.value), guard); });
   return SettingInterpretationResultBase();
}

}
