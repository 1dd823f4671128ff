/*
 * Runs AtspiContact, AtspiApplications and AtspiSocket against a peer that plays the bus and one
 * application, and checks what they record and how often they ask. The first two tests drive
 * contact and then read both the records and the peer's call counts, so repeated traffic fails
 * them as surely as a wrong value. The last one gives a socket a short deadline and polls its
 * state until it serves or gives up.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "AtspiTestPeer.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiContact.h"
#include "platform/atspi/AtspiSocket.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

const std::map<std::string, AtspiTestPeer::Object> oneWindow = {
    {AtspiTestPeer::root, {.role = 75, .children = {"/w"}}},
    {"/w", {.role = 23, .parent = AtspiTestPeer::root}},
};

TEST(AtspiApplications, PreparingFillsOneRecordThatForgettingErases) {
  AtspiTestPeer peer(oneWindow, {.pid = 4242, .toolkit = "GTK", .version = "3.24.41"});
  AtspiApplications applications;
  AtspiConnections connections(applications, true);
  connections.useBus(peer.connect());
  AtspiContact contact(connections, applications);

  contact.prepare(AtspiTestPeer::bus);
  const AtspiApplication* record = applications.find(AtspiTestPeer::bus);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(applications.size(), 1u);
  EXPECT_EQ(record->process, std::optional<PID>(PID(4242)));
  EXPECT_EQ(record->toolkit, atspiToolkit("GTK", "3.24.41"));
  EXPECT_TRUE(record->contacted);
  // An empty address is no socket: the bus serves the application.
  ASSERT_TRUE(record->socket);
  EXPECT_EQ(record->socket->state, AtspiSocket::State::none);
  EXPECT_EQ(record->socket->asks, 1);
  ASSERT_TRUE(record->firstTimes);
  EXPECT_TRUE(record->firstTimes->contact());
  EXPECT_EQ(applications.busOfProcess(PID(4242)), std::optional<std::string>(AtspiTestPeer::bus));

  // First contact is made once; the wake-up read is not waited for, so
  // another call's answer shows it has arrived.
  contact.prepare(AtspiTestPeer::bus);
  connections.sendOne(connections.call({AtspiTestPeer::bus, "/w"}, "org.a11y.atspi.Accessible", "GetRole"));
  EXPECT_EQ(peer.calls("GetAttributes"), 1);
  EXPECT_EQ(peer.calls("GetConnectionUnixProcessID"), 1);
  EXPECT_EQ(peer.calls("Get:ToolkitName"), 1);

  // Another lane shares the first times; once the application is
  // forgotten, neither lane sees them.
  AtspiApplications otherLane;
  // This lane never prepared the application, so a contact time equal to the first lane's can only
  // come from state the two share.
  const auto shared = otherLane.at(AtspiTestPeer::bus).firstTimes;
  EXPECT_EQ(shared->contact(), record->firstTimes->contact());
  // The record pointer is last read before this call, which erases the entry it was found in. The
  // object kept in shared must read empty too, so erasing the map's entry alone would not be
  // enough.
  applications.forget(AtspiTestPeer::bus);
  EXPECT_EQ(applications.find(AtspiTestPeer::bus), nullptr);
  EXPECT_EQ(applications.size(), 0u);
  EXPECT_FALSE(shared->contact());
  EXPECT_FALSE(AtspiFirstTimes::of(AtspiTestPeer::bus)->contact());
}

TEST(AtspiApplications, AToolkitThatDoesNotAnswerIsAskedAgainOnlyLater) {
  AtspiTestPeer peer(oneWindow, {.silent = {"Get:ToolkitName"}});
  AtspiPeerLane lane(peer);
  AtspiContact contact(lane.connections, lane.applications);
  const std::vector<std::string> names = {AtspiTestPeer::bus};
  // The list returned names the applications asked this time, not those that answered: the peer
  // stays silent and its name is still in it.
  EXPECT_EQ(contact.learnToolkits(names), names);
  // Within the retry interval the toolkit is not asked, and reads plain.
  EXPECT_TRUE(contact.learnToolkits(names).empty());
  EXPECT_EQ(peer.calls("Get:ToolkitName"), 1);
  EXPECT_EQ(lane.applications.toolkitOf(AtspiTestPeer::bus), AtspiToolkit{});
}

TEST(AtspiSocket, ASocketRunsOnceSetUpAndIsGivenUpAfterItsTries) {
  struct Case {
    std::string_view name;
    bool answers;
    int timedOutBefore;
    AtspiSocket::State expected;
    int timedOutAfter;
  };
  const Case cases[] = {
      {"a socket that answers", true, 0, AtspiSocket::State::running, 0},
      {"a quiet socket, first try", false, 0, AtspiSocket::State::toAsk, 1},
      {"a quiet socket, last try", false, AtspiSocket::maxTries - 1, AtspiSocket::State::none,
       AtspiSocket::maxTries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the connection and the socket, so that in each round it is destroyed after
    // both.
    std::optional<AtspiTestPeer> peer;
    int quiet[2] = {-1, -1};
    std::unique_ptr<AtspiBus> connection;
    if (c.answers) {
      peer.emplace(oneWindow, AtspiTestPeer::Options{});
      connection = peer->connect();
    } else {
      // Nothing writes to quiet[0], but it stays open: the connection sees silence rather than a
      // hang-up, so the try ends by its deadline.
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quiet), 0);
      connection = std::move(AtspiBus::peer(quiet[1])).value();
    }
    AtspiSocket socket;
    // Starts the count where earlier tries would have left it: one more timeout turns 0 into 1, to
    // be asked again, and maxTries - 1 into maxTries, which ends in none.
    socket.timedOut = c.timedOutBefore;
    socket.start(std::move(connection), AtspiBus::Clock::now() + 100ms);
    EXPECT_EQ(socket.state, AtspiSocket::State::starting);
    // Leaves 200 ms beyond the socket's own deadline of 100 ms, and keeps the loop below from
    // running forever should the state stay at starting.
    const auto until = AtspiBus::Clock::now() + 300ms;
    while (!socket.serving() && socket.state == AtspiSocket::State::starting &&
           AtspiBus::Clock::now() < until)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(socket.state, c.expected);
    EXPECT_EQ(socket.timedOut, c.timedOutAfter);
    EXPECT_EQ(socket.serving() != nullptr, c.expected == AtspiSocket::State::running);
    // One that ran out of time waits before it is asked again.
    if (c.expected == AtspiSocket::State::toAsk) {
      EXPECT_FALSE(socket.toAskAt(AtspiBus::Clock::now()));
    }
    if (quiet[0] >= 0) close(quiet[0]);
  }
}

}  // namespace
}  // namespace glintkey
