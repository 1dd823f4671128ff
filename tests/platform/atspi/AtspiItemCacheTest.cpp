/*
 * Checks how a toolkit's list of its objects is read, looked up and judged worth fetching. Built
 * makes replies in memory, so readCacheItems can be given current, outdated and empty ones without
 * a real bus. Items made directly by item() then fill AtspiItemCache, whose children() must refuse
 * an incomplete or contradictory list instead of returning part of it. The last test feeds
 * AtspiItemCacheUse with the results of scans and watches when it stops asking.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <sys/resource.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/atspi/AtspiItemCache.h"

namespace glintkey {
namespace {

/// A message built in memory and sealed as a received one would be, read
/// from the start.
class Built {
 public:
  // sd-bus needs a started bus to create a message on, but nothing is ever sent, so the other end
  // of the pair can be closed at once. An early return leaves ok_ false, and get() then gives
  // null.
  explicit Built(const std::function<int(sd_bus_message*)>& fill) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_fd(bus_, fds[0], fds[0]) < 0 || sd_bus_start(bus_) < 0) return;
    close(fds[1]);
    if (sd_bus_message_new_method_call(bus_, &m_, ":1.1", "/", "org.a11y.atspi.Cache", "GetItems") < 0)
      return;
    // A message can be read only once sealed, and rewinding with 1 goes back to the start of the
    // whole message, not of the current container. A negative result from fill stops the chain.
    ok_ = fill(m_) >= 0 && sd_bus_message_seal(m_, 1, 0) >= 0 && sd_bus_message_rewind(m_, 1) >= 0;
  }
  ~Built() {
    sd_bus_message_unref(m_);
    sd_bus_flush_close_unref(bus_);
  }
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
  sd_bus_message* get() const { return ok_ ? m_ : nullptr; }

 private:
  sd_bus* bus_ = nullptr;
  sd_bus_message* m_ = nullptr;
  bool ok_ = false;
};

struct Fields {
  std::string path, parent;
  int32_t index, childCount;
  uint32_t role;
  std::vector<uint32_t> states;
};

// Errors carry through r: after the first negative result the remaining steps are skipped and that
// result is returned. The array takes its element type with the outer parentheses, the struct its
// contents without them.
int appendItems(sd_bus_message* m, const std::vector<Fields>& items) {
  int r = sd_bus_message_open_container(m, 'a', "((so)(so)(so)iiassusau)");
  for (const auto& f : items) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)iiassusau");
    if (r >= 0)
      r = sd_bus_message_append(m, "(so)(so)(so)ii", ":1.5", f.path.c_str(), ":1.5",
                                "/org/a11y/atspi/accessible/root", ":1.5", f.parent.c_str(), f.index,
                                f.childCount);
    if (r >= 0)
      r = sd_bus_message_append(m, "as", 2, "org.a11y.atspi.Accessible", "org.a11y.atspi.Component");
    if (r >= 0) r = sd_bus_message_append(m, "sus", "name", f.role, "");
    if (r >= 0) r = sd_bus_message_append_array(m, 'u', f.states.data(), f.states.size() * sizeof(uint32_t));
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

TEST(AtspiItemCache, RepliesAreReadOnlyInTheCurrentForm) {
  // For /b, 0x300 gives the low 32 bits and the 1 becomes bit 32, which makes 0x100000300; the 7
  // leaves no trace.
  const std::vector<Fields> two = {
      {"/w", "/org/a11y/atspi/accessible/root", 0, 1, 69, {1u << 25, 0}},
      {"/b", "/w", 0, 0, 43, {0x300, 1, 7}},
  };
  struct Case {
    const char* what;
    std::function<int(sd_bus_message*)> fill;
    // No value means the reply is refused as a whole, while 0 is an accepted reply that lists
    // nothing.
    std::optional<std::size_t> items;
  };
  const Case cases[] = {
      {"two items", [&](sd_bus_message* m) { return appendItems(m, two); }, 2},
      {"no items", [](sd_bus_message* m) { return appendItems(m, {}); }, 0},
      {"older form with an array of children",
       [](sd_bus_message* m) {
         // Holds an array of child references where the current form has two integers, so neither
         // an index nor a child count could be read from it.
         int r = sd_bus_message_open_container(m, 'a', "((so)(so)(so)a(so)assusau)");
         if (r >= 0) r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)a(so)assusau");
         if (r >= 0)
           r = sd_bus_message_append(m, "(so)(so)(so)a(so)", ":1.5", "/w", ":1.5", "/", ":1.5", "/", 0);
         if (r >= 0) r = sd_bus_message_append(m, "assusau", 0, "", 69u, "", 0);
         if (r >= 0) r = sd_bus_message_close_container(m);
         if (r >= 0) r = sd_bus_message_close_container(m);
         return r;
       },
       std::nullopt},
      {"a state set", [](sd_bus_message* m) { return sd_bus_message_append(m, "au", 2, 1u, 2u); },
       std::nullopt},
      {"nothing", [](sd_bus_message*) { return 0; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Built m(c.fill);
    ASSERT_NE(m.get(), nullptr);
    const auto items = readCacheItems(m.get());
    ASSERT_EQ(items.has_value(), c.items.has_value());
    if (items) {
      EXPECT_EQ(items->size(), *c.items);
    }
  }

  Built m([&](sd_bus_message* msg) { return appendItems(msg, two); });
  const auto items = readCacheItems(m.get());
  ASSERT_TRUE(items);
  const AtspiItem& button = (*items)[1];
  EXPECT_EQ(button.object, (AXElement{":1.5", "/b"}));
  EXPECT_EQ(button.parent, (AXElement{":1.5", "/w"}));
  EXPECT_EQ(button.indexInParent, 0);
  EXPECT_EQ(button.childCount, 0);
  EXPECT_EQ(button.role, 43u);
  // Two words of states count; a third is ignored.
  EXPECT_EQ(button.states.bits, 0x100000300u);
  EXPECT_TRUE((*items)[0].states.has(AtspiState::showing));
}

AtspiItem item(std::string path, std::string parent, int32_t index, int32_t childCount) {
  return {.object = {":1.5", std::move(path)},
          .parent = {":1.5", std::move(parent)},
          .indexInParent = index,
          .childCount = childCount};
}

TEST(AtspiItemCache, ServesChildrenOnlyWhenItListsEveryOne) {
  const AtspiItemCache cache({
      item("/box", "/w", 0, 3),
      item("/c", "/box", 2, 0),
      item("/a", "/box", 0, 0),
      item("/b", "/box", 1, 0),
      // Manages its descendants: reports 20 children, lists none.
      item("/tree", "/w", 1, 20),
      // Two children claim the same index.
      item("/pair", "/w", 2, 2),
      item("/p1", "/pair", 0, 0),
      item("/p2", "/pair", 0, 0),
      // Listed twice: neither copy is trusted.
      item("/twice", "/w", 3, 0),
      item("/twice", "/w", 4, 0),
  });
  // Given in the order 2, 0, 1 and returned by index. All of 0 to 2 are there, which matches the 3
  // that /box reports.
  const auto box = cache.children("/box");
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (std::vector<AXElement>{{":1.5", "/a"}, {":1.5", "/b"}, {":1.5", "/c"}}));
  // An empty list is an answer, that there are no children; the gaps below give no value at all.
  EXPECT_EQ(cache.children("/a"), std::vector<AXElement>{});

  // /pair reports two children but has index 0 twice and no index 1. /twice reports none, yet its
  // two copies keep it from passing for an element without children.
  for (const char* gap : {"/tree", "/pair", "/twice", "/unknown"}) {
    SCOPED_TRACE(gap);
    EXPECT_FALSE(cache.children(gap));
  }
  EXPECT_EQ(cache.find("/twice"), nullptr);
  EXPECT_EQ(cache.find("/unknown"), nullptr);
  ASSERT_NE(cache.find("/b"), nullptr);
  EXPECT_EQ(cache.find("/b")->indexInParent, 1);
}

/// The most memory this process has held, in kilobytes.
long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(AtspiItemCache, ACountNoReplyCouldBackSizesNothing) {
  // Any application can claim any child count; the items listed are what
  // the reply actually holds.
  const AtspiItemCache cache({
      item("/huge", "/w", 0, 100'000'000),
      item("/h1", "/huge", 0, 0),
      item("/largest", "/w", 1, INT32_MAX),
      item("/l1", "/largest", 0, 0),
  });
  const long before = peakKilobytes();
  for (const char* path : {"/huge", "/largest"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(cache.children(path));
  }
  // The bound is 64 MB. Writing a single byte for each of the 100,000,000 children claimed by
  // /huge would already take about 95 MB.
  EXPECT_LT(peakKilobytes() - before, 64 * 1024);
}

TEST(AtspiItemCache, AskedAgainOnlyWhileItPays) {
  AtspiItemCacheUse failing;
  EXPECT_TRUE(failing.askThisScan());
  failing.fetchFailed();  // a toolkit setting its cache up at first contact
  EXPECT_TRUE(failing.askThisScan());
  failing.fetchFailed();
  EXPECT_FALSE(failing.askThisScan());

  // A first fetch that also paid for the toolkit's set-up is forgiven; a
  // cache slow twice in a row is not.
  AtspiItemCacheUse slow;
  slow.scanDone(1900, AtspiItemCacheUse::slowestFetchMs + 1, 1000);
  EXPECT_TRUE(slow.askThisScan());
  slow.scanDone(1900, AtspiItemCacheUse::slowestFetchMs + 1, 1000);
  // Asked 50 times because a mostly hidden cache is only skipped for a while; this one must stay
  // refused.
  for (int scan = 0; scan < 50; ++scan) EXPECT_FALSE(slow.askThisScan());

  AtspiItemCacheUse slowOnce;
  slowOnce.scanDone(241, AtspiItemCacheUse::slowestFetchMs + 1, 130);
  // A fast fetch in between breaks the run, so the slow one after it counts as the first again.
  slowOnce.scanDone(241, 2.0, 130);
  slowOnce.scanDone(241, AtspiItemCacheUse::slowestFetchMs + 1, 130);
  EXPECT_TRUE(slowOnce.askThisScan());

  AtspiItemCacheUse office;
  EXPECT_TRUE(office.needsName());
  office.nameIs("soffice");
  EXPECT_FALSE(office.needsName());
  EXPECT_FALSE(office.askThisScan());

  AtspiItemCacheUse paying;
  paying.nameIs("gtk3-widget-factory");
  paying.scanDone(241, 2.0, 130);
  EXPECT_TRUE(paying.askThisScan());

  // Hidden menus make most of the cache: fetched again only now and then.
  AtspiItemCacheUse mostlyHidden;
  mostlyHidden.scanDone(322, 3.0, 18);
  // Each call uses up one of the scans to skip, so askThisScan must be called once per scan. Here
  // 18 against 322 brings the pause on, while 130 against 241 above did not.
  for (int scan = 0; scan < AtspiItemCacheUse::scansToSkip; ++scan) EXPECT_FALSE(mostlyHidden.askThisScan());
  EXPECT_TRUE(mostlyHidden.askThisScan());
}

}  // namespace
}  // namespace glintkey
