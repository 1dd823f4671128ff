#include "automation/AutomationDispatcher.h"

#include <nlohmann/json.hpp>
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

}  // namespace

std::string AutomationDispatcher::handle(std::string_view line) {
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
