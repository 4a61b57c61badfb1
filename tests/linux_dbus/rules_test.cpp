// The tray item's standing with a watcher that comes, goes, refuses or answers late, and the
// locked state from two sources that may each be missing or vanish.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "linux_dbus/rules.h"

namespace nivalo {
namespace {

// `claimsTray` holds from the moment a watcher appears until it refuses or leaves. `shown` also
// needs the watcher's acceptance and a host, both for the current epoch.
TEST(ItemStanding, ShownOnlyWhileTheCurrentWatcherAcceptedTheItemAndHasAHost) {
    itemStanding item;
    EXPECT_FALSE(item.claimsTray());
    item.watcherChanged(true);
    EXPECT_TRUE(item.claimsTray()) << "a registration on its way keeps another tray icon away";
    EXPECT_FALSE(item.shown()) << "not before the watcher accepted it";
    item.registrationAnswered(item.epoch, true);
    EXPECT_TRUE(item.shown());
    // A host answer can withdraw the item and later bring it back without a new registration.
    item.hostAnswered(item.epoch, false);
    EXPECT_FALSE(item.shown()) << "a watcher without a host shows nothing";
    item.hostAnswered(item.epoch, true);
    EXPECT_TRUE(item.shown());
    item.watcherChanged(false);
    EXPECT_FALSE(item.shown());
    EXPECT_FALSE(item.claimsTray());
}

// A refusal gives up the claim only for that watcher. The next watcher to appear is claimed and
// asked again.
TEST(ItemStanding, ARefusalLeavesTheTrayToOthers) {
    itemStanding item;
    item.watcherChanged(true);
    item.registrationAnswered(item.epoch, false);
    EXPECT_FALSE(item.shown());
    EXPECT_FALSE(item.claimsTray());
    item.watcherChanged(true); // a new watcher is asked again
    EXPECT_TRUE(item.claimsTray());
}

// Each `watcherChanged` moves `epoch` on, and answers stamped with an earlier epoch are dropped.
TEST(ItemStanding, AnswersOfAWatcherThatHasSinceGoneAreIgnored) {
    itemStanding item;
    item.watcherChanged(true);
    const uint32_t first = item.epoch;
    item.watcherChanged(false);
    // The watcher has already gone, so this acceptance changes nothing.
    item.registrationAnswered(first, true);
    EXPECT_FALSE(item.shown()) << "an acceptance arriving after the watcher left";
    item.watcherChanged(true);
    // `first` is now stale under the new watcher, so its acceptance is ignored. Only the next call
    // with the current epoch shows the item.
    item.registrationAnswered(first, true);
    EXPECT_FALSE(item.shown()) << "the old watcher's acceptance says nothing of the new one";
    item.registrationAnswered(item.epoch, true);
    // A stale host refusal can't hide the item that the current watcher accepted.
    item.hostAnswered(first, false);
    EXPECT_TRUE(item.shown()) << "nor does its host";
}

struct lockStep {
    // Marks the step as a report or a departure. For a departure, `locked` isn't read.
    std::string_view what; // r: report, g: gone
    lockSource source;
    bool locked;
};

// The state is locked while the latest report from either source says locked. When a source
// leaves, its report is forgotten, as if it had never locked.
TEST(LockState, LockedWhileAnySourceSaysSoAndASourceThatLeavesTakesItsWordAlong) {
    struct {
        const char* name;
        std::vector<lockStep> steps;
        bool locked;
    } const cases[] = {
        {"nothing said", {}, false},
        {"logind's hint", {{"r", lockSource::logind, true}}, true},
        {"the screen saver active", {{"r", lockSource::screenSaver, true}}, true},
        {"one unlocked, the other locked",
         {{"r", lockSource::screenSaver, true}, {"r", lockSource::logind, false}},
         true},
        {"both locked, one unlocks",
         {{"r", lockSource::screenSaver, true},
          {"r", lockSource::logind, true},
          {"r", lockSource::logind, false}},
         true},
        {"both unlock",
         {{"r", lockSource::screenSaver, true},
          {"r", lockSource::logind, true},
          {"r", lockSource::logind, false},
          {"r", lockSource::screenSaver, false}},
         false},
        {"the active screen saver crashed",
         {{"r", lockSource::screenSaver, true}, {"g", lockSource::screenSaver, false}},
         false},
        {"logind gone, the screen saver still active",
         {{"r", lockSource::screenSaver, true},
          {"r", lockSource::logind, true},
          {"g", lockSource::logind, false}},
         true},
    };
    // Each case starts from a fresh `lockState`, so no case depends on an earlier one.
    for (const auto& c : cases) {
        lockState state;
        for (const lockStep& s : c.steps) {
            if (s.what == "r") {
                state.report(s.source, s.locked);
            } else {
                state.gone(s.source);
            }
        }
        // With no steps at all the state reads unlocked.
        EXPECT_EQ(state.locked(), c.locked) << c.name;
    }
}

} // namespace
} // namespace nivalo
