#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "automation/AutomationMessages.h"
#include "core/Result.h"

// JSON form of the automation records.
//
// Object keys are the field names; optional fields are left out when absent.
// A union is an object with exactly one key, its case name, whose value holds
// the payload under its labels ("_0" for an unlabelled payload) or is {} for a
// case without one.
//
// Decoding is strict about shapes and lenient only where JSON itself is:
// - unknown keys of a record or payload are ignored; keys of a union object
//   that name no case are not counted;
// - an optional field that is null decodes as absent; a required one that is
//   null fails;
// - integer fields accept any JSON number whose value is a whole number in the
//   field's range, so 7, 7.0 and 7e0 all read as 7; 7.5, -1 for an unsigned
//   field and 65536 for a 16-bit one fail instead of being rounded or wrapped;
// - double fields accept any JSON number; one beyond double's range (1e400)
//   is refused by the parser as malformed;
// - nesting depth is not limited, and deep input costs no stack: the parser is
//   iterative and only the record shapes are descended.
// Failures come back as values; no JSON library exception leaves these
// functions (only running out of memory throws).

namespace glintkey {

/// Why a JSON text or value could not be read as a wire record.
struct DecodeError {
  enum class Kind {
    /// Not well-formed JSON, or a number that does not fit its field.
    dataCorrupted,
    /// A required key is missing.
    keyNotFound,
    /// A required value is null.
    valueNotFound,
    /// A value has the wrong JSON type, or a union object names no case or several.
    typeMismatch,
  };
  Kind kind = Kind::dataCorrupted;
  /// Where the fault is, from the top of the document: keys joined by ".", list
  /// positions as "[i]" (e.g. "command.press._0[1].chord.keyCode"); empty for
  /// the document itself.
  std::string path;
  std::string description;

  /// "path: description", or the description alone at the top.
  std::string message() const;
  bool operator==(const DecodeError&) const = default;
};

/// Why a record could not be written as JSON text: a number that JSON cannot
/// hold (NaN, infinity) or a string that is not valid UTF-8.
struct EncodeError {
  std::string path;
  std::string description;

  std::string message() const;
  bool operator==(const EncodeError&) const = default;
};

/// The records and unions that have a JSON form.
template <typename T>
concept AutomationWireType =
    std::is_same_v<T, RectDump> || std::is_same_v<T, HintDump> || std::is_same_v<T, TriggerDump> ||
    std::is_same_v<T, AppScanDump> || std::is_same_v<T, StatusItemDuplicateDump> ||
    std::is_same_v<T, ScanDump> || std::is_same_v<T, PerformDump> || std::is_same_v<T, SessionSnapshot> ||
    std::is_same_v<T, AutomationInput> || std::is_same_v<T, AutomationCommand> ||
    std::is_same_v<T, AutomationRequest> || std::is_same_v<T, AutomationReply>;

/// The JSON value of `value`. Non-finite doubles come out as null here (JSON
/// has no way to write them); `encode` refuses them instead.
template <AutomationWireType T>
nlohmann::json toJson(const T& value);

/// Reads `json` as a `T`.
template <AutomationWireType T>
Result<T, DecodeError> fromJson(const nlohmann::json& json);

/// Compact JSON text of `value`; fails rather than write a non-finite number
/// as null or pass on a string that is not valid UTF-8.
template <AutomationWireType T>
Result<std::string, EncodeError> encode(const T& value);

/// Parses `text` and reads it as a `T`.
template <AutomationWireType T>
Result<T, DecodeError> decode(std::string_view text);

}  // namespace glintkey
