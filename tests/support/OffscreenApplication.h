#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

namespace glintkey {

/// Makes the one QApplication of a widget test process, on Qt's offscreen
/// platform so no display is needed. It lives as long as the process.
inline void ensureOffscreenApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "glintkey_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace glintkey
