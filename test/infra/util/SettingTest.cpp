// Tests of settings: lazy defaults, notified changes, listeners and their locks, value records.
#include "infra/util/Setting.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace norda;
using State = SettingBase::State;
using Time = SettingBase::SettingListener::InvocationTime;

namespace {

// Records every call, with the value the setting shows and which locks are held at that moment.
struct RecordingListener : SettingBase::SettingListener {
   struct Call {
      std::string who;
      State state;
      Time time;
      int value;
      bool settingLockHeld;
      bool changeListenerLockHeld;
   };

   // Several listeners share one vector, so the order of its entries is the order of calls across
   // all of them. It is kept by reference and has to outlive each listener.
   RecordingListener(std::string who, std::vector<Call>& calls) : who(std::move(who)), calls(calls) {}

   // Tries the lock and gives it back at once, so the answer is true whoever holds it, this thread
   // included. That is enough for tests in which only one thread makes changes.
   static bool isHeld(Spinlock& lock) {
      if (!lock.try_lock()) return true;
      lock.unlock();
      return false;
   }

   void onChange(SettingBase& setting, State state, Time time) override {
      // The cast is unchecked, so a global recorder may be registered only while every setting
      // that changes is a Setting<int>.
      auto& typed = static_cast<Setting<int>&>(setting);
      // get runs while this thread already holds the setting's lock, so it must not take that lock
      // itself, or it would wait forever.
      calls.push_back({who, state, time, typed.get(), isHeld(setting.getLock()),
         isHeld(GlobalSettings::getChangeListenerSpinlock())});
      // Thrown after the call is recorded, so a refusing listener still appears in the list.
      if (throwOn && *throwOn == time) throw std::runtime_error("listener refused");
   }

   std::string who;
   std::vector<Call>& calls;
   // Empty means that the listener never refuses.
   std::optional<Time> throwOn;
};

// The default is put in place by the first get, so the state has to be checked before it. Reading
// moves the state to Default but does not count as setting the value.
TEST(Setting, NeverAssignedReadsItsDefault) {
   Setting<int> setting(0, "test_setting_default", "A test setting.", 42);
   EXPECT_EQ(setting.getState(), State::Uninitialized);
   EXPECT_EQ(setting.get(), 42);
   EXPECT_EQ(setting.getState(), State::Default);
   EXPECT_FALSE(setting.isExplicitlySet());
   EXPECT_EQ(setting.toString(), "42");
   EXPECT_EQ(setting.toJSON(), "42");
   EXPECT_EQ(std::any_cast<int>(setting.getAnyValue()), 42);
}

TEST(Setting, SetWithoutListenersSkipsTheDefault) {
   Setting<int> setting(0, "test_setting_direct", "A test setting.", 42);
   // The any must hold exactly an int; text is converted by setFromValue, not here.
   setting.setAnyValue(std::any(7));
   EXPECT_EQ(setting.getState(), State::ExplicitlySet);
   EXPECT_TRUE(setting.isExplicitlySet());
   EXPECT_EQ(setting.get(), 7);
   setting.resetToDefault();
   EXPECT_EQ(setting.getState(), State::Default);
   EXPECT_EQ(setting.get(), 42);
}

TEST(Setting, WrongAnyTypeChangesNothing) {
   Setting<int> setting(0, "test_setting_bad_any", "A test setting.", 42);
   std::vector<RecordingListener::Call> calls;
   RecordingListener listener("own", calls);
   setting.registerListener(listener, Time::Before);
   // The type has to be checked before anything else happens: no listener is called, and the state
   // stays Uninitialized because not even the default has been put in place.
   EXPECT_THROW(setting.setAnyValue(std::any(std::string("7"))), std::bad_any_cast);
   EXPECT_THROW(setting.anyToString(std::any(1.5)), std::bad_any_cast);
   EXPECT_THROW(setting.anyToJSON(std::any(1.5)), std::bad_any_cast);
   EXPECT_TRUE(calls.empty());
   EXPECT_EQ(setting.getState(), State::Uninitialized);
   EXPECT_EQ(setting.get(), 42);
   listener.unregister();
}

// One change runs through four groups in turn: own Before, global Before, then the new value, own
// After, global After. Within a group the order is that of registration.
TEST(Setting, ListenersSeeStatesInOrderOwnBeforeGlobal) {
   Setting<int> setting(0, "test_setting_listeners", "A test setting.", 42);
   std::vector<RecordingListener::Call> calls;
   RecordingListener ownBefore1("own-before-1", calls), ownBefore2("own-before-2", calls);
   RecordingListener ownAfter("own-after", calls), globalBefore("global-before", calls), globalAfter("global-after", calls);
   // Global ones registered first, to show that registration order across groups does not matter.
   GlobalSettings::registerGlobalChangeListener(globalBefore, Time::Before);
   GlobalSettings::registerGlobalChangeListener(globalAfter, Time::After);
   setting.registerListener(ownBefore1, Time::Before);
   setting.registerListener(ownAfter, Time::After);
   setting.registerListener(ownBefore2, Time::Before);

   setting.setAnyValue(std::any(7));
   // Three Before calls and two After calls; the test must stop if one is missing, since the
   // entries are then read by index.
   ASSERT_EQ(calls.size(), 5u);
   // Before: the first change of a never-read setting reports Uninitialized while the default is in place.
   EXPECT_EQ(calls[0].who, "own-before-1");
   EXPECT_EQ(calls[1].who, "own-before-2");
   EXPECT_EQ(calls[2].who, "global-before");
   for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(calls[i].state, State::Uninitialized);
      EXPECT_EQ(calls[i].time, Time::Before);
      EXPECT_EQ(calls[i].value, 42);
   }
   EXPECT_EQ(calls[3].who, "own-after");
   EXPECT_EQ(calls[4].who, "global-after");
   for (int i = 3; i < 5; ++i) {
      EXPECT_EQ(calls[i].state, State::ExplicitlySet);
      EXPECT_EQ(calls[i].time, Time::After);
      EXPECT_EQ(calls[i].value, 7);
   }
   // The setting's lock is held throughout; the change-listener lock only for the global ones.
   for (auto& call : calls) {
      EXPECT_TRUE(call.settingLockHeld) << call.who;
      // A setting's own listeners run without the global lock, so threads that change different
      // settings do not hold each other up unless global listeners exist.
      EXPECT_EQ(call.changeListenerLockHeld, call.who.starts_with("global")) << call.who;
   }

