#pragma once

#include <string>

#include "app/session/Clipboard.h"

namespace glintkey {

/// The clipboard through Qt: the running program owns what it copied until
/// something else is copied (it stays running in the tray, so what it holds
/// stays pasteable). Also fills the X primary selection, pasted with the
/// middle button. Needs the QGuiApplication.
class QtClipboard final : public Clipboard {
 public:
  void setText(const std::string& text) override;
};

}  // namespace glintkey
