#pragma once

#include <string_view>

namespace glintkey::AutomationChannel {

/// Name of the notification that carries one request.
inline constexpr std::string_view command = "com.orvello.Glintkey.automation.command";
/// Key of the notification's user info whose value is the request's JSON text.
inline constexpr std::string_view payloadKey = "json";
/// Command-line argument that marks a launch under automation.
inline constexpr std::string_view launchArgument = "--automation";

}  // namespace glintkey::AutomationChannel