   calls.clear();
   // A reset is a change like any other and calls all five listeners, with ExplicitlySet as the
   // state before and Default after.
   setting.resetToDefault();
   ASSERT_EQ(calls.size(), 5u);
   EXPECT_EQ(calls[0].state, State::ExplicitlySet);
   EXPECT_EQ(calls[3].state, State::Default);
   EXPECT_EQ(calls[4].state, State::Default);
   EXPECT_EQ(calls[4].value, 42);

   globalBefore.unregister();
   globalAfter.unregister();
   calls.clear();
   setting.setAnyValue(std::any(8));
   // The two own Before listeners and the own After listener remain, so the last of them is at
   // index 2.
   ASSERT_EQ(calls.size(), 3u);
   EXPECT_EQ(calls[2].who, "own-after");
   ownBefore1.unregister();
   ownBefore2.unregister();
   ownAfter.unregister();
}

TEST(Setting, ThrowingBeforeListenerKeepsThePreviousValue) {
   Setting<int> setting(0, "test_setting_throwing", "A test setting.", 42);
   // Set before any listener is registered, so that this change is not among the recorded calls.
   setting.setAnyValue(std::any(5));
   std::vector<RecordingListener::Call> calls;
   RecordingListener first("first", calls), refusing("refusing", calls), after("after", calls);
   refusing.throwOn = Time::Before;
   setting.registerListener(first, Time::Before);
   setting.registerListener(refusing, Time::Before);
   setting.registerListener(after, Time::After);

   EXPECT_THROW(setting.setAnyValue(std::any(9)), std::runtime_error);
   // The chain stops at the throw: "first" and "refusing" were called, and "after" never hears of
   // a change that did not take place.
   ASSERT_EQ(calls.size(), 2u);
   EXPECT_EQ(calls[0].who, "first");
   EXPECT_EQ(setting.getState(), State::ExplicitlySet);
   // Every lock was released on the way out.
   EXPECT_TRUE(setting.getLock().try_lock());
   setting.getLock().unlock();
   refusing.unregister();
   EXPECT_EQ(setting.get(), 5);
   first.unregister();
   after.unregister();
}

