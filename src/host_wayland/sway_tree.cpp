/*
 * Turns sway's i3-ipc messages into the desktop the weather sees: ipcRequest frames a request,
 * readIpcHeader checks the 14-byte header of an answer as its bytes arrive, and parseSwayTree
 * reads the get_tree JSON. Parsing walks each real output's shown workspace depth-first, tiled
 * children before floating ones, collecting leaf containers bottom-most first, then reverses the
 * list so the topmost window comes first. Every JSON lookup goes through helpers that turn a
 * missing or mistyped member into zero, empty or null, and coordinates are clamped, so malformed
 * members give defaults rather than exceptions.
 */
#include "host_wayland/sway_tree.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "app/desktop.h"

namespace nivalo {

namespace {

using json = nlohmann::json;

// Depth counts from 2 at a workspace; a node deeper than this is skipped with its whole subtree,
// which bounds the recursion whatever the answer nests.
constexpr int maxDepth = 64;
// Coordinates beyond this are nonsense from a broken answer; clamped so that sums stay exact.
constexpr int64_t coordinateLimit = int64_t{1} << 30;

// A missing or non-numeric member reads as 0. Each numeric form is clamped to plus or minus 2^30
// on its own path, e.g. a float 1e12 gives 1073741824 and an unsigned 2^63 gives the same.
int64_t number(const json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_number()) return 0;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The negated comparison is true for NaN as well as for values at or below the lower
        // limit.
        if (!(v > -double(coordinateLimit))) return -coordinateLimit; // NaN too
        return static_cast<int64_t>(std::min(v, double(coordinateLimit)));
    }
    if (it->is_number_unsigned())
        return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), coordinateLimit));
    return std::clamp<int64_t>(it->get<int64_t>(), -coordinateLimit, coordinateLimit);
}

std::string_view text(const json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_string()) return {};
    return it->get_ref<const std::string&>();
}

const json* member(const json& node, const char* key) {
    if (!node.is_object()) return nullptr;
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

struct rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// A missing or non-object member gives an all-zero rectangle; negative sizes become 0, so right is
// never left of x.
rect rectOf(const json& node, const char* key) {
    const json* r = member(node, key);
    if (!r || !r->is_object()) return {};
    return {number(*r, "x"), number(*r, "y"), std::max<int64_t>(number(*r, "width"), 0),
            std::max<int64_t>(number(*r, "height"), 0)};
}

// The span points into the node's own array storage, so it is valid only while the parsed tree
// lives.
std::span<const json> children(const json& node, const char* key) {
    const json* list = member(node, key);
    if (!list || !list->is_array()) return {};
    return {list->get_ref<const json::array_t&>().data(), list->size()};
}

// A leaf container with neither tiled nor floating children counts as a window, even one sway
// reports with no application in it.
bool isView(const json& node) {
    const std::string_view type = text(node, "type");
    return (type == "con" || type == "floating_con") && children(node, "nodes").empty() &&
           children(node, "floating_nodes").empty();
}

struct walker {
    int64_t originX, originY;
    swayDesktop& out;

    // Collects the views under node bottom-most first; titleRows is how many title bars sit
    // above the node's own rectangle (a stacked layout shows one per sibling).
    void collect(const json& node, int depth, int64_t titleRows) {
        if (depth > maxDepth || !node.is_object()) return;
        if (isView(node)) {
            view(node, titleRows);
            return;
        }
        const std::string_view layout = text(node, "layout");
        const auto tiled = children(node, "nodes");
        // A stacked layout shows every sibling's title above the focused one, so each child gets
        // the sibling count; other layouts and floating children get one row.
        const int64_t rows = layout == "stacked" ? int64_t(tiled.size()) : 1;
        for (const json& child : tiled) collect(child, depth + 1, rows);
        for (const json& child : children(node, "floating_nodes")) collect(child, depth + 1, 1);
    }

    void view(const json& node, int64_t titleRows) {
        // Hidden tabs and views behind a fullscreen one say visible: false. An answer without the
        // member (an older compositor) counts as visible on the shown workspace.
        const json* visible = member(node, "visible");
        // A visible member of any type other than a true boolean hides the node.
        if (visible && (!visible->is_boolean() || !visible->get<bool>())) return;
        const int64_t mode = number(node, "fullscreen_mode");
        if (mode == 1 || mode == 2) out.fullscreen = true;
        // Example: deco_rect 20 high in a stacked container of 3 children puts the top 60 pixels
        // above rect.y; the 4096 and 256 caps keep the product at most 2^20.
        const rect r = rectOf(node, "rect");
        // The rectangle leaves out the title bars above it; deco_rect is one of them.
        const int64_t title =
            std::min(rectOf(node, "deco_rect").h, int64_t{4096}) * std::min<int64_t>(titleRows, 256);
        windowRect w{};
        const json* id = member(node, "id");
        w.id = id && id->is_number_unsigned() ? id->get<uint64_t>() : 0;
        w.left = r.x - originX;
        w.top = r.y - title - originY;
        w.right = r.x + r.w - originX;
        w.bottom = r.y + r.h - originY;
        // Fullscreen was already noted above, so a fullscreen window too small to keep still sets
        // the flag.
        if (w.right - w.left < minLedgeWidth || w.bottom - w.top < minLedgeHeight) return;
        out.windows.push_back(w);
    }
};

// The workspace an output shows, by the name the output gives.
const json* shownWorkspace(const json& output) {
    // An output without a current_workspace name shows nothing here.
    const std::string_view current = text(output, "current_workspace");
    if (current.empty()) return nullptr;
    for (const json& ws : children(output, "nodes")) {
        if (text(ws, "type") == "workspace" && text(ws, "name") == current) return &ws;
    }
    return nullptr;
}

} // namespace

