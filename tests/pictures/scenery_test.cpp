#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "draw/pixels.h"
#include "pictures/frame.h"
#include "scene/helpers.h"

namespace nivalo {
namespace {

constexpr bgra trunkBrown{51, 79, 124, 255};
constexpr bgra opaqueTeal = opaque(teal);
constexpr bgra opaqueBlossom = opaque(blossom);
constexpr bgra opaqueAmber = opaque(amber);
constexpr bgra opaqueInk = opaque(ink);
constexpr bgra opaqueIce = opaque(ice);
constexpr bgra opaqueFrost = opaque(frost);

// --- Trees ---

// Six wide ledges 100 pixels apart, then the ground. Ids are multiples of 38, so every tree
// stands at 45% of its ledge.
scene treeScene() {
    scene s;
    s.width = 800;
    s.height = 700;
    for (uint64_t i = 0; i < 6; ++i) {
        s.edges.push_back(ledge{38 * (i + 1), 0, 300, 100 + 100 * static_cast<double>(i)});
    }
    s.edges.push_back(ledge{0, 0, 800, 692});
    s.art = s.edges.back();
    return s;
}

// The trunk shows below the lowest tier, 3 pixels above the ledge, at the tree's x.
bool hasTree(const canvas& cv, const ledge& e, double fraction) {
    const double x = e.left + fraction * (e.right - e.left);
    const double row = std::floor(e.y) - 3;
    return atPoint(cv, std::floor(x) - 1, row) == trunkBrown && atPoint(cv, std::floor(x), row) == trunkBrown;
}

TEST(Winter, TreesOnTheFirstFiveWideHighEnoughLedgesUpToTheSceneryLedge) {
    struct treeCase {
        const char* name;
        std::function<void(scene&)> change;
        std::vector<bool> trees; // per ledge of treeScene, in order
    };
    const treeCase cases[] = {
        {"only the first five ledges", [](scene&) {}, {1, 1, 1, 1, 1, 0, 0}},
        {"the scenery ledge ends the walk", [](scene& s) { s.art = s.edges[1]; }, {1, 1, 0, 0, 0, 0, 0}},
        {"a scenery ledge without a tree does not end it",
         [](scene& s) {
             s.edges[1].right = 200;
             s.art = s.edges[1];
         },
         {1, 0, 1, 1, 1, 0, 0}},
        {"the first run of a split scenery window ends it",
         [](scene& s) {
             s.edges[2].id = s.edges[1].id;
             s.art = s.edges[2];
         },
         {1, 1, 0, 0, 0, 0, 0}},
        {"width 244.9 is too narrow, 245 is enough",
         [](scene& s) {
             s.edges[0].right = 244.9;
             s.edges[1].right = 245;
         },
         {0, 1, 1, 1, 1, 0, 0}},
        {"y 94.9 is too high, 95 is low enough",
         [](scene& s) {
             s.edges[0].y = 94.9;
             s.edges[1].y = 195;
             s.edges[2].y = 95;
             s.edges[2].left = 400;
             s.edges[2].right = 700;
         },
         {0, 1, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        scene s = treeScene();
        c.change(s);
        canvas cv = newCanvas(s.width, s.height);
        drawWinter(s, cv);
        for (size_t i = 0; i < s.edges.size(); ++i) {
            EXPECT_EQ(hasTree(cv, s.edges[i], 0.45), c.trees[i]) << c.name << ", ledge " << i;
        }
    }
}

TEST(Winter, TreePositionFollowsTheWindowId) {
    const struct {
        uint64_t id;
        double fraction;
    } cases[] = {{1, 0.82},
                 {2, 0.81},
                 {38, 0.45},
                 {0, 0.45},
                 {UINT64_MAX, 0.45 + static_cast<double>((37 * UINT64_MAX) % 38) / 100}};
    for (const auto& c : cases) {
        scene s;
        s.edges = {ledge{c.id, 100, 400, 200}};
        s.art = s.edges.front();
        canvas cv = newCanvas(500, 300);
        drawWinter(s, cv);
        EXPECT_TRUE(hasTree(cv, s.edges.front(), c.fraction)) << "id " << c.id;
        // The star crowns the top tier, 61 pixels above the ledge.
        EXPECT_GT(atPoint(cv, 100 + c.fraction * 300, 200 - 61)[3], 200) << "id " << c.id;
    }
}

// --- The child ---

scene childScene(double home, double mass) {
    scene s;
    s.edges = {ledge{0, 0, 200, 100}};
    s.art = ledge{9, 0, 10, 100}; // too narrow for a tree
    snowChild kid;
    kid.edge = s.edges.front();
    kid.x = 50.5;
    kid.home = home;
    kid.mass = mass;
    s.child = kid;
    return s;
}

TEST(Winter, ChildColourFollowsHome) {
    const struct {
        double home;
        bgra coat;
    } cases[] = {
        {301.7, opaqueTeal}, {300.2, opaqueBlossom}, {-3.5, opaqueTeal}, {std::nan(""), opaqueBlossom}};
    for (const auto& c : cases) {
        const scene s = childScene(c.home, 0);
        canvas cv = newCanvas(200, 120);
        drawWinter(s, cv);
        EXPECT_EQ(atPoint(cv, 50, 87), c.coat) << "home " << c.home; // middle of the body
    }
}

TEST(Winter, ChildCarriesABallOnlyWithMass) {
    canvas cv = newCanvas(200, 120);
    drawWinter(childScene(300, 0), cv);
    EXPECT_EQ(atPoint(cv, 63, 97)[3], 0);
    cv = newCanvas(200, 120);
    drawWinter(childScene(300, 4), cv); // ball of radius 10.2 just right of the child
    EXPECT_EQ(atPoint(cv, 63, 97), opaqueIce);
}

TEST(Winter, PersonHasLegsBodyFaceAndHat) {
    canvas cv = newCanvas(40, 40);
    person(cv, teal, 20.5, 35, 0);
    EXPECT_EQ(atPoint(cv, 20, 22), opaqueTeal);                 // body
    EXPECT_EQ(atPoint(cv, 20, 12), (bgra{152, 197, 244, 255})); // face
    EXPECT_EQ(atPoint(cv, 20, 9), opaqueTeal);                  // hat over the face
    EXPECT_EQ(atPoint(cv, 19, 31), opaqueInk);                  // left leg at phase 0
}

// --- The plow ---

TEST(Winter, PlowHeapOnlyWithLoad) {
    scene s;
    plow truck;
    truck.edge = ledge{0, 0, 300, 100};
    truck.x = 100;
    canvas cv = newCanvas(200, 120);
    drawPlow(s, cv, truck);
    EXPECT_EQ(atPoint(cv, 90, 90), opaqueAmber); // body
    EXPECT_EQ(atPoint(cv, 126, 97)[3], 0);
    truck.load = 4; // heap of radii 5 and 3.2 in front of the blade
    drawPlow(s, cv, truck);
    EXPECT_EQ(atPoint(cv, 126, 97), opaqueFrost);
}

// --- Vignettes ---

// A scenery ledge from 100 to 600 at y 500: A = 280, Y = 500.
scene vignetteScene(int64_t mode, double t, point mouse) {
    scene s;
    s.width = 800;
    s.height = 600;
    s.mode = mode;
    s.t = t;
    s.mouse = mouse;
    s.art = ledge{7, 100, 600, 500};
    s.edges = {s.art};
    return s;
}

constexpr point farAway{2000, 2000};

bgra vignettePixel(int64_t mode, double t, point mouse, double x, double y) {
    const scene s = vignetteScene(mode, t, mouse);
    canvas cv = newCanvas(800, 600);
    drawVignette(s, cv);
    return atPoint(cv, x, y);
}

TEST(Vignette, PlacedFromTheAnchor) {
    // The lantern's frame at (A - 7, Y - 20) and glass at (A - 4, Y - 24), for two ledges.
    const struct { double left, right, a; } cases[] = {{100, 600, 280}, {200, 700, 380}};
    for (const auto& c : cases) {
        scene s = vignetteScene(modeFireflies, 0, farAway);
        s.art.left = c.left;
        s.art.right = c.right;
        canvas cv = newCanvas(800, 600);
        drawVignette(s, cv);
        EXPECT_EQ(atPoint(cv, c.a - 7, 480), opaqueInk);
        EXPECT_EQ(atPoint(cv, c.a - 4, 476), opaqueAmber);
        EXPECT_EQ(atPoint(cv, c.a - 9, 493), opaqueAmber); // base
    }
}

TEST(Vignette, RainWalkerUnderUmbrellaAndRipples) {
    // t = 0: the walker at A, the left ripple at A - 48 just starting (alpha 137).
    EXPECT_EQ(vignettePixel(modeRain, 0, farAway, 284, 460), opaqueTeal);                // canopy
    EXPECT_EQ(vignettePixel(modeRain, 0, farAway, 232, 499), (bgra{119, 117, 46, 137})); // ripple
    // The cursor plays no part.
    EXPECT_EQ(vignettePixel(modeRain, 0, {280, 470}, 232, 499), (bgra{119, 117, 46, 137}));
}

TEST(Vignette, LeafFallAnimalFollowsTheLeafAndTheLeafTheCursor) {
    // t = 0, far: leaf at A, body at A - 18.
    EXPECT_EQ(vignettePixel(modeLeaves, 0, farAway, 280, 483), opaqueBlossom);
    EXPECT_EQ(vignettePixel(modeLeaves, 0, farAway, 262, 493), opaqueAmber);
    // Near at (A + 100, Y - 29): the leaf stops at A + 62.
    EXPECT_EQ(vignettePixel(modeLeaves, 0, {380, 471}, 342, 483), opaqueBlossom);
    EXPECT_NE(vignettePixel(modeLeaves, 0, {380, 471}, 280, 483), opaqueBlossom);
    // Near is strictly within 112 pixels of (A, Y - 29). At t = 1 the far leaf is at A + 52.6.
    EXPECT_EQ(vignettePixel(modeLeaves, 1, {280, 471 + 111.9}, 280, 483), opaqueBlossom);
    EXPECT_EQ(vignettePixel(modeLeaves, 1, {280, 471 + 112}, 332, 483), opaqueBlossom);
    EXPECT_NE(vignettePixel(modeLeaves, 1, {280, 471 + 112}, 280, 483), opaqueBlossom);
}

TEST(Vignette, SakuraBranchAndButterfliesCirclingTheCursor) {
    EXPECT_EQ(vignettePixel(modeSakura, 0, farAway, 237, 474), opaqueBlossom); // first flower
    // t = 0, far: the first butterfly's amber wing at (A + 42, Y - 32).
    EXPECT_EQ(vignettePixel(modeSakura, 0, farAway, 322, 468), opaqueAmber);
    // Near at (A - 60, Y - 29): the flight centre is clamped to A - 48.
    EXPECT_EQ(vignettePixel(modeSakura, 0, {220, 471}, 252, 468), opaqueAmber);
    EXPECT_NE(vignettePixel(modeSakura, 0, {220, 471}, 322, 468), opaqueAmber);
}

TEST(Vignette, StarfallTelescopeAimsAndConstellationBlinks) {
    // Far at t = 0: the telescope nods 0.66 rad up, its lens at (A + 18.96, Y - 32.71).
    EXPECT_EQ(vignettePixel(modeStarfall, 0, farAway, 298, 467), opaqueAmber);
    // The first star, lit for t in [0, 4), dark in [4, 7), lit again from 7.
    EXPECT_GT(vignettePixel(modeStarfall, 0, farAway, 290, 439)[3], 100);
    EXPECT_EQ(vignettePixel(modeStarfall, 5, farAway, 290, 439)[3], 0);
    EXPECT_GT(vignettePixel(modeStarfall, 7.5, farAway, 290, 439)[3], 100);
    // Near, below and left of A: aim atan2(-9, 12), lens at (A + 19.2, Y - 32.4), stars kept lit.
    const point belowLeft{230, 500};
    EXPECT_EQ(vignettePixel(modeStarfall, 5, belowLeft, 299, 467), opaqueAmber);
    EXPECT_GT(vignettePixel(modeStarfall, 5, belowLeft, 290, 439)[3], 100);
}

TEST(Vignette, NothingForSnowOrUnknownModes) {
    for (const int64_t mode : {int64_t{modeSnow}, int64_t{6}, int64_t{-1}}) {
        const scene s = vignetteScene(mode, 1, {280, 471});
        canvas cv = newCanvas(800, 600);
        drawVignette(s, cv);
        EXPECT_TRUE(blank(cv)) << "mode " << mode;
    }
}

} // namespace
} // namespace nivalo