// An After listener runs when 9 is already in place, so a throw there means that the old value and
// state have to be put back. The reset is refused the same way and must bring back 5, not the
// default 42.
TEST(Setting, ThrowingAfterListenerRestoresThePreviousValue) {
   Setting<int> setting(0, "test_setting_throwing_after", "A test setting.", 42);
   setting.setAnyValue(std::any(5));
   std::vector<RecordingListener::Call> calls;
   RecordingListener refusing("refusing", calls);
   refusing.throwOn = Time::After;
   GlobalSettings::registerGlobalChangeListener(refusing, Time::After);
   EXPECT_THROW(setting.setAnyValue(std::any(9)), std::runtime_error);
   EXPECT_THROW(setting.resetToDefault(), std::runtime_error);
   refusing.unregister();
   EXPECT_EQ(setting.getState(), State::ExplicitlySet);
   // The global listener threw while the change-listener lock was held. If that lock were not
   // released, the next change with a global listener would wait forever.
   EXPECT_TRUE(GlobalSettings::getChangeListenerSpinlock().try_lock());
   GlobalSettings::getChangeListenerSpinlock().unlock();
   EXPECT_EQ(setting.get(), 5);
}

TEST(Setting, RefusedFirstChangeLeavesTheDefault) {
   Setting<int> setting(0, "test_setting_throwing_first", "A test setting.", 42);
   std::vector<RecordingListener::Call> calls;
   RecordingListener refusing("refusing", calls);
   refusing.throwOn = Time::After;
   setting.registerListener(refusing, Time::After);
   EXPECT_THROW(setting.setAnyValue(std::any(9)), std::runtime_error);
   // Rolled back all the way to Uninitialized, even though the default was in place while the
   // listeners ran. The get below then behaves like a first read.
   EXPECT_EQ(setting.getState(), State::Uninitialized);
   refusing.unregister();
   EXPECT_EQ(setting.get(), 42);
   EXPECT_EQ(setting.getState(), State::Default);
}

// unregister may be called at any time and any number of times: before the first registration,
// after leaving, and again after that.
TEST(SettingListener, UnregisterOfUnlinkedListenerDoesNothing) {
   std::vector<RecordingListener::Call> calls;
   RecordingListener listener("never", calls);
   listener.unregister();
   listener.unregister();
   Setting<int> setting(0, "test_setting_unregister", "A test setting.", 1);
   setting.registerListener(listener, Time::After);
   listener.unregister();
   listener.unregister();
   setting.setAnyValue(std::any(2));
   EXPECT_TRUE(calls.empty());
   // A listener may be registered again after leaving.
   setting.registerListener(listener, Time::After);
   setting.setAnyValue(std::any(3));
   // Only the change to 3 is seen; the change to 2 fell between leaving and registering again.
   EXPECT_EQ(calls.size(), 1u);
}

TEST(SettingListener, ListenersThatOutliveTheirSettingAreInNoList) {
   std::vector<RecordingListener::Call> calls;
   RecordingListener first("first", calls), second("second", calls);
   {
      // The setting dies while both listeners are still linked to it, so its destructor has to
      // take them out of its lists. Otherwise they would keep pointers into freed memory.
      Setting<int> gone(0, "test_setting_gone", "A test setting.", 1);
      gone.registerListener(first, Time::After);
      gone.registerListener(second, Time::Before);
   }
   // One listener unregisters after the setting is gone and the other is registered elsewhere
   // directly; neither may touch the old list.
   first.unregister();
   Setting<int> setting(0, "test_setting_after_gone", "A test setting.", 1);
   setting.registerListener(first, Time::After);
   setting.registerListener(second, Time::After);
   setting.setAnyValue(std::any(2));
   ASSERT_EQ(calls.size(), 2u);
   EXPECT_EQ(calls[0].who, "first");
   EXPECT_EQ(calls[1].who, "second");
}

TEST(SettingListener, DestructorUnregisters) {
   Setting<int> setting(0, "test_setting_listener_dtor", "A test setting.", 1);
   std::vector<RecordingListener::Call> calls;
   {
      // Destroyed at the end of the block while still registered. Without the unregistration in
      // its destructor, the change below would call an object that no longer exists.
      RecordingListener listener("scoped", calls);
      setting.registerListener(listener, Time::Before);
   }
   setting.setAnyValue(std::any(2));
   EXPECT_TRUE(calls.empty());
   EXPECT_EQ(setting.get(), 2);
}

TEST(Setting, SetFromValueInterpretsAndNotifies) {
   Setting<int> setting(0, "test_setting_from_value", "A test setting.", 1);
   std::vector<RecordingListener::Call> calls;
   RecordingListener listener("after", calls);
   setting.registerListener(listener, Time::After);

   // Text that cannot be interpreted is returned as a result, not thrown, and it is refused before
   // any listener is called.
   auto rejected = setting.setFromValue(SettingValue(std::string("x"), SettingProvenance::Unspecified, ""));
   ASSERT_FALSE(rejected.isSuccess());
   EXPECT_STREQ(rejected.message->original(), "not a valid integer");
   EXPECT_FALSE(rejected.critical);
   EXPECT_TRUE(calls.empty());
   EXPECT_EQ(setting.get(), 1);

   // Goes through the same integer interpreter as elsewhere, so the parentheses make the value
   // -12.
   auto accepted = setting.setFromValue(SettingValue(std::string("(12)"), SettingProvenance::Unspecified, ""));
   EXPECT_TRUE(accepted.isSuccess());
   EXPECT_EQ(setting.get(), -12);
   EXPECT_EQ(setting.getState(), State::ExplicitlySet);
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].value, -12);
   listener.unregister();
}

