#pragma once

#include <string_view>

#include "platform/atspi/AtspiRole.h"

namespace glintkey {

/// What the layer must know about the toolkit behind an application, from
/// the application's toolkit name and version.
struct AtspiToolkit {
  /// Extents are relative to the element's window, whatever coordinate type
  /// is asked for; the window itself reads (0, 0). Such toolkits (GTK 4) set
  /// SHOWING on windows only and never set ENABLED.
  bool windowRelative = false;
  /// Builds the tree of its web content only once a client asks for an
  /// object's attributes, some time after (Chromium).
  bool buildsWebTreeLazily = false;
  /// Its object cache (GetItems) lists the whole tree with current roles
  /// and states (GTK 3, Gecko). Others list a handful of objects
  /// (Chromium), nothing at all (Qt), or are not known to.
  bool listsObjectCache = false;
  /// Answers its page's elements without frames until a client first asks
  /// for one: that request starts publishing them, and they follow some
  /// time after (Gecko).
  bool framesPageLazily = false;
  /// Lists a container's children in time that grows with the square of
  /// their number (GTK 3 looks each one up from the start of its list):
  /// the count is asked first, and a long list is read by range.
  bool listsChildrenSlowly = false;
  bool operator==(const AtspiToolkit&) const = default;
};

/// The toolkit of an application that reports `name` and `version`
/// (`org.a11y.atspi.Application` ToolkitName and Version).
AtspiToolkit atspiToolkit(std::string_view name, std::string_view version);

/// Whether an element is drawn on screen, by its states. An element that is
/// not is absent from what the layer shows a walk. The application element
/// itself is never drawn and never absent; in toolkits that set SHOWING on
/// windows only, every element counts as shown (VISIBLE says nothing either
/// way: hidden notebook pages carry it, and some shown buttons lack it).
bool isShown(const AtspiToolkit& toolkit, AtspiStates states, bool isApplication);

/// Whether an element takes input: ENABLED and SENSITIVE, or SENSITIVE alone
/// in toolkits that never set ENABLED.
bool isEnabled(const AtspiToolkit& toolkit, AtspiStates states);

}  // namespace glintkey
