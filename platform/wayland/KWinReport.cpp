/*
 * Turns the KWin script's JSON into a Report and derives from it windows, displays and coordinate
 * origins. parseReport refuses the whole text at the first bad window or screen. describe,
 * clientWindowsOf and displaysOf convert what was parsed without changing it, while WindowNumbers
 * supplies the numbers that stand for KWin's string ids. The last two functions go the other way
 * and fill a value into a script's text.
 */
#include "platform/wayland/KWinReport.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/wayland/KWinScripts.h"

namespace glintkey::kwin {

namespace {

using nlohmann::json;

Result<GlobalRect, std::string> rectOf(const json& value, const char* what) {
  if (!value.is_array() || value.size() != 4 ||
      !std::ranges::all_of(value, [](const json& n) { return n.is_number(); }))
    return fail(std::string(what) + " is not [x, y, width, height]");
  return GlobalRect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                    value[3].get<double>()};
}

Result<Window, std::string> windowOf(const json& node) {
  if (!node.is_object()) return fail(std::string("a window is not an object"));
  auto need = [&](const char* key, json::value_t type) -> const json* {
    const auto it = node.find(key);
    if (it == node.end()) return nullptr;
    // The parser gives 4242 the type number_unsigned and only negative numbers number_integer, so
    // comparing types would refuse an ordinary pid; is_number_integer accepts both.
    if (type == json::value_t::number_integer ? !it->is_number_integer() : it->type() != type) return nullptr;
    return &*it;
  };
  const json* id = need("id", json::value_t::string);
  const json* pid = need("pid", json::value_t::number_integer);
  const json* caption = need("caption", json::value_t::string);
  if (!id || !pid || !caption) return fail(std::string("a window lacks its id, pid or caption"));
  Window w;
  w.id = id->get<std::string>();
  w.pid = PID(pid->get<std::int32_t>());
  w.caption = caption->get<std::string>();
  for (auto [key, target] : {std::pair{"frame", &w.frame}, {"buffer", &w.buffer}, {"client", &w.client}}) {
    const auto it = node.find(key);
    if (it == node.end()) return fail("window " + w.id + " has no " + key);
    auto r = rectOf(*it, key);
    if (!r) return fail("window " + w.id + ": " + r.error());
    *target = r.value();
  }
  const json* dock = need("dock", json::value_t::boolean);
  const json* x11 = need("x11", json::value_t::boolean);
  // Unlike the fields above, these two are optional: a missing key or another type reads as false.
  w.dock = dock && dock->get<bool>();
  w.x11 = x11 && x11->get<bool>();
  return w;
}

}  // namespace

// The pointer leads into windows and holds only while that vector is unchanged.
const Window* Report::find(std::string_view id) const {
  const auto it = std::ranges::find(windows, id, &Window::id);
  return it == windows.end() ? nullptr : &*it;
}

Result<Report, std::string> parseReport(std::string_view text) {
  // With false as the third argument, a syntax error yields a discarded value, tested next, and
  // not an exception.
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return fail(std::string("the KWin script's report is not JSON"));
  // The order matters: root is const, and looking up a missing key in a const object with [] is
  // undefined.
  if (!root.is_object() || !root.contains("windows") || !root["windows"].is_array())
    return fail(std::string("the KWin script's report has no window list"));
  Report report;
  for (const json& node : root["windows"]) {
    auto w = windowOf(node);
    if (!w) return fail("the KWin script's report is malformed: " + w.error());
    report.windows.push_back(std::move(w).value());
  }
  // Screens may be missing, which leaves the list empty, but a wrong type or a bad rectangle fails
  // the report.
  if (const auto it = root.find("screens"); it != root.end()) {
    if (!it->is_array()) return fail(std::string("the KWin script's report is malformed: screens is not a list"));
    for (const json& s : *it) {
      auto r = rectOf(s, "a screen");
      if (!r) return fail("the KWin script's report is malformed: " + r.error());
      report.screens.push_back(r.value());
    }
  }
  if (const auto it = root.find("active"); it != root.end() && it->is_string()) report.active = it->get<std::string>();
  return report;
}

// An id's number is its place in ids_ plus one, so 0 is never given. Entries have to stay where
// they are: erasing one would shift the numbers after it. Two new ids get 1 and 2, and asking for
// the first again gives 1.
std::uint32_t WindowNumbers::numberOf(const std::string& id) {
  const auto it = std::ranges::find(ids_, id);
  if (it != ids_.end()) return static_cast<std::uint32_t>(it - ids_.begin() + 1);
  ids_.push_back(id);
  return static_cast<std::uint32_t>(ids_.size());
}