TEST(Setting, SetFromValueReadsJSONNodesAsText) {
   Setting<int> setting(0, "test_setting_from_node", "A test setting.", 1);
   // The node's text "33" is what the int interpreter gets, so numbers in a configuration file
   // follow the same rules as text from other sources.
   auto node = std::make_shared<JSONNode>(JSONNode::Number, "33");
   EXPECT_TRUE(setting.setFromValue(SettingValue(node, SettingProvenance::ConfigFile, "/etc/conf.json")).isSuccess());
   EXPECT_EQ(setting.get(), 33);
}

TEST(Setting, StartupValueBecomesTheDefault) {
   Setting<int> setting(0, "test_setting_startup", "A test setting.", 1);
   {
      // The guard is handed on to show that the caller holds the lock. The block must end before
      // setAnyValue, which takes the same lock itself and would otherwise never get it.
      SettingBase::LockGuard guard(setting.getLock());
      setting.setCurrentValueFromAny(std::any(5), guard);
      // Copies the current value, so it has to follow the assignment; in the other order the
      // default would not become 5.
      setting.setDefaultToCurrentValue(guard);
   }
   EXPECT_EQ(setting.getDefaultValue(), 5);
   setting.setAnyValue(std::any(9));
   setting.resetToDefault();
   EXPECT_EQ(setting.get(), 5);
   EXPECT_EQ(setting.getState(), State::Default);
}

TEST(Setting, StringSettingsCopyUnderTheirCellLock) {
   Setting<std::string> setting(SettingOptions::Public, "test_setting_string", "A test setting.", "initial");
   EXPECT_EQ(setting.get(), "initial");
   // The std::string has to be spelled out: an any made from the literal would hold a const char*
   // and the cast would fail.
   setting.setAnyValue(std::any(std::string("changed")));
   EXPECT_EQ(setting.get(), "changed");
   EXPECT_EQ(setting.toJSON(), "\"changed\"");
   // Formats the value passed in and leaves the setting as it is.
   EXPECT_EQ(setting.anyToString(std::any(std::string("x"))), "x");
   EXPECT_EQ(setting.getDefaultValue(), "initial");
}

TEST(Setting, ConcurrentChangesWithGlobalListenerKeepTheLockOrder) {
   // Each thread changes its own setting; the global listener reads both settings. Taking the
   // locks in the documented order (setting, then change-listener) never deadlocks.
   Setting<int> first(0, "test_setting_concurrent_a", "A test setting.", 0);
   Setting<int> second(0, "test_setting_concurrent_b", "A test setting.", 0);
   struct Reader : SettingBase::SettingListener {
      Reader(Setting<int>& a, Setting<int>& b) : a(a), b(b) {}
      void onChange(SettingBase&, State, Time) override {
         // Runs with the changed setting's lock and the change-listener lock held, while the other
         // thread may hold the other setting's lock and wait for the global one. get must
         // therefore not wait for a setting's lock, or the two threads would block each other.
         sum += a.get() + b.get();
         ++calls;
      }
      Setting<int>& a;
      Setting<int>& b;
      std::atomic<int64_t> sum = 0;
      std::atomic<int> calls = 0;
   } reader(first, second);
   GlobalSettings::registerGlobalChangeListener(reader, Time::After);
   constexpr int rounds = 2000;
   auto work = [&](Setting<int>& setting) {
      for (int i = 0; i < rounds; ++i) {
         setting.setAnyValue(std::any(i));
         // Resets happen for i = 0, 10, ..., 1990, which makes 200 per thread.
         if (i % 10 == 0) setting.resetToDefault();
      }
   };
   std::thread a(work, std::ref(first)), b(work, std::ref(second));
   a.join();
   b.join();
   reader.unregister();
   // Each thread makes 2000 changes and 200 resets, so 2 * 2200 = 4400 calls are expected. Setting
   // a value equal to the current one counts as well: the first round writes 0 over a default of
   // 0.
   EXPECT_EQ(reader.calls, 2 * (rounds + rounds / 10));
   // The last round, 1999, is not a multiple of 10, so no reset follows it and the value stays.
   EXPECT_EQ(first.get(), rounds - 1);
   EXPECT_EQ(second.get(), rounds - 1);
}

