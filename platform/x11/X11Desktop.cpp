#include "platform/x11/X11Desktop.h"

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "platform/x11/XcbReply.h"

namespace glintkey {

namespace {

using x11::RawProperty;
using x11::take;

enum Atom : std::size_t {
  kWmState,
  kNetWmPid,
  kNetWmWindowType,
  kNetWmWindowTypeDock,
  kNetWmWindowTypeDesktop,
  kNetWmWindowTypeMenu,
  kNetWmWindowTypePopupMenu,
  kNetWmWindowTypeDropdownMenu,
  kNetWmWindowTypeCombo,
  kNetWmState,
  kNetWmStateModal,
  kNetWmWindowOpacity,
  kNetActiveWindow,
  kNetClientList,
  kNetWmName,
  kUtf8String,
  kGtkFrameExtents,
  kAtomCount,
};

constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "WM_STATE",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_GTK_FRAME_EXTENTS",
};

// Property sizes asked for, in 32-bit units.
constexpr std::uint32_t kOneWord = 1;
// One more than the four margins, so that a longer property reads as malformed.
constexpr std::uint32_t kFrameExtentsWords = 5;
constexpr std::uint32_t kTypeWords = 32;
// 4096 bytes of text; a longer title or class is cut there and still reads as well formed, because
// the reply counts only the items it carries.
constexpr std::uint32_t kTextWords = 1024;
constexpr std::uint32_t kClientListWords = 65536;

// How deep below a top-level window the client (the window carrying WM_STATE)
// is looked for. Window managers reparent clients one or two levels down.
constexpr int kClientSearchDepth = 3;

}  // namespace

