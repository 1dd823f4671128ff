#include "automation/AutomationDispatcher.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "automation/AutomationJson.h"

namespace glintkey {

namespace {

/// The `id` of a request that failed to decode, when it is a JSON object
/// with a string `id`; else empty.
std::string salvagedID(std::string_view line) {
  const nlohmann::json json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (!json.is_object()) return {};
  const auto id = json.find("id");
  if (id == json.end() || !id->is_string()) return {};
  return id->get<std::string>();
}

/// The offset of the first byte of `text` that does not belong to a
/// well-formed UTF-8 sequence (overlong forms, surrogates and code points
/// past U+10FFFF included); none when all of it is UTF-8.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

/// `text` with each byte that is not UTF-8 replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto bad = firstInvalidUtf8(text);
    out.append(text.substr(0, bad.value_or(text.size())));
    if (!bad) break;
    out.append("\xEF\xBF\xBD");
    text.remove_prefix(*bad + 1);
  }
  return out;
}

}  // namespace

std::string AutomationDispatcher::handle(std::string_view line) {
  // JSON text is UTF-8: a request that is not cannot be decoded, and its
  // bytes must not reach the reply, which has to be UTF-8 itself. Its id is
  // still made out when the id's own bytes are sound.
  if (const auto bad = firstInvalidUtf8(line)) {
    std::string id = salvagedID(replacingInvalidUtf8(line));
    if (id.find("\xEF\xBF\xBD") != std::string::npos) id.clear();
    return reply(std::move(id), "malformed request: not valid UTF-8 at byte " + std::to_string(*bad));
  }
  auto request = decode<AutomationRequest>(line);
  if (!request) return reply(salvagedID(line), "malformed request: " + request.error().message());

  const AutomationCommand& command = request->command;
  std::optional<std::string> error;
  if (const auto* press = std::get_if<AutomationCommand::Press>(&command.value)) {
    for (const AutomationInput& input : press->inputs) target_.press(input);
  } else if (const auto* configure = std::get_if<AutomationCommand::Configure>(&command.value)) {
    if (configure->chord.empty()) {
      if (auto configured = target_.configure(configure->trigger()); !configured) error = configured.error();
    } else if (const auto named = target_.chordNamed(configure->chord); !named) {
      error = named.error();
    } else if (auto configured = target_.configure(named.value()); !configured) {
      error = configured.error();
    }
  } else if (std::holds_alternative<AutomationCommand::OpenWindow>(command.value)) {
    target_.openWindow();
  }
  // `status` only asks for the snapshot every reply carries.
  return reply(request->id, std::move(error));
}

std::string AutomationDispatcher::oversized() {
  return reply("", "request longer than " + std::to_string(maxRequestBytes) + " bytes");
}

std::string AutomationDispatcher::reply(std::string id, std::optional<std::string> error) {
  AutomationReply answer{std::move(id), std::move(error), target_.snapshot()};
  auto text = encode(answer);
  if (text) return std::move(text).value();
  // A snapshot JSON cannot hold (a non-finite number read from an
  // application) still gets an answer, without the snapshot.
  answer.error = "cannot write the snapshot: " + text.error().message();
  answer.snapshot = {};
  auto bare = encode(answer);
  return bare ? std::move(bare).value() : R"({"id":"","error":"cannot write the reply","snapshot":{}})";
}

}  // namespace glintkey
