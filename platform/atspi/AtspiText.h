#pragma once

#include <string_view>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiConnections.h"

namespace glintkey {

/// The accessible name (`AXAttribute::title`) or the whole text
/// (`AXAttribute::value`, from the Text interface of an entry, a text view
/// or a label) of `element`, as a string value; what a copy puts on the
/// clipboard.
AXResult<AXValue> readAtspiText(AtspiConnections& connections, const AXElement& element,
                                std::string_view attribute);

/// `Accessibility::copyWordsOfEach` over AT-SPI: the Name and Description
/// properties and, where asked, the Text interface's whole text, the
/// requests of many elements sent together.
std::vector<std::string> readAtspiWordsOfEach(AtspiConnections& connections,
                                              std::span<const AXWordsRead> reads);

}  // namespace glintkey
