// platform/: the platform layer's interfaces, one header each; the subfolders hold their Linux
// implementations.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/AXErrorCode.h"
#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Identifiers.h"
#include "core/Result.h"
#include "platform/DesktopQueries.h"

namespace glintkey {

/// Every result number the accessibility layer answers with. The core names
/// the ones it decides on in `AXErrorCode`; the rest are here so that the
/// platform implementations and their doubles speak the same numbers.
namespace AXError {
inline constexpr int32_t success = AXErrorCode::success;
inline constexpr int32_t failure = -25200;
inline constexpr int32_t illegalArgument = -25201;
/// The element is gone or was never there (its application quit, the object
/// path is unknown, the bus connection dropped).
inline constexpr int32_t invalidUIElement = -25202;
inline constexpr int32_t cannotComplete = AXErrorCode::cannotComplete;
inline constexpr int32_t attributeUnsupported = AXErrorCode::attributeUnsupported;
inline constexpr int32_t actionUnsupported = AXErrorCode::actionUnsupported;
inline constexpr int32_t notImplemented = AXErrorCode::notImplemented;
inline constexpr int32_t apiDisabled = -25211;
inline constexpr int32_t noValue = -25212;
inline constexpr int32_t parameterizedAttributeUnsupported = AXErrorCode::parameterizedAttributeUnsupported;
/// The request was cut short by the call deadline (`Accessibility::setCallDeadline`),
/// or not sent because it had passed: unlike `cannotComplete` it says nothing
/// about the application, which may simply not have had its turn.
inline constexpr int32_t deadlinePassed = -25290;
}  // namespace AXError

/// Attribute names, passed as strings exactly as the callers spell them.
namespace AXAttribute {
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view enabled = "AXEnabled";
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view visibleRows = "AXVisibleRows";
inline constexpr std::string_view windows = "AXWindows";
inline constexpr std::string_view menuBar = "AXMenuBar";
inline constexpr std::string_view extrasMenuBar = "AXExtrasMenuBar";
inline constexpr std::string_view frontmost = "AXFrontmost";
inline constexpr std::string_view main = "AXMain";
inline constexpr std::string_view enhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr std::string_view manualAccessibility = "AXManualAccessibility";
/// True when the element is in the tree but not drawn on screen (a closed
/// menu, a page behind another, a duplicate kept for later). Platforms that
/// leave such elements out of the tree never say so.
inline constexpr std::string_view hidden = "AXHidden";
/// The element's accessible name, as a string.
inline constexpr std::string_view title = "AXTitle";
/// The text an element holds (an entry's, a text view's), as a string;
/// unsupported by elements without text of their own.
inline constexpr std::string_view value = "AXValue";
}  // namespace AXAttribute

namespace AXParameterizedAttribute {
inline constexpr std::string_view elementsForSearchPredicate = "AXUIElementsForSearchPredicate";
}  // namespace AXParameterizedAttribute

namespace AXAction {
inline constexpr std::string_view press = "AXPress";
inline constexpr std::string_view raise = "AXRaise";
}  // namespace AXAction

/// The kinds a packed geometry value can be unpacked as.
enum class AXValueType : uint8_t { point = 1, size = 2 };

/// A handle to one accessible object of another process: the bus name of the
/// process's connection and the object's path. A plain value: copies name the
/// same object, and a handle to an object that has gone answers
/// `AXError::invalidUIElement`.
struct AXElement {
  std::string bus;
  std::string path;
  bool isNull() const { return bus.empty() || path.empty(); }
  bool operator==(const AXElement&) const = default;
};

struct AXPoint {
  double x = 0;
  double y = 0;
  bool operator==(const AXPoint&) const = default;
};

struct AXSize {
  double width = 0;
  double height = 0;
  bool operator==(const AXSize&) const = default;
};

/// Stands in a multiple-attribute answer for a name that failed.
struct AXErrorValue {
  int32_t code = AXError::failure;
  bool operator==(const AXErrorValue&) const = default;
};

/// One attribute value. Points and sizes are the packed geometry values
/// (`AXValueType`); booleans, strings, elements and lists are the plain kinds.
struct AXValue {
  using Kind = std::variant<std::string, bool, int64_t, AXPoint, AXSize, AXElement, std::vector<AXElement>,
                            std::vector<std::string>, AXErrorValue>;
  Kind kind;

