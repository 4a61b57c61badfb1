// The control panel's click actions: the row bands by y, the settings each row changes, the save after
// every handled row but Exit, and the snowplow call.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app/actions.h"
#include "config_folder.h"

namespace nivalo {
namespace {

namespace fs = std::filesystem;

// Each test saves into a fresh temporary configuration folder.
struct panelClick : ::testing::Test {
    configFolder config;

    void SetUp() override {
        ASSERT_FALSE(config.folder.empty());
        ASSERT_EQ(fs::path(settingsPath()), config.folder / "Nivalo" / "settings.json");
    }

    bool saved() const { return fs::exists(settingsPath()); }
    void forget() const { fs::remove(settingsPath()); }
};

// The y of a click in the middle of row i's box.
int64_t rowY(int64_t row) {
    return 69 + 32 * row + 14;
}

TEST_F(panelClick, bandsRowsAndTheirEffects) {
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    const settings rainPaused{1, true, 0, false};
    struct item {
        int64_t y;
        settings before;
        settings after;
        bool saved;
        bool exits;
    };
    const item items[] = {
        {68, rainPaused, rainPaused, false, false},           // above the menu
        {-1, rainPaused, rainPaused, false, false},           //
        {least, rainPaused, rainPaused, false, false},        //
        {69, rainPaused, {0, false, 0, false}, true, false},  // first line of snow; resumes
        {100, rainPaused, {0, false, 0, false}, true, false}, // the gap under snow
        {101, rainPaused, {1, false, 0, false}, true, false}, // rain again, resumed
        {rowY(2), {}, {2, false, 1, true}, true, false},
        {rowY(5), {}, {5, false, 1, true}, true, false},
        {rowY(6), {}, {0, true, 1, true}, true, false},           // pause
        {rowY(6), rainPaused, {1, false, 0, false}, true, false}, // resume
        {rowY(7), {}, {0, false, 2, true}, true, false},
        {rowY(8), {}, {0, false, 1, false}, true, false},
        {rowY(8), rainPaused, {1, true, 0, true}, true, false},
        {388, rainPaused, rainPaused, true, false}, // the plow row's last line saves unchanged
        {389, rainPaused, rainPaused, false, true}, // Exit from its first line
        {417, rainPaused, rainPaused, false, true},
        {420, rainPaused, rainPaused, false, true}, // the gap under Exit
        {421, rainPaused, rainPaused, false, false},
        {big, rainPaused, rainPaused, false, false},
    };
    for (const item& it : items) {
        forget();
        settings current = it.before;
        EXPECT_EQ(controlAction(it.y, current, nullptr), it.exits) << it.y;
        EXPECT_EQ(current, it.after) << it.y;
        EXPECT_EQ(saved(), it.saved) << it.y;
        if (it.saved) {
            EXPECT_EQ(loadSettings(), it.after) << it.y;
        }
    }
}

TEST_F(panelClick, aRowChosenByNumberActsAsItsClick) {
    // The tray menu chooses the pause and Exit rows by number; a number past the rows does nothing.
    const settings snow{0, false, 1, true};
    for (const int64_t row : {int64_t{-1}, int64_t{11}, std::numeric_limits<int64_t>::max()}) {
        forget();
        settings current = snow;
        EXPECT_FALSE(rowAction(row, current, nullptr)) << row;
        EXPECT_EQ(current, snow) << row;
        EXPECT_FALSE(saved()) << row;
    }
    forget();
    settings current = snow;
    EXPECT_FALSE(rowAction(6, current, nullptr));
    EXPECT_TRUE(current.Paused);
    EXPECT_EQ(loadSettings(), current) << "saved as a click saves it";
    forget();
    EXPECT_TRUE(rowAction(10, current, nullptr));
    EXPECT_FALSE(saved());
}

TEST_F(panelClick, densityCyclesMediumHighLowMedium) {
    settings current;
    std::vector<int64_t> seen;
    for (int i = 0; i < 4; ++i) {
        controlAction(rowY(7), current, nullptr);
        seen.push_back(current.Density);
        EXPECT_EQ(loadSettings().Density, current.Density);
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 0, 1, 2}));
}

TEST_F(panelClick, plowRowDispatchesOnlyInSnowWhileRunning) {
    struct item {
        settings current;
        int64_t sceneMode;
        bool dispatched;
    };
    const item items[] = {
        {{0, false, 1, true}, modeSnow, true},
        {{0, false, 0, false}, modeSnow, true}, // extra animations off still works
        {{0, true, 1, true}, modeSnow, false},  // paused
        {{1, false, 1, true}, modeRain, false},
        {{4, true, 2, false}, modeStarfall, false},
    };
    for (const item& it : items) {
        forget();
        scene active = newScene(1280, 720, it.sceneMode);
        // A wide window ledge with no snow on it: only a forced call sends the plow there.
        const windowRect window{42, 200, 300, 700, 500};
        active.windows({&window, 1});
        settings current = it.current;
        EXPECT_FALSE(controlAction(rowY(9), current, &active));
        EXPECT_EQ(current, it.current);
        EXPECT_TRUE(saved());
        ASSERT_EQ(active.truck.has_value(), it.dispatched) << it.current.Mode << it.current.Paused;
        if (it.dispatched) {
            EXPECT_EQ(active.truck->edge.id, 42u);
            EXPECT_EQ(active.truck->x, 200 + 16);
        }
    }
}

TEST_F(panelClick, exitWritesNothingAndLeavesAnExistingFileAlone) {
    settings current{3, true, 2, false};
    controlAction(rowY(6), current, nullptr); // resume and save
    const settings stored = loadSettings();
    EXPECT_EQ(stored, current);
    current.Mode = 5; // changed in memory only
    EXPECT_TRUE(controlAction(rowY(10), current, nullptr));
    EXPECT_EQ(loadSettings(), stored);
    forget();
    EXPECT_TRUE(controlAction(rowY(10), current, nullptr));
    EXPECT_FALSE(saved());
}

} // namespace
} // namespace nivalo