void ipcRequest(uint32_t type, std::vector<uint8_t>& out) {
    // Bytes 0 to 5 are the magic, 6 to 9 the zero payload length, 10 to 13 the type: 14 in all.
    out.assign(ipcHeaderSize, 0);
    std::memcpy(out.data(), ipcMagic.data(), ipcMagic.size());
    const uint32_t length = 0;
    std::memcpy(out.data() + 6, &length, 4);
    std::memcpy(out.data() + 10, &type, 4);
}

ipcHeaderState readIpcHeader(std::span<const uint8_t> bytes, ipcHeader& out) {
    // The magic is compared against however many bytes have arrived, so a wrong prefix is bad even
    // before 14 bytes; no bytes at all is only incomplete.
    const size_t known = std::min(bytes.size(), ipcMagic.size());
    if (known == 0) return ipcHeaderState::incomplete;
    if (std::memcmp(bytes.data(), ipcMagic.data(), known) != 0) return ipcHeaderState::bad;
    if (bytes.size() < ipcHeaderSize) return ipcHeaderState::incomplete;
    std::memcpy(&out.length, bytes.data() + 6, 4);
    std::memcpy(&out.type, bytes.data() + 10, 4);
    return out.length > ipcMaxPayload ? ipcHeaderState::bad : ipcHeaderState::ready;
}

bool parseSwayTree(std::string_view answer, int64_t originX, int64_t originY, swayDesktop& out) {
    out.windows.clear();
    out.fullscreen = false;
    // Parsing with exceptions off gives a discarded value for text that is not JSON, checked next.
    const json tree = json::parse(answer, nullptr, false);
    if (tree.is_discarded() || !tree.is_object() || text(tree, "type") != "root") return false;
    walker walk{originX, originY, out};
    for (const json& output : children(tree, "nodes")) {
        // The output named __i3 is skipped; workspaces of the others start at depth 2 with one
        // title row.
        if (text(output, "type") != "output" || text(output, "name") == "__i3") continue;
        if (const json* ws = shownWorkspace(output)) walk.collect(*ws, 2, 1);
    }
    // Collection went bottom-most first; reversing makes the list topmost first.
    std::reverse(out.windows.begin(), out.windows.end());
    return true;
}

} // namespace nivalo