struct X11Desktop::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms{};
  bool hasMonitors = false;
  bool hasClientIds = false;
  PID self{0};

  ~Connection() {
    if (c) xcb_disconnect(c);
  }

  xcb_atom_t atom(Atom a) const { return atoms[a]; }
  // An XCB connection that has failed stays failed, so one check before a batch is enough to skip
  // it; a failure after the check shows up as missing replies.
  bool broken() const { return xcb_connection_has_error(c) != 0; }

  // Accepts a property of whatever type and leaves the type check to `x11::words` and
  // `x11::bytes`. The property is not deleted, and `words` is an upper limit: a longer value
  // arrives cut to that many 32-bit units.
  xcb_get_property_cookie_t ask(xcb_window_t w, xcb_atom_t property, std::uint32_t words) const {
    return xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
  }

  std::optional<RawProperty> property(xcb_get_property_cookie_t cookie) const {
    const auto reply = take(xcb_get_property_reply, c, cookie);
    // A property that is not set still gets a successful reply, with type None, so a null check
    // alone would not tell it from an empty value.
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    const int size = xcb_get_property_value_length(reply.get());
    return RawProperty{
        .type = reply->type,
        .format = reply->format,
        .length = reply->value_len,
        .data = std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            static_cast<std::size_t>(std::max(size, 0))),
    };
  }

  std::optional<std::string> className(const std::optional<RawProperty>& p) const {
    if (const auto latin1 = x11::bytes(p, XCB_ATOM_STRING)) {
      return x11::applicationClass(x11::latin1ToUtf8(*latin1));
    }
    if (const auto utf8 = x11::bytes(p, atom(kUtf8String))) return x11::applicationClass(*utf8);
    return std::nullopt;
  }

  // A well-formed `_NET_WM_NAME` wins even when it is empty; WM_NAME is used only when the first
  // is absent, of another type or malformed. With neither, the title is an empty string.
  std::string title(const std::optional<RawProperty>& netName, const std::optional<RawProperty>& name) const {
    if (auto utf8 = x11::bytes(netName, atom(kUtf8String))) return std::move(*utf8);
    if (const auto latin1 = x11::bytes(name, XCB_ATOM_STRING)) return x11::latin1ToUtf8(*latin1);
    return {};
  }

  // The process of the local client that created window `w`, from the
  // X-Resource extension: the owner of a window without `_NET_WM_PID`.
  std::optional<xcb_res_query_client_ids_cookie_t> askCreator(xcb_window_t w) const {
    if (!hasClientIds) return std::nullopt;
    const xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &wanted);
  }

  std::optional<PID> creator(xcb_res_query_client_ids_cookie_t cookie) const {
    const auto reply = take(xcb_res_query_client_ids_reply, c, cookie);
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
      // Which client the value is about, and how many words it holds.
      const auto& [client, words] = *it.data;
      // Entries of another kind or without a value are passed over, since word 0 is read next. The
      // first entry that remains decides: if its number is not a usable process id, the result is
      // empty and later entries are not tried.
      if ((client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 || words < 1) continue;
      return x11::processID(xcb_res_client_id_value_value(it.data)[0]);
    }
    return std::nullopt;
  }

  std::optional<PID> owner(xcb_window_t w) const {
    // Both requests leave before either reply is awaited, which makes this one round trip. The
    // window's own claim wins; the creator's process fills in when the claim is missing or out of
    // range.
    const auto pidAsked = ask(w, atom(kNetWmPid), kOneWord);
    const auto creatorAsked = askCreator(w);
    const auto pid = x11::processID(x11::firstWord(property(pidAsked), XCB_ATOM_CARDINAL));
    const auto created = creatorAsked ? creator(*creatorAsked) : std::nullopt;
    return pid ? pid : created;
  }

  // For each top-level window, the first descendant carrying WM_STATE, level
  // by level, each level's requests sent together.
  std::vector<std::optional<xcb_window_t>> findClients(std::span<const xcb_window_t> tops) const {
    std::vector<std::optional<xcb_window_t>> found(tops.size());
    std::vector<std::pair<std::size_t, xcb_window_t>> level;
    for (std::size_t i = 0; i < tops.size(); ++i) level.emplace_back(i, tops[i]);
    // Trace for top A holding B, which holds C with WM_STATE: the first pass tests B and keeps it,
    // the second tests C, sets `found[0]` to C and leaves the level empty, which ends the loop.
    // The tops themselves are not tested; `gather` has done that already.
    for (int depth = 0; depth < kClientSearchDepth && !level.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> trees;
      trees.reserve(level.size());
      for (const auto& entry : level) trees.push_back(xcb_query_tree(c, entry.second));
      std::vector<std::pair<std::size_t, xcb_window_t>> children;
      for (std::size_t k = 0; k < level.size(); ++k) {
        const auto tree = take(xcb_query_tree_reply, c, trees[k]);
        if (!tree) continue;
        const auto* kids = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int j = 0; j < count; ++j) children.emplace_back(level[k].first, kids[j]);
      }
      std::vector<xcb_get_property_cookie_t> states;
      states.reserve(children.size());
      for (const auto& child : children) states.push_back(ask(child.second, atom(kWmState), kOneWord));
      for (std::size_t k = 0; k < children.size(); ++k) {
        const auto state = property(states[k]);
        const auto owner = children[k].first;
        // The first match in the order of `children` stays, and later ones for the same top are
        // ignored. The state was read above without looking at `found`, so that each reply is
        // collected even when it is no longer needed.
        if (!found[owner] && x11::firstWord(state, atom(kWmState))) found[owner] = children[k].second;
      }
      level.clear();
      for (const auto& child : children) {
        if (!found[child.first]) level.push_back(child);
      }
    }
    return found;
  }

  struct Gathered {
    std::vector<x11::WindowFacts> windows;
    std::optional<xcb_window_t> active;
  };

  // The viewable top-level windows front to back with their clients' facts,
  // and the active window when asked for. Requests go out in a few batches:
  // the root's tree with the client list; the top-level windows' attributes
  // with the clients' parents; then every client's properties.
  Gathered gather(bool withActive) const {
    if (broken()) return {};
    RootFacts facts = readRoot(withActive);
    Gathered out{.windows = {}, .active = facts.active};
    if (!facts.tops) return out;
    // Both batches go out before either is read.
    const auto topAsks = askTops(*facts.tops);
    const auto parentAsks = askParents(facts.listed);
    Shown shown = readTops(*facts.tops, topAsks);
    climbToTops(shown, facts.listed, parentAsks);
    searchClients(shown);
    out.windows = describe(shown);
    return out;
  }

  // What the root tells: its children front to back (none when its tree is
  // unreadable), the client list and the active window.
  struct RootFacts {
    std::optional<std::vector<xcb_window_t>> tops;
    std::vector<xcb_window_t> listed;
    std::optional<xcb_window_t> active;
  };

  RootFacts readRoot(bool withActive) const {
    const auto treeAsked = xcb_query_tree(c, root);
    const auto listAsked = ask(root, atom(kNetClientList), kClientListWords);
    std::optional<xcb_get_property_cookie_t> activeAsked;
    if (withActive) activeAsked = ask(root, atom(kNetActiveWindow), kOneWord);
    const auto tree = take(xcb_query_tree_reply, c, treeAsked);
    RootFacts facts;
    facts.listed = x11::words(property(listAsked), XCB_ATOM_WINDOW);
    if (activeAsked) {
      const auto active = x11::firstWord(property(*activeAsked), XCB_ATOM_WINDOW);
      if (active && *active != XCB_NONE) facts.active = *active;
    }
    if (!tree) return facts;
    const auto* children = xcb_query_tree_children(tree.get());
    // The server lists the root's children bottom to top.
    std::vector<xcb_window_t> tops(children, children + xcb_query_tree_children_length(tree.get()));
    std::ranges::reverse(tops);
    facts.tops = std::move(tops);
    return facts;
  }

  struct TopAsk {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t state;
  };

  std::vector<TopAsk> askTops(const std::vector<xcb_window_t>& tops) const {
    std::vector<TopAsk> topAsks;
    topAsks.reserve(tops.size());
    for (const auto w : tops) {
      topAsks.push_back(
          {xcb_get_window_attributes(c, w), xcb_get_geometry(c, w), ask(w, atom(kWmState), kOneWord)});
    }
    return topAsks;
  }

  std::vector<xcb_query_tree_cookie_t> askParents(const std::vector<xcb_window_t>& listed) const {
    std::vector<xcb_query_tree_cookie_t> parentAsks;
    parentAsks.reserve(listed.size());
    for (const auto w : listed) parentAsks.push_back(xcb_query_tree(c, w));
    return parentAsks;
  }

  struct Top {
    xcb_window_t frame;
    bool overrideRedirect;
    bool managed;
    GlobalRect bounds;
    std::optional<xcb_window_t> client;
  };

  // The viewable top-level windows front to back, and where each frame is
  // among them.
  struct Shown {
    std::vector<Top> tops;
    std::unordered_map<xcb_window_t, std::size_t> at;
  };

  Shown readTops(const std::vector<xcb_window_t>& tops, const std::vector<TopAsk>& topAsks) const {
    Shown shown;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      const auto attributes = take(xcb_get_window_attributes_reply, c, topAsks[i].attributes);
      const auto geometry = take(xcb_get_geometry_reply, c, topAsks[i].geometry);
      const auto state = property(topAsks[i].state);
      if (!attributes || !geometry) continue;  // gone since the tree was read
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;  // draws nothing, hides nothing
      const double border = geometry->border_width;
      const bool managed = x11::firstWord(state, atom(kWmState)).has_value();
      shown.at.emplace(tops[i], shown.tops.size());
      shown.tops.push_back({
          .frame = tops[i],
          .overrideRedirect = attributes->override_redirect != 0,
          .managed = managed,
          .bounds = GlobalRect(geometry->x, geometry->y, geometry->width + 2 * border,
                               geometry->height + 2 * border),
          .client = managed ? std::optional(tops[i]) : std::nullopt,
      });
    }
    return shown;
  }

  // Each listed client belongs to the top-level window it is (reparented)
  // below: climb from the client towards the root.
  void climbToTops(Shown& shown, const std::vector<xcb_window_t>& listed,
                   const std::vector<xcb_query_tree_cookie_t>& parentAsks) const {
    std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // client, ancestor
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const auto parent = take(xcb_query_tree_reply, c, parentAsks[i]);
      if (parent) climbing.emplace_back(listed[i], parent->parent);
    }
    for (int depth = 0; depth < kClientSearchDepth && !climbing.empty(); ++depth) {
      std::vector<std::pair<xcb_window_t, xcb_query_tree_cookie_t>> higher;
      for (const auto& [client, ancestor] : climbing) {
        if (ancestor == root || ancestor == XCB_NONE) continue;
        if (const auto at = shown.at.find(ancestor); at != shown.at.end()) {
          if (!shown.tops[at->second].client) shown.tops[at->second].client = client;
          continue;
        }
        higher.emplace_back(client, xcb_query_tree(c, ancestor));
      }
      climbing.clear();
      for (const auto& [client, asked] : higher) {
        const auto parent = take(xcb_query_tree_reply, c, asked);
        if (parent) climbing.emplace_back(client, parent->parent);
      }
    }
  }

  // Frames whose client is missing from the client list (a window manager
  // without one) are searched downwards. Windows without a client below
  // them (override-redirect popups, windows of a session without a window
  // manager) describe themselves.
  void searchClients(Shown& shown) const {
    std::vector<xcb_window_t> unresolved;
    std::vector<std::size_t> unresolvedAt;
    for (std::size_t i = 0; i < shown.tops.size(); ++i) {
      if (shown.tops[i].client || shown.tops[i].overrideRedirect) continue;
      unresolved.push_back(shown.tops[i].frame);
      unresolvedAt.push_back(i);
    }
    const auto found = findClients(unresolved);
    for (std::size_t j = 0; j < found.size(); ++j) shown.tops[unresolvedAt[j]].client = found[j];
  }

  // Every shown window's facts, read from its client (or from the frame
  // itself when it has none), all properties asked in one batch.
  std::vector<x11::WindowFacts> describe(const Shown& shown) const {
    struct PropertyAsk {
      xcb_get_property_cookie_t pid, type, state, klass, opacity, frameOpacity;
      std::optional<xcb_res_query_client_ids_cookie_t> creator;
    };
    std::vector<xcb_window_t> clients;
    std::vector<PropertyAsk> props;
    clients.reserve(shown.tops.size());
    props.reserve(shown.tops.size());
    for (const auto& top : shown.tops) {
      const auto w = top.client.value_or(top.frame);
      clients.push_back(w);
      props.push_back({
          .pid = ask(w, atom(kNetWmPid), kOneWord),
          .type = ask(w, atom(kNetWmWindowType), kTypeWords),
          .state = ask(w, atom(kNetWmState), kTypeWords),
          .klass = ask(w, XCB_ATOM_WM_CLASS, kTextWords),
          .opacity = ask(w, atom(kNetWmWindowOpacity), kOneWord),
          // Compositing managers read the opacity from the frame; some
          // clients only ever set it there through their window manager.
          .frameOpacity = ask(top.frame, atom(kNetWmWindowOpacity), kOneWord),
          // Asked together with the rest rather than after it: one round
          // trip less for a cheap request that is often not needed.
          .creator = askCreator(w),
      });
    }

    std::vector<x11::WindowFacts> windows;
    windows.reserve(shown.tops.size());
    for (std::size_t i = 0; i < shown.tops.size(); ++i) {
      const auto types = x11::words(property(props[i].type), XCB_ATOM_ATOM);
      const auto has = [&types](xcb_atom_t a) { return std::ranges::find(types, a) != types.end(); };
      const auto states = x11::words(property(props[i].state), XCB_ATOM_ATOM);
      const bool modal = std::ranges::find(states, atom(kNetWmStateModal)) != states.end();
      // Only a popup typed as a menu or list holds the pointer while it
      // shows; tooltips and notifications are popups too and hold nothing.
      const bool menu = shown.tops[i].overrideRedirect &&
                        (has(atom(kNetWmWindowTypeMenu)) || has(atom(kNetWmWindowTypePopupMenu)) ||
                         has(atom(kNetWmWindowTypeDropdownMenu)) || has(atom(kNetWmWindowTypeCombo)));
      const auto opacity = x11::firstWord(property(props[i].opacity), XCB_ATOM_CARDINAL);
      const auto frameOpacity = x11::firstWord(property(props[i].frameOpacity), XCB_ATOM_CARDINAL);
      auto pid = x11::processID(x11::firstWord(property(props[i].pid), XCB_ATOM_CARDINAL));
      const auto creatorPid = props[i].creator ? creator(*props[i].creator) : std::nullopt;
      windows.push_back({
          .client = clients[i],
          .overrideRedirect = shown.tops[i].overrideRedirect,
          .frame = shown.tops[i].bounds,
          .pid = pid ? pid : creatorPid,
          .isDock = has(atom(kNetWmWindowTypeDock)),
          .isDesktop = has(atom(kNetWmWindowTypeDesktop)),
          .isModal = modal,
          .isMenu = menu,
          .className = className(property(props[i].klass)),
          .opacity = opacity ? opacity : frameOpacity,
      });
    }
    return windows;
  }
};

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

