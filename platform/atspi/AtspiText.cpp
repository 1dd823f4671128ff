/*
 * Reads the words of elements over D-Bus, either one attribute of one element or everything an
 * element says, for many at once. Both build calls first, send them through the lane's
 * connections, then judge each reply with errorOf before reading its message. The single read
 * reports an error code, while the read of many leaves an empty string where nothing came back.
 */
#include "platform/atspi/AtspiText.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {

namespace {
constexpr const char* textInterface = "org.a11y.atspi.Text";
}  // namespace

AXResult<AXValue> readAtspiText(AtspiConnections& connections, const AXElement& element,
                                std::string_view attribute) {
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (connections.a11y() == nullptr) return fail(AXError::apiDisabled);
  const bool title = attribute == AXAttribute::title;
  AtspiBus::Call c = title ? connections.getProperty(element, atspi::accessibleInterface, "Name")
                           : connections.call(element, textInterface, "GetText");
  // Offsets 0 to -1 ask for the whole text; a call without a message is left as it is and fails
  // through its reply.
  if (!title && c.message) sd_bus_message_append(c.message.get(), "ii", 0, -1);
  auto reply = connections.sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::attribute);
  if (code != AXError::success) return fail(code);
  std::optional<std::string> text;
  if (title) {
    // A property comes back wrapped in a variant, whereas GetText answers a plain string, so each
    // needs its own reader.
    text = readVariantString(reply.message.get());
  } else if (const char* s = nullptr; sd_bus_message_read(reply.message.get(), "s", &s) >= 0 && s != nullptr) {
    text = s;
  }
  // An empty string still counts as text here; only a reply that can't be read as a string fails.
  if (!text) return fail(AXError::failure);
  return AXValue{std::move(*text)};
}

std::vector<std::string> readAtspiWordsOfEach(AtspiConnections& connections,
                                              std::span<const AXWordsRead> reads) {
  // One slot per read, in the same order, whatever fails.
  std::vector<std::string> words(reads.size());
  if (connections.a11y() == nullptr) return words;
  // Enough for one round trip of every element of a screen, few enough that
  // a slow application delays only its own share.
  constexpr std::size_t kPerRoundTrip = 200;
  // 450 reads go out as 0 to 199, 200 to 399 and 400 to 449.
  for (std::size_t start = 0; start < reads.size(); start += kPerRoundTrip) {
    const std::size_t end = std::min(reads.size(), start + kPerRoundTrip);
    std::vector<AtspiBus::Call> calls;
    // Per element: its calls' first index and whether the text is asked.
    std::vector<std::pair<std::size_t, bool>> asked(end - start, {0, false});
    for (std::size_t i = start; i < end; ++i) {
      const AXWordsRead& read = reads[i];
      if (!isWellFormed(read.element)) continue;
      // Taken before the pushes, so it is the index of this element's Name call: after one element
      // with text and one without, the third starts at 5.
      asked[i - start] = {calls.size(), read.withText};
      calls.push_back(connections.getProperty(read.element, atspi::accessibleInterface, "Name"));
      calls.push_back(connections.getProperty(read.element, atspi::accessibleInterface, "Description"));
      if (read.withText) {
        AtspiBus::Call text = connections.call(read.element, textInterface, "GetText");
        if (text.message) sd_bus_message_append(text.message.get(), "ii", 0, -1);
        calls.push_back(std::move(text));
      }
    }
    if (calls.empty()) continue;
    std::vector<AtspiBus::Reply> replies = connections.send(std::move(calls));
    for (std::size_t i = start; i < end; ++i) {
      // Must be the same test as in the loop above: a skipped element still has the slot {0,
      // false}, which would point at another element's replies.
      if (!isWellFormed(reads[i].element)) continue;
      const auto [first, withText] = asked[i - start];
      std::string& line = words[i];
      const auto add = [&line](const std::optional<std::string>& text) {
        // Compares with the whole line so far: Name and Description both "Save" give one "Save",
        // while "Save" and "Save file" give two lines.
        if (!text || text->empty() || *text == line) return;
        if (!line.empty()) line += '\n';
        line += *text;
      };
      for (std::size_t k = first; k < first + 2 && k < replies.size(); ++k) {
        if (errorOf(replies[k], AtspiRequestKind::attribute) == AXError::success) {
          add(readVariantString(replies[k].message.get()));
        }
      }
      if (withText && first + 2 < replies.size() &&
          errorOf(replies[first + 2], AtspiRequestKind::attribute) == AXError::success) {
        if (const char* s = nullptr;
            sd_bus_message_read(replies[first + 2].message.get(), "s", &s) >= 0 && s) {
          // Copied because s points into the reply's own memory.
          add(std::string(s));
        }
      }
    }
  }
  return words;
}

}  // namespace glintkey