TEST(Setting, ListenerMayReadANeverReadSettingWhileAnotherThreadChangesIt) {
   // The listener runs under the change-listener lock while the main thread, changing the
   // never-read setting, holds that setting's lock and waits for the change-listener lock.
   Setting<int> watched(0, "test_setting_watched", "A test setting.", 1);
   Setting<int> unread(0, "test_setting_unread", "A test setting.", 2);
   // Does nothing itself, but its presence makes a change need the change-listener lock while the
   // old value is still in place. With only After listeners, the main thread could have stored 7
   // before it had to wait.
   SettingBase::SettingListener globalBefore;
   GlobalSettings::registerGlobalChangeListener(globalBefore, Time::Before);
   struct Reader : SettingBase::SettingListener {
      Reader(SettingBase& watched, Setting<int>& unread) : watched(watched), unread(unread) {}
      void onChange(SettingBase& setting, State, Time) override {
         // The later change of the other setting calls this listener too; without this check it
         // would overwrite seen with 7.
         if (&setting != &watched) return;
         // Tells the main thread that the change-listener lock is now held by the changer thread.
         entered = true;
         while (!otherChangeStarted) std::this_thread::yield();
         // Give the other change the time to reach the change-listener lock.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         // The main thread holds this setting's lock at that point, and no default has been read
         // yet. get has to deliver the default without that lock; if it waited for it, the test
         // would hang rather than fail.
         seen = unread.get();
      }
      SettingBase& watched;
      Setting<int>& unread;
      std::atomic<bool> entered = false, otherChangeStarted = false;
      std::atomic<int> seen = 0;
   } reader(watched, unread);
   GlobalSettings::registerGlobalChangeListener(reader, Time::After);

   std::thread changer([&] { watched.setAnyValue(std::any(5)); });
   while (!reader.entered) std::this_thread::yield();
   // Must come before the change, not after it: setAnyValue waits for the lock that the listener
   // gives up only once it has seen this flag.
   reader.otherChangeStarted = true;
   unread.setAnyValue(std::any(7));
   changer.join();
   reader.unregister();
   globalBefore.unregister();
   // The default, because the change to 7 was still waiting for its Before listener when the value
   // was read.
   EXPECT_EQ(reader.seen, 2);
   EXPECT_EQ(unread.get(), 7);
   EXPECT_EQ(watched.get(), 5);
}

TEST(Setting, ProvenanceTexts) {
   EXPECT_EQ(settingProvenanceText(SettingProvenance::Cli), "cli");
   EXPECT_EQ(settingProvenanceText(SettingProvenance::ConfigFile), "config-file");
   EXPECT_EQ(settingProvenanceText(SettingProvenance::EnvironmentVariable), "environment-variable");
   EXPECT_EQ(settingProvenanceText(SettingProvenance::Unspecified), "unspecified");
}

TEST(SettingValue, TextAndNodeForms) {
   SettingValue number(std::string("42"), SettingProvenance::Cli, "");
   EXPECT_EQ(number.toString(), "42");
   auto node = SettingValue(number).asJSON();
   ASSERT_TRUE(node);
   EXPECT_EQ(node->type, JSONNode::Number);
   EXPECT_EQ(node->value, "42");

   // Empty text is not valid JSON, but it is taken as an empty object instead of being refused.
   auto empty = SettingValue(std::string(), SettingProvenance::Cli, "").asJSON();
   ASSERT_TRUE(empty);
   EXPECT_EQ(empty->type, JSONNode::Object);
   EXPECT_EQ(empty->size(), 0u);

   EXPECT_THROW(SettingValue(std::string("{"), SettingProvenance::Cli, "").asJSON(), JSONException);

   auto shared = std::make_shared<JSONNode>(JSONNode::String, "text");
   SettingValue fromNode(shared, SettingProvenance::ConfigFile, "/etc/a.json");
   // The copy shares the node, so consuming the copy below leaves the first value usable.
   SettingValue copy = fromNode;
   // The very same node comes back, not a clone, so a change made through it would show in every
   // value that shares it.
   EXPECT_EQ(std::move(copy).asJSON().get(), shared.get());
   // toString writes the node as JSON, with quotes, while asString gives the bare text of a string
   // node.
   EXPECT_EQ(fromNode.toString(), "\"text\"");
   EXPECT_EQ(std::move(fromNode).asString(), "text");
}

}