// Defined here because the header only declares Connection, and `unique_ptr` needs the complete
// type to delete it.
X11Desktop::~X11Desktop() = default;

std::expected<std::unique_ptr<X11Desktop>, X11DesktopError> X11Desktop::open(const std::string& displayName) {
  auto conn = std::make_unique<Connection>();
  int screenNumber = 0;
  conn->c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  // xcb_connect never returns null; a failed connection is an error object
  // that must still be disconnected, which the Connection does.
  if (const int error = xcb_connection_has_error(conn->c); error != 0) {
    return std::unexpected(error == XCB_CONN_CLOSED_INVALID_SCREEN ? X11DesktopError::noScreen
                                                                   : X11DesktopError::cannotConnect);
  }

  auto screens = xcb_setup_roots_iterator(xcb_get_setup(conn->c));
  // Walks to the chosen screen: number 1 of two screens takes one step, and `rem` falls from 2 to
  // 1. If the number is too high, `rem` reaches 0 first and `data` must not be read.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) return std::unexpected(X11DesktopError::noScreen);
  conn->root = screens.data->root;

  std::array<xcb_intern_atom_cookie_t, kAtomCount> interned{};
  // All names go out before the first reply is awaited, one round trip instead of eleven. The 0
  // asks the server to create missing atoms, so a name no program has used yet still gets a usable
  // id.
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    interned[i] =
        xcb_intern_atom(conn->c, 0, static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  }
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    const auto reply = take(xcb_intern_atom_reply, conn->c, interned[i]);
    if (!reply) return std::unexpected(X11DesktopError::cannotConnect);
    conn->atoms[i] = reply->atom;
  }

  // Monitors arrived with RandR 1.5, client ids with X-Resource 1.2.
  if (const auto* randr = xcb_get_extension_data(conn->c, &xcb_randr_id); randr && randr->present) {
    // Sent only after the presence check: XCB shuts the whole connection down when a request is
    // made for an extension the server lacks. Without a reply the flag is false and `displays`
    // uses the root.
    const auto version = take(xcb_randr_query_version_reply, conn->c, xcb_randr_query_version(conn->c, 1, 5));
    conn->hasMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
  }
  if (const auto* res = xcb_get_extension_data(conn->c, &xcb_res_id); res && res->present) {
    const auto version = take(xcb_res_query_version_reply, conn->c, xcb_res_query_version(conn->c, 1, 2));
    conn->hasClientIds = version && (version->server_major > 1 || version->server_minor >= 2);
  }
  // A connection lost during the version queries would otherwise look like a server without the
  // extensions.
  if (conn->broken()) return std::unexpected(X11DesktopError::cannotConnect);
  conn->self = PID(static_cast<std::int32_t>(::getpid()));
  return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(conn)));
}

