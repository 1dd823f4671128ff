#pragma once

namespace glintkey::X11OwnClicks {

/// Notes that this process is about to synthesize a button press, so that the
/// keyboard capture does not take it for the user's. Thread-safe.
void expectPress();

/// True, once, for each press announced in the last second: the synthesized
/// press the capture just saw was ours. Presses of other synthesizing clients
/// (remote desktops, on-screen keyboards, scripting tools) share the one
/// synthetic device, so the device alone cannot tell them apart.
bool consumePress();

}  // namespace glintkey::X11OwnClicks
