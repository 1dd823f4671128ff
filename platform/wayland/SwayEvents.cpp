/*
 * Turns the frames of a subscribed compositor connection into handler calls on the main loop.
 * `start` subscribes with an ordinary request before the object exists, and the constructor then
 * watches the socket, so a wake-up leads to `onReadable`. Both a failed read and a shutdown event
 * go through `end`, whose `watching_` flag makes later wake-ups do nothing.
 */
#include "platform/wayland/SwayEvents.h"

#include <nlohmann/json.hpp>

#include "platform/wayland/SwayTree.h"

namespace glintkey {

Result<std::unique_ptr<SwayEvents>, std::string> SwayEvents::start(
    MainLoop& loop, std::unique_ptr<sway::IpcConnection> connection, Handlers handlers) {
  // sway 1.7 has no output events (asking for them fails the whole
  // subscription); an output that comes or goes moves workspaces, which
  // workspace events report.
  auto reply =
      connection->request(sway::MessageType::subscribe, R"(["window","workspace","binding","shutdown"])");
  if (!reply) return fail(reply.error());
  const auto answer = nlohmann::json::parse(reply.value(), nullptr, false);
  // Parsing without exceptions gives a discarded value for malformed text, which is no object, so
  // that is refused here too.
  if (!answer.is_object() || !answer.contains("success") || answer["success"] != true)
    return fail("the compositor refused the event subscription: " + reply.value());
  std::unique_ptr<SwayEvents> events(new SwayEvents(loop, std::move(connection), std::move(handlers)));
  // Events that came with the subscription's reply are read at once.
  SwayEvents* self = events.get();
  loop.post([self] { self->onReadable(); });
  return events;
}

SwayEvents::SwayEvents(MainLoop& loop, std::unique_ptr<sway::IpcConnection> connection, Handlers handlers)
    : loop_(loop), connection_(std::move(connection)), handlers_(std::move(handlers)) {
  loop_.watch(connection_->fd(), [this] { onReadable(); });
  watching_ = true;
}

SwayEvents::~SwayEvents() {
  if (watching_) loop_.unwatch(connection_->fd());
}

void SwayEvents::end() {
  if (!watching_) return;
  loop_.unwatch(connection_->fd());
  // Cleared before the handler runs, so a second `end` or the destructor does not unwatch again
  // and `ended` is not repeated.
  watching_ = false;
  if (handlers_.ended) handlers_.ended();
}

void SwayEvents::onReadable() {
  if (!watching_) return;
  auto frames = connection_->readEvents();
  if (!frames) {
    end();
    return;
  }
  // Folds a batch into one call: three window events in one read give a single `layoutChanged`
  // after the loop. A shutdown in the batch returns before it.
  bool changed = false;
  for (const auto& frame : frames.value()) {
    switch (static_cast<sway::EventType>(frame.type)) {
      case sway::EventType::window:
      case sway::EventType::workspace:
      case sway::EventType::output:
        changed = true;
        break;
      case sway::EventType::binding:
        if (handlers_.binding) {
          if (const auto command = sway::bindingEventCommand(frame.payload); !command.empty())
            handlers_.binding(command);
        }
        break;
      case sway::EventType::shutdown:
        end();
        return;
    }
  }
  if (changed && handlers_.layoutChanged) handlers_.layoutChanged();
}

}  // namespace glintkey