std::vector<x11::WindowFacts> X11Desktop::windowFacts() { return connection_->gather(false).windows; }

std::vector<WindowDescription> X11Desktop::windowList() {
  return x11::describeAll(windowFacts(), connection_->self);
}

std::vector<Display> X11Desktop::displays() {
  const Connection& k = *connection_;
  if (k.broken()) return {};
  std::vector<x11::Monitor> monitors;
  if (k.hasMonitors) {
    const auto reply = take(xcb_randr_get_monitors_reply, k.c, xcb_randr_get_monitors(k.c, k.root, 1));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const auto& m = *it.data;
        monitors.push_back({m.name, m.primary != 0, GlobalRect(m.x, m.y, m.width, m.height)});
      }
    }
  }
  // The root stands in for servers without RandR 1.5 and for a failed or empty monitor reply. It
  // stays empty when monitors exist, which spares the request.
  std::optional<GlobalRect> root;
  if (monitors.empty()) {
    if (const auto g = take(xcb_get_geometry_reply, k.c, xcb_get_geometry(k.c, k.root))) {
      root = GlobalRect(0, 0, g->width, g->height);
    }
  }
  return x11::displaysFrom(monitors, root);
}

RunningAppFacts X11Desktop::runningApps() {
  const Connection& k = *connection_;
  auto gathered = k.gather(true);
  std::optional<PID> frontmost;
  if (gathered.active) {
    // Matching by client works because `_NET_ACTIVE_WINDOW` names a client, not its frame. When
    // the window is listed, its process id is taken as it is, even if absent.
    const auto listed = std::ranges::find(gathered.windows, *gathered.active, &x11::WindowFacts::client);
    // An active window that is not a viewable top-level client (one being
    // unmapped, say) is asked about on its own.
    frontmost = listed != gathered.windows.end() ? listed->pid : k.owner(*gathered.active);
  }
  return x11::appFacts(frontmost, gathered.windows);
}

