/*
 * Checks parseSwayTree, which turns a sway get_tree JSON answer into the shown windows as
 * rectangles plus a fullscreen flag, and readIpcHeader, which judges the framing in front of an
 * i3-ipc message. The tree tests start from a two-output desktop, then move the same desktop by an
 * origin with one window made fullscreen. A table of malformed, hostile and very deep inputs then
 * checks the verdicts and what is left in the result. The header test builds a get_tree request
 * with ipcRequest, reads it back, then tries short, foreign and oversized headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_wayland/sway_tree.h"

namespace nivalo {
namespace {

// A get_tree answer shaped as sway 1.7 gives it (members the parser ignores left out): two
// outputs side by side, the left one showing workspace 1 with a tiled window, a tabbed pair (one
// tab hidden) and two floating windows; the right one showing workspace 3 with a stacked pair;
// workspace 2 on the left output is not shown; the scratchpad lives on the __i3 output.
const char* const desktopTree = R"({
 "id": 1, "type": "root", "name": "root", "rect": {"x": 0, "y": 0, "width": 3840, "height": 1080},
 "nodes": [
  {"id": 2, "type": "output", "name": "__i3", "nodes": [
    {"id": 3, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
      {"id": 30, "type": "floating_con", "visible": false, "fullscreen_mode": 0,
       "rect": {"x": 10, "y": 10, "width": 500, "height": 400}, "deco_rect": {"x": 0, "y": 0, "width": 500, "height": 27},
       "nodes": [], "floating_nodes": []}]}]},
  {"id": 4, "type": "output", "name": "HEADLESS-1", "current_workspace": "1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
   "nodes": [
    {"id": 5, "type": "workspace", "name": "2", "nodes": [
      {"id": 50, "type": "con", "visible": false, "fullscreen_mode": 0, "layout": "none",
       "rect": {"x": 0, "y": 27, "width": 1920, "height": 1053}, "deco_rect": {"x": 0, "y": 0, "width": 1920, "height": 27},
       "nodes": [], "floating_nodes": []}], "floating_nodes": []},
    {"id": 6, "type": "workspace", "name": "1", "layout": "splith", "nodes": [
      {"id": 60, "type": "con", "visible": true, "fullscreen_mode": 0, "layout": "none",
       "rect": {"x": 0, "y": 27, "width": 960, "height": 1053}, "deco_rect": {"x": 0, "y": 0, "width": 960, "height": 27},
       "nodes": [], "floating_nodes": []},
      {"id": 61, "type": "con", "layout": "tabbed", "rect": {"x": 960, "y": 0, "width": 960, "height": 1080},
       "nodes": [
        {"id": 62, "type": "con", "visible": true, "fullscreen_mode": 0,
         "rect": {"x": 960, "y": 27, "width": 960, "height": 1053}, "deco_rect": {"x": 0, "y": 0, "width": 480, "height": 27},
         "nodes": [], "floating_nodes": []},
        {"id": 63, "type": "con", "visible": false, "fullscreen_mode": 0,
         "rect": {"x": 960, "y": 27, "width": 960, "height": 1053}, "deco_rect": {"x": 480, "y": 0, "width": 480, "height": 27},
         "nodes": [], "floating_nodes": []}], "floating_nodes": []}],
     "floating_nodes": [
      {"id": 64, "type": "floating_con", "visible": true, "fullscreen_mode": 0,
       "rect": {"x": 608, "y": 290, "width": 704, "height": 502}, "deco_rect": {"x": 608, "y": 263, "width": 704, "height": 27},
       "nodes": [], "floating_nodes": []},
      {"id": 65, "type": "floating_con", "visible": true, "fullscreen_mode": 0,
       "rect": {"x": 100, "y": 100, "width": 300, "height": 200}, "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0},
       "nodes": [], "floating_nodes": []}]}]},
  {"id": 7, "type": "output", "name": "HEADLESS-2", "current_workspace": "3", "rect": {"x": 1920, "y": 0, "width": 1920, "height": 1080},
   "nodes": [
    {"id": 8, "type": "workspace", "name": "3", "nodes": [
      {"id": 80, "type": "con", "layout": "stacked", "rect": {"x": 1920, "y": 0, "width": 1920, "height": 1080},
       "nodes": [
        {"id": 81, "type": "con", "visible": true, "fullscreen_mode": 0,
         "rect": {"x": 1920, "y": 54, "width": 1920, "height": 1026}, "deco_rect": {"x": 0, "y": 0, "width": 1920, "height": 27},
         "nodes": [], "floating_nodes": []},
        {"id": 82, "type": "con", "visible": false, "fullscreen_mode": 0,
         "rect": {"x": 1920, "y": 54, "width": 1920, "height": 1026}, "deco_rect": {"x": 0, "y": 27, "width": 1920, "height": 27},
         "nodes": [], "floating_nodes": []}], "floating_nodes": []}], "floating_nodes": []}]}
 ]})";

// Hidden containers are left out: 63 and 82 are the hidden tab and stack member, 50 lies on
// workspace 2, which HEADLESS-1 does not show, and 30 sits in the scratchpad. The expected order
// puts the later output's window first, then the floating windows with the last-listed one first,
// then the tiled ones.
TEST(ParseSwayTree, ListsTheShownWindowsTopmostFirstWithTheirTitleBars) {
    swayDesktop d;
    ASSERT_TRUE(parseSwayTree(desktopTree, 0, 0, d));
    // Each expected rectangle is {id, left, top, right, bottom}, with right = x + width and bottom
    // = y + height, and its top raised over the title bars drawn above it. Window 81 goes from 54
    // to 0, taking in both stacked bars of 27. Windows 62 and 60 go from 27 to 0. Window 64 goes
    // from 290 to its deco_rect y of 263, while 65's zero-height deco leaves it at 100.
    const std::vector<windowRect> expected{
        {81, 1920, 0, 3840, 1080}, // stacked: both title bars above the shown view
        {65, 100, 100, 400, 300},  // floating without a title bar, raised last
        {64, 608, 263, 1312, 792}, // floating: its title bar above its rectangle
        {62, 960, 0, 1920, 1080},  // the shown tab, under the tab bar
        {60, 0, 0, 960, 1080},     // tiled
    };
    EXPECT_EQ(d.windows, expected);
    // No container in this tree has a nonzero fullscreen_mode.
    EXPECT_FALSE(d.fullscreen);
}

TEST(ParseSwayTree, MovesByTheOriginAndFindsFullscreen) {
    std::string text = desktopTree;
    // The id in this text matches window 64 alone, so the replacement makes just that floating
    // window fullscreen.
    const std::string from = R"("id": 64, "type": "floating_con", "visible": true, "fullscreen_mode": 0)";
    text.replace(text.find(from), from.size(),
                 R"("id": 64, "type": "floating_con", "visible": true, "fullscreen_mode": 1)");
    swayDesktop d;
    ASSERT_TRUE(parseSwayTree(text, -100, 50, d));
    EXPECT_TRUE(d.fullscreen);
    // Finding a fullscreen window still leaves the window list filled, with the tiled window 60
    // last.
    ASSERT_FALSE(d.windows.empty());
    // The origin is subtracted from every coordinate: with origin (-100, 50), window 60's {0, 0,
    // 960, 1080} becomes {0 + 100, 0 - 50, 960 + 100, 1080 - 50} = {100, -50, 1060, 1030}.
    EXPECT_EQ(d.windows.back(), (windowRect{60, 100, -50, 1060, 1030}));
}

TEST(ParseSwayTree, AnyBytesGiveAVerdictAndNoCrash) {
    // Thirty thousand nested arrays that never close; the row below expects the verdict false
    // without a crash.
    const std::string deep(30000, '[');
    // A well-formed tree whose one visible window sits under 2000 nested containers; unlike the
    // bracket run it is valid JSON, and its row expects true.
    std::string deepTree =
        R"({"type": "root", "nodes": [{"type": "output", "name": "A", "current_workspace": "1", "nodes": [{"type": "workspace", "name": "1", "nodes": [)";
    for (int i = 0; i < 2000; ++i) deepTree += R"({"type": "con", "nodes": [)";
    deepTree += R"({"type": "con", "visible": true, "rect": {"x": 0, "y": 0, "width": 500, "height": 500}})";
    for (int i = 0; i < 2000; ++i) deepTree += "]}";
    deepTree += "]}]}]}";
    struct row {
        std::string text;
        bool tree;
    };
    // The rows expect false for text that is no JSON object of type root: empty text, null, an
    // array, a cut-off object, unclosed brackets, bytes before the object, or an output at the
    // top. Once the root is there, wrong member types, stray array items, huge or negative numbers
    // and a rect given as an array still give true.
    const std::vector<row> rows{
        {"", false},
        {"null", false},
        {"[]", false},
        {"{", false},
        {deep, false},
        {"\xff\xfe{\"type\": \"root\"}", false},
        {R"({"type": "output"})", false},
        {R"({"type": "root"})", true},
        {R"({"type": "root", "nodes": 5})", true},
        {R"({"type": "root", "nodes": [7, "x", null, {"type": "output", "current_workspace": 3}]})", true},
        {R"({"type": "root", "nodes": [{"type": "output", "name": "A", "current_workspace": "1", "nodes": [
            {"type": "workspace", "name": "1", "nodes": [
              {"type": "con", "visible": "yes", "rect": {"x": 0, "y": 0, "width": 500, "height": 500}},
              {"type": "con", "rect": {"x": 1e300, "y": -1e300, "width": 1e300, "height": 18446744073709551615},
               "deco_rect": {"height": 9223372036854775807}, "id": -4},
              {"type": "con", "rect": [1, 2, 3, 4]}]}]}]})",
         true},
        {deepTree, true},
    };
    // Each row starts from a filled result with fullscreen set, so the checks below catch a stale
    // fullscreen flag and, on a false verdict, stale windows.
    for (const row& r : rows) {
        swayDesktop d;
        d.windows.push_back({1, 0, 0, 100, 100});
        d.fullscreen = true;
        // Messages show at most 80 characters, which keeps the 30000-byte row readable.
        EXPECT_EQ(parseSwayTree(r.text, 0, 0, d), r.tree) << r.text.substr(0, 80);
        EXPECT_FALSE(d.fullscreen) << r.text.substr(0, 80);
        for (const windowRect& w : d.windows) {
            EXPECT_LE(w.left, w.right);
            EXPECT_LE(w.top, w.bottom);
            // Even from values such as 1e300 and 2^64 - 1, the edges stay ordered and widths stay
            // below 2^32.
            EXPECT_LT(w.right - w.left, int64_t{1} << 32);
        }
        if (!r.tree) {
            EXPECT_TRUE(d.windows.empty());
        }
    }
}

TEST(IpcHeader, ReadsTheFramingAndRefusesTheRest) {
    std::vector<uint8_t> request;
    ipcRequest(ipcGetTree, request);
    // A get_tree request carries no payload, so it is exactly one header long.
    ASSERT_EQ(request.size(), ipcHeaderSize);
    ipcHeader h;
    ASSERT_EQ(readIpcHeader(request, h), ipcHeaderState::ready);
    EXPECT_EQ(h.type, ipcGetTree);
    EXPECT_EQ(h.length, 0u);

    const auto withLength = [&](uint32_t length) {
        std::vector<uint8_t> bytes = request;
        // Bytes 6 to 9, right after the six-character magic, hold the payload length in host byte
        // order, as memcpy of a uint32_t writes it.
        std::memcpy(bytes.data() + 6, &length, 4);
        return bytes;
    };
    struct row {
        std::vector<uint8_t> bytes;
        ipcHeaderState state;
    };
    // An empty or correct but short prefix is incomplete and waits for more bytes, while a wrong
    // magic is bad as soon as one byte differs, as with "x3". The length may reach ipcMaxPayload
    // exactly; one more, or the largest uint32_t, is bad.
    const std::vector<row> rows{
        {{}, ipcHeaderState::incomplete},
        {{'i', '3', '-'}, ipcHeaderState::incomplete},
        {std::vector<uint8_t>(request.begin(), request.end() - 1), ipcHeaderState::incomplete},
        {{'x', '3'}, ipcHeaderState::bad},
        {{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0', ' ', 'O'}, ipcHeaderState::bad},
        {withLength(ipcMaxPayload), ipcHeaderState::ready},
        {withLength(ipcMaxPayload + 1), ipcHeaderState::bad},
        {withLength(0xFFFFFFFF), ipcHeaderState::bad},
    };
    // h is reused across rows; only the returned state is compared.
    for (const row& r : rows) EXPECT_EQ(readIpcHeader(r.bytes, h), r.state) << r.bytes.size();
}

} // namespace
} // namespace nivalo