  const std::string* string() const { return std::get_if<std::string>(&kind); }
  const bool* boolean() const { return std::get_if<bool>(&kind); }
  const AXElement* element() const { return std::get_if<AXElement>(&kind); }
  const std::vector<AXElement>* elements() const { return std::get_if<std::vector<AXElement>>(&kind); }
  const AXErrorValue* error() const { return std::get_if<AXErrorValue>(&kind); }
  /// The point or size inside, when this is a packed value of that type.
  std::optional<AXPoint> point() const;
  std::optional<AXSize> size() const;
  bool operator==(const AXValue&) const = default;
};

inline std::optional<AXPoint> AXValue::point() const {
  if (const auto* p = std::get_if<AXPoint>(&kind)) return *p;
  return std::nullopt;
}
inline std::optional<AXSize> AXValue::size() const {
  if (const auto* s = std::get_if<AXSize>(&kind)) return *s;
  return std::nullopt;
}

/// The option map of the search-predicate query.
struct AXSearchPredicate {
  /// Search keys such as "AXButtonSearchKey", in the order given.
  std::vector<std::string> searchKeys;
  bool visibleOnly = true;
  std::string direction = "AXDirectionNext";
  /// False asks for all descendants, not only the direct children.
  bool immediateDescendantsOnly = false;
  /// -1 is no limit.
  int32_t resultsLimit = -1;
  bool operator==(const AXSearchPredicate&) const = default;
};

/// One element's part of a batch read: the attributes to read of it.
struct AXAttributeRead {
  AXElement element;
  std::span<const std::string_view> attributes;
};

/// One element whose words a search is to match: its name and description,
/// and its text where `withText` says it holds one.
struct AXWordsRead {
  AXElement element;
  bool withText = false;
};

/// What an application may still be publishing after first contact.
enum class WebContentPending : uint8_t {
  nothing,
  /// Its web content itself: the page may not be there yet.
  content,
  /// The frames of elements its pages list already.
  frames,
};

/// A value or a non-zero result number.
template <typename T>
using AXResult = Result<T, int32_t>;

/// The outcome of a result number: success for `AXError::success`, else that
/// number as the error.
inline AXResult<void> axResultOf(int32_t code) {
  if (code == AXError::success) return ok();
  return fail(code);
}

/// The result number of an outcome: `AXError::success`, or its error.
inline int32_t axCodeOf(const AXResult<void>& result) { return result ? AXError::success : result.error(); }

/// The accessibility calls the program makes, over whatever the platform
/// offers in their place. An interface so that the reader, the probe and the
/// perform path can be tested against an in-memory tree.
///
/// One instance belongs to one lane (one thread at a time): it may hold a bus
/// connection and caches of its own, and is never shared between threads.
/// Every call is a blocking request to another process, bounded by the
/// messaging timeout that applies to the element.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  /// True when this process may use the accessibility interface.
  virtual bool isProcessTrusted() = 0;
  /// Asks for the permission (the platform may prompt); the outcome is
  /// learned from a later `isProcessTrusted`.
  virtual void requestTrust() = 0;

  /// The default reply timeout for every later call, in seconds.
  virtual void setSystemWideMessagingTimeout(float seconds) = 0;
  /// The reply timeout for every element of the application of
  /// `application`, in seconds; 0 returns it to the system-wide default.
  virtual void setMessagingTimeout(const AXElement& application, float seconds) = 0;