// Works from the client list alone, without the searches `gather` makes, so it returns nothing
// when the root carries no such list. The result follows the list's order, not the stacking order.
std::vector<ClientWindow> X11Desktop::clientWindows(PID pid) {
  const Connection& k = *connection_;
  xcb_connection_t* c = k.c;
  if (k.broken()) return {};
  const auto listed =
      x11::words(k.property(k.ask(k.root, k.atom(kNetClientList), kClientListWords)), XCB_ATOM_WINDOW);

  struct Ask {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    // Geometry is relative to the parent, often a frame, so the window's own (0, 0) is translated
    // to root coordinates instead: without borders, a client at (4, 24) in a frame at (100, 50)
    // gives (104, 74).
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t pid, netName, name, frameExtents;
    std::optional<xcb_res_query_client_ids_cookie_t> creator;
  };
  std::vector<Ask> asks;
  asks.reserve(listed.size());
  for (const auto w : listed) {
    asks.push_back({
        .attributes = xcb_get_window_attributes(c, w),
        .geometry = xcb_get_geometry(c, w),
        .origin = xcb_translate_coordinates(c, w, k.root, 0, 0),
        .pid = k.ask(w, k.atom(kNetWmPid), kOneWord),
        .netName = k.ask(w, k.atom(kNetWmName), kTextWords),
        .name = k.ask(w, XCB_ATOM_WM_NAME, kTextWords),
        .frameExtents = k.ask(w, k.atom(kGtkFrameExtents), kFrameExtentsWords),
        .creator = k.askCreator(w),
    });
  }

  std::vector<ClientWindow> owned;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Every reply is collected, also those of windows left out.
    const auto attributes = take(xcb_get_window_attributes_reply, c, asks[i].attributes);
    const auto geometry = take(xcb_get_geometry_reply, c, asks[i].geometry);
    const auto origin = take(xcb_translate_coordinates_reply, c, asks[i].origin);
    const auto declared = x11::processID(x11::firstWord(k.property(asks[i].pid), XCB_ATOM_CARDINAL));
    const auto created = asks[i].creator ? k.creator(*asks[i].creator) : std::nullopt;
    const auto netName = k.property(asks[i].netName);
    const auto name = k.property(asks[i].name);
    const auto frameExtents = x11::frameExtents(k.property(asks[i].frameExtents));
    if (!attributes || !geometry || !origin) continue;  // gone since the list was read
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // With neither id known, the empty optional does not equal `pid` and the window is left out. A
    // declared id that differs excludes the window even if its creator matches.
    if ((declared ? declared : created) != pid) continue;
    owned.push_back({
        .id = WindowID(listed[i]),
        .pid = pid,
        .frame = GlobalRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
        .name = k.title(netName, name),
        .frameExtents = frameExtents,
    });
  }
  return owned;
}

PID X11Desktop::selfPID() const { return connection_->self; }

}  // namespace glintkey
