// platform/atspi/: first contact with an application: finding it, its toolkit, the wake-up read, the
// warm-up ahead of a scan, and what it may still be publishing after.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiConnections.h"

namespace glintkey {

/// How one lane first meets each application.
class AtspiContact {
 public:
  /// How long after it was first asked a toolkit that builds its web
  /// content lazily may still be building it. Chromium showed its page
  /// 45-190 ms after the request on a loaded two-core machine; a larger page
  /// takes longer.
  static constexpr std::chrono::milliseconds webContentBuildTime{1500};
  /// How long after its first frame request a toolkit that frames its page
  /// lazily may still be publishing the frames. Firefox answered with real
  /// frames 10-15 ms after the request on an idle two-core machine; its
  /// first contact with a page takes longer under load.
  static constexpr std::chrono::milliseconds pageFramesTime{500};
  /// How long a warm-up waits for an application's socket address. The
  /// first request makes the toolkit set up its side (LibreOffice took
  /// 85 ms idle, more than a call's timeout under load; an application that
  /// is still building its windows answers once it is done), and no scan
  /// waits for it.
  static constexpr std::chrono::milliseconds warmUpAddressTimeout{1000};
  /// The most a warm-up holds its lane: a scan posted meanwhile waits for
  /// it (within its own deadline).
  static constexpr std::chrono::milliseconds warmUpBudget{1500};

  AtspiContact(AtspiConnections& connections, AtspiApplications& applications)
      : connections_(connections), applications_(applications) {}

  /// The application element of `pid`, asking the registry for
  /// applications that registered since the last listing; null when none.
  /// Makes first contact with it.
  AXElement applicationElement(PID pid);

  /// Learns the toolkits of the applications behind `names` not known yet,
  /// asked together. An application that did not answer in time is asked
  /// again once `atspi::reconnectInterval` has passed; until then its
  /// toolkit reads as a plain one. One asked too late for the call deadline
  /// is asked with the next read. Returns the applications that let the
  /// whole timeout pass just now: a read that asks them again would only
  /// wait once more.
  std::vector<std::string> learnToolkits(const std::vector<std::string>& names);

  /// Some toolkits build their tree only once a client asks for an
  /// object's attributes; the first contact asks, without waiting.
  void contact(const std::string& name);

  /// What first contact costs, paid ahead of a scan: the process, the
  /// toolkit, the socket address (asking it makes the toolkit set up its
  /// accessibility side) and the socket's set-up, then the wake-up read.
  /// Bounded by `warmUpBudget`; whatever ran out of time is tried again by
  /// a later warm-up or scan.
  void prepare(const std::string& name);

  /// `content` for a toolkit that builds its web content only when asked,
  /// for a while after this process first asked it; `frames` for one that
  /// frames its page only once asked for a frame, for a while after the
  /// first frame request.
  WebContentPending pendingWebContent(const AXElement& application);

 private:
  /// Asks a toolkit that frames its page lazily for the frame of the page
  /// shown in each of its windows, so that it starts publishing its page's
  /// frames before a chord; the answers are not kept. A page that is not
  /// there yet is asked by the first walk that reaches it.
  void askPageFrames(const std::string& name);

  AtspiConnections& connections_;
  AtspiApplications& applications_;
};

}  // namespace glintkey