  /// Until cleared (none), no request runs past `deadline`: one still
  /// waiting then fails with `AXError::deadlinePassed`, and later ones fail
  /// so at once without being sent. A scan sets its deadline here so that no
  /// step of it -- finding the application, a liveness test, window pairing,
  /// a batch -- outlasts the scan. Each call starts afresh, even with the
  /// deadline already set: what earlier reads fetched no longer serves,
  /// except what was started ahead for this deadline (`startScanOf`). This
  /// default ignores it (an in-memory tree answers at once).
  virtual void setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    (void)deadline;
  }

  /// Starts, ahead of the scan whose deadline is `deadline`, the reads of
  /// `application` that need nothing the scan learns first, so that they run
  /// while the scan asks the desktop. What they fetch serves that scan only,
  /// once it sets this same deadline; any other deadline, or none, drops it,
  /// and nothing is served before. This default does nothing.
  virtual void startScanOf(const AXElement& application, std::chrono::steady_clock::time_point deadline) {
    (void)application;
    (void)deadline;
  }

  /// The application element of `pid`. Never fails: the handle of an
  /// application that is not reachable answers every call with an error.
  virtual AXElement applicationElement(PID pid) = 0;

  virtual AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;
  /// For each read: the element's accessible name, its description and,
  /// with `withText`, its text, on lines of their own (empty ones and a
  /// repeat of the name left out); empty when nothing could be read. An
  /// implementation may send the requests together; this default asks for
  /// the name and the text one by one, and knows no description.
  virtual std::vector<std::string> copyWordsOfEach(std::span<const AXWordsRead> reads) {
    std::vector<std::string> words;
    words.reserve(reads.size());
    for (const AXWordsRead& read : reads) {
      std::string line;
      const auto add = [&line](const AXResult<AXValue>& value) {
        const std::string* text = value ? value->string() : nullptr;
        if (text == nullptr || text->empty() || *text == line) return;
        if (!line.empty()) line += '\n';
        line += *text;
      };
      add(copyAttributeValue(read.element, AXAttribute::title));
      if (read.withText) add(copyAttributeValue(read.element, AXAttribute::value));
      words.push_back(std::move(line));
    }
    return words;
  }
  /// One value per name, in order; a name that failed yields an
  /// `AXErrorValue` in its place and does not fail the call.
  virtual AXResult<std::vector<AXValue>> copyMultipleAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) = 0;
  /// `copyMultipleAttributeValues` for each read, each element with its own
  /// names; answers in the reads' order. Readers use it to fetch what they
  /// need of a whole level of the tree at once. An implementation may send
  /// every request together (one round trip for all); this default asks
  /// one by one.
  virtual std::vector<AXResult<std::vector<AXValue>>> copyAttributeValuesOfEach(
      std::span<const AXAttributeRead> reads) {
    std::vector<AXResult<std::vector<AXValue>>> answers;
    answers.reserve(reads.size());
    for (const auto& read : reads)
      answers.push_back(copyMultipleAttributeValues(read.element, read.attributes));
    return answers;
  }
  /// The same names for every element.
  std::vector<AXResult<std::vector<AXValue>>> copyMultipleAttributeValuesOfEach(
      std::span<const AXElement> elements, std::span<const std::string_view> attributes) {
    std::vector<AXAttributeRead> reads;
    reads.reserve(elements.size());
    for (const auto& element : elements) reads.push_back({element, attributes});
    return copyAttributeValuesOfEach(reads);
  }
  /// The values of `attributes` for `element` when this context holds all
  /// of them already and would send no request for them (what it fetched
  /// for the running scan); none otherwise. A value given here is the one a
  /// read would give now. Readers use it to leave out requests whose answer
  /// could not matter. This default holds nothing.
  virtual std::optional<std::vector<AXValue>> knownAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) {
    (void)element;
    (void)attributes;
    return std::nullopt;
  }
  virtual AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element,
                                                            std::string_view attribute,
                                                            const AXSearchPredicate& parameter) = 0;
  virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) = 0;
  virtual AXResult<void> performAction(const AXElement& element, std::string_view action) = 0;
  virtual AXResult<void> setAttributeValue(const AXElement& element, std::string_view attribute,
                                           bool value) = 0;
  /// The window-server number of an accessible window; an error or 0 when it
  /// is not known for certain.
  virtual AXResult<WindowID> windowNumber(const AXElement& window) = 0;
  /// What the application of `application` may still be publishing of
  /// what it was asked for moments ago: its web content, or only the frames
  /// of the elements its pages already list. A walk that finds nothing to
  /// label in its web content yet should look again shortly; for frames,
  /// only while a page has no frame of its own yet or listed elements.
  /// Platforms that publish content at once say `nothing`.
  virtual WebContentPending pendingWebContent(const AXElement& /*application*/) {
    return WebContentPending::nothing;
  }
  /// Makes first contact with an application ahead of any scan, so that the
  /// scan that follows a chord finds it as a later one would: its process,
  /// the connection that serves it, its toolkit, a toolkit that builds its
  /// tree only when asked woken, and one that frames its page only once
  /// asked for a frame asked. Reads no element for later use. A null
  /// `application` only opens this context's connection. This default does
  /// nothing (an in-memory tree needs no contact).
  virtual void prepareApplication(const AXElement& application) { (void)application; }
  /// Drops what was learned of an application whose process has gone: its
  /// connection, process and toolkit. This default does nothing.
  virtual void forgetApplication(const AXElement& application) { (void)application; }
  /// `windowNumber` of each window, in order. An implementation may ask for
  /// many together (hundreds per round trip); this default asks one by one.
  virtual std::vector<AXResult<WindowID>> windowNumbers(std::span<const AXElement> windows) {
    std::vector<AXResult<WindowID>> numbers;
    numbers.reserve(windows.size());
    for (const auto& window : windows) numbers.push_back(windowNumber(window));
    return numbers;
  }
};

