/*
 * Checks that calls gathered into one batch reach the right connection and that each reply ends up
 * where it belongs. The first test lets sendByConnection spread calls over a bus and its running
 * sockets, and tells who answered by the role that comes back. The second queues reads on
 * AtspiReadBatch, sends them together and looks at what each Read was left with: a code passed to
 * its callback, or a failure of the whole read.
 */
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <optional>
#include <string_view>

#include "AtspiTestPeer.h"
#include "platform/atspi/AtspiBatch.h"
#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {
namespace {

AtspiBus::Call roleCall(AtspiBus& on, const char* path = "/o", const char* member = "GetRole") {
  return {on.newCall(AtspiTestPeer::bus, path, atspi::accessibleInterface, member), 150'000};
}

// Gives no value for a failed reply, which then equals none of the expected roles.
std::optional<uint32_t> roleOf(const AtspiBus::Reply& reply) {
  return reply.ok() ? readUint(reply.message.get()) : std::nullopt;
}

TEST(AtspiBatch, EachCallGoesOverTheConnectionThatServesItsApplication) {
  // The bus and each socket answer with a role of their own.
  constexpr uint32_t byBus = 43, bySocket = 62, byDropped = 7;
  AtspiTestPeer busPeer({{"/o", {.role = byBus}}}, {});
  AtspiTestPeer socketPeer({{"/o", {.role = bySocket}}}, {});
  // Held in an optional so that the test can destroy this peer, and so hang up, while the
  // connection to it lives on.
  std::optional<AtspiTestPeer> brokenPeer(std::in_place,
                                          std::map<std::string, AtspiTestPeer::Object>{{"/o", {.role = 1}}},
                                          AtspiTestPeer::Options{});
  AtspiTestPeer droppedPeer({{"/o", {.role = byDropped}}}, {});
  auto bus = busPeer.connect();
  auto socket = socketPeer.connect();
  auto broken = brokenPeer->connect();
  auto dropped = droppedPeer.connect();
  ASSERT_TRUE(bus && socket && broken && dropped);

  struct Case {
    std::string_view name;
    AtspiBus* madeOn;
    uint32_t answeredWith;
  };
  const Case cases[] = {
      {"made on the bus", bus.get(), byBus},
      {"made on a running socket", socket.get(), bySocket},
      {"made on a socket dropped since", dropped.get(), byBus},
      {"made on a socket that broke", broken.get(), byBus},
  };
  std::vector<AtspiBus::Call> calls;
  for (const auto& c : cases) calls.push_back(roleCall(*c.madeOn));
  // A socket is known to have broken once its connection has seen the
  // other end go: later calls on it fail at once.
  auto probe = roleCall(*broken);
  brokenPeer.reset();
  broken->call(std::move(probe));
  ASSERT_FALSE(broken->isOpen());
  // The dropped socket is left out although its peer still answers: byDropped coming back would
  // show that a call had followed the connection it was made on.
  const std::array<AtspiBus*, 2> running = {socket.get(), broken.get()};
  auto sent = sendByConnection(*bus, running, std::move(calls), AtspiBus::Clock::time_point::max());
  ASSERT_EQ(sent.replies.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(roleOf(sent.replies[i]), cases[i].answeredWith) << sent.replies[i].errorName;
  }
  EXPECT_EQ(sent.broken, std::vector<AtspiBus*>{broken.get()});
  // Three calls: the bus's own, the one made on the dropped socket and the one moved over from the
  // broken socket.
  EXPECT_EQ(busPeer.calls("GetRole"), 3);
}

struct Read {
  int32_t failure = 0;
  std::optional<int32_t> taken;
};

TEST(AtspiReadBatch, AReplyFailsTheWholeReadOnlyWhenItConcernsTheElementOrItsApplication) {
  AtspiTestPeer peer({{"/o", {.role = 43}}}, {.silent = {"GetState"}});
  AtspiPeerLane lane(peer);
  auto& connections = lane.connections;
  using Batch = AtspiReadBatch<Read>;
  using On = Batch::On;
  struct Case {
    std::string_view name;
    const char* path;
    const char* member;
    On on;
    int32_t failure;
    std::optional<int32_t> taken;
  };
  const Case cases[] = {
      {"answered", "/o", "GetRole", On::element, 0, AXError::success},
      {"the element is gone", "/gone", "GetRole", On::element, AXError::invalidUIElement, std::nullopt},
      {"its parent is gone", "/gone", "GetRole", On::other, 0, AXError::invalidUIElement},
      {"not offered", "/o", "GetNothing", On::element, 0, AXError::attributeUnsupported},
      {"the application stopped answering", "/o", "GetState", On::element, AXError::cannotComplete,
       std::nullopt},
      {"it stopped answering for the parent", "/o", "GetState", On::other, AXError::cannotComplete,
       std::nullopt},
  };
  // Sized before any call is added: the batch writes to these elements when it sends, so the
  // vector must not grow in between.
  std::vector<Read> reads(std::size(cases));
  // The last two functions decide which codes fail a read. By the cases above, cannotComplete does
  // so for either value of On and invalidUIElement only for On::element, while
  // attributeUnsupported goes to the callback.
  Batch batch([&](std::vector<AtspiBus::Call> calls) { return connections.send(std::move(calls)); },
              [](const AtspiBus::Reply& r) { return errorOf(r, AtspiRequestKind::attribute); },
              failsWholeCall, failsDependentCall);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    batch.add(
        reads[i], roleCall(*connections.bus(), cases[i].path, cases[i].member),
        [](Read& into, int32_t code, sd_bus_message*) { into.taken = code; }, cases[i].on);
  }
  // A read that failed takes no later reply.
  batch.add(reads[1], roleCall(*connections.bus()),
            [](Read& into, int32_t code, sd_bus_message*) { into.taken = code; });
  batch.sendAll();
  EXPECT_TRUE(batch.empty());
  // reads[1] had a second call, to /o, which answers it. Its taken must stay empty all the same,
  // because the reply for /gone failed it first.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(reads[i].failure, cases[i].failure);
    EXPECT_EQ(reads[i].taken, cases[i].taken);
  }
}

}  // namespace
}  // namespace glintkey