std::optional<std::string> WindowNumbers::idOf(std::uint32_t number) const {
  if (number == 0 || number > ids_.size()) return std::nullopt;
  return ids_[number - 1];
}

WindowDescription describe(const Window& window, std::uint32_t number) {
  WindowDescription d;
  d.emplace(WindowKey::number, std::int64_t{number});
  d.emplace(WindowKey::ownerPID, std::int64_t{window.pid.raw()});
  d.emplace(WindowKey::layer, std::int64_t{window.dock ? 20 : 0});
  d.emplace(WindowKey::bounds, LooseMap{{std::string(WindowKey::x), window.frame.x},
                                        {std::string(WindowKey::y), window.frame.y},
                                        {std::string(WindowKey::width), window.frame.width},
                                        {std::string(WindowKey::height), window.frame.height}});
  d.emplace(WindowKey::alpha, 1.0);
  return d;
}

std::vector<ClientWindow> clientWindowsOf(const Report& report, PID pid, WindowNumbers& numbers) {
  std::vector<ClientWindow> out;
  for (const auto& w : report.windows) {
    if (w.pid != pid || w.dock) continue;
    // How far the surface reaches beyond the client on each side. A buffer at x 100, 852 wide,
    // around a client at x 126, 800 wide, gives left 26 and right 952 - 926 = 26.
    const FrameExtents margin{.left = w.client.x - w.buffer.x,
                              .right = w.buffer.x + w.buffer.width - (w.client.x + w.client.width),
                              .top = w.client.y - w.buffer.y,
                              .bottom = w.buffer.y + w.buffer.height - (w.client.y + w.client.height)};
    out.push_back(ClientWindow{.id = WindowID(numbers.numberOf(w.id)),
                               .pid = w.pid,
                               .frame = w.client,
                               .name = w.caption,
                               .frameExtents = w.x11 ? std::nullopt : std::optional(margin)});
  }
  return out;
}

std::vector<Display> displaysOf(const Report& report) {
  std::vector<Display> out;
  const auto& screens = report.screens;
  const auto atOrigin = std::ranges::find_if(screens, [](const GlobalRect& r) { return r.x == 0 && r.y == 0; });
  // Ids follow the place in the report, not the order of the result: with screens at (1920, 0) and
  // (0, 0), the second comes out first but has id 2.
  auto idOf = [&](auto it) { return DisplayID(static_cast<std::uint32_t>(it - screens.begin() + 1)); };
  if (atOrigin != screens.end()) out.push_back(Display{idOf(atOrigin), *atOrigin});
  for (auto it = screens.begin(); it != screens.end(); ++it) {
    if (it != atOrigin) out.push_back(Display{idOf(it), *it});
  }
  return out;
}

namespace detail {

std::optional<GlobalPoint> originIn(const GlobalRect& frame, const Window& w) {
  if (w.x11) return std::nullopt;
  // The frame's own corner is reported where the toolkit believes it is
  // (GTK: (0, 0); Qt: an output's corner): it lies at the rectangle whose
  // size it has.
  for (const GlobalRect* r : {&w.buffer, &w.client}) {
    // The difference is what must be added to a reported coordinate to get the one on screen: a
    // frame at (1920, 0) with the size of a client at (2000, 100) gives (80, 100). The buffer is
    // tried first and wins when both have that size.
    if (frame.width == r->width && frame.height == r->height) return GlobalPoint{r->x - frame.x, r->y - frame.y};
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::string filledIn(std::string text, std::string_view placeholder, std::string_view value) {
  // The search goes on behind the inserted value, so a value that contains the placeholder is not
  // filled in again and the loop ends.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

/// `value` as the inside of a JavaScript string literal.
std::string quoted(std::string_view value) {
  const std::string literal = json(std::string(value)).dump();
  // Only the outer pair of quotes that dump adds is cut off; its escapes stay. Single quotes are
  // not escaped, so the placeholder has to stand in a double-quoted literal.
  return literal.substr(1, literal.size() - 2);
}

}  // namespace

std::string reportScript(std::string_view service) { return filledIn(scripts::report, "%SERVICE%", quoted(service)); }

std::string raiseScript(std::string_view id) { return filledIn(scripts::raise, "%WINDOW%", quoted(id)); }

}  // namespace glintkey::kwin