/// A window and where, in global space, the content an application reports
/// relative to it begins.
struct WindowOrigin {
  WindowID id{0};
  GlobalPoint origin;
  bool operator==(const WindowOrigin&) const = default;
};

/// What the accessibility layer asks of the window system: accessible
/// windows carry no window numbers, activation goes through the window
/// manager, and which application is frontmost is the window system's fact.
/// Each member may be left empty; the layer then knows no windows, cannot
/// raise and sees no frontmost application.
struct AXWindowSystem {
  /// The mapped client windows of `pid`, in the window manager's order.
  std::function<std::vector<ClientWindow>(PID)> clientWindows;
  /// The process of the active window.
  std::function<std::optional<PID>()> activePID;
  /// Activates and raises a window; false when that could not be asked.
  std::function<bool(WindowID)> activate;
  /// Whether every extent `pid` reports is relative to its window, whatever
  /// its toolkit (on Wayland, where clients know no global coordinates); its
  /// extents are then moved by its window's content origin. Absent: only
  /// toolkits known to do so (GTK 4) are.
  std::function<bool(PID)> extentsRelativeToWindow;
  /// Pairs an accessible window of `pid` whose extents are relative to it
  /// (so only its frame's size tells) with its window: the window and the
  /// global point that the origin of the coordinates it reports stands for.
  /// None when not certain. Absent: paired by size with `clientWindows`.
  std::function<std::optional<WindowOrigin>(PID pid, const GlobalRect& frame, std::string_view name)>
      pairRelativeWindow;
  /// Puts the accessibility bus address where toolkits look for it on the
  /// display, unless one is there already.
  std::function<void(const std::string& address)> publishBusAddress;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::AXElement> {
  std::size_t operator()(const glintkey::AXElement& e) const { return glintkey::hashAll(e.bus, e.path); }
};
