#include "app/shell/PlatformChoice.h"

#include <QByteArray>
#include <cstdlib>

#include "app/shell/X11Platform.h"

namespace glintkey {

PlatformKind choosePlatform() { return PlatformKind::x11; }

Result<void, std::string> preparePlatform(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::x11: {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0')
        return fail(std::string("no X display (DISPLAY is not set); `glintkey --demo` runs a headless demo"));
      // Qt picks the X11 platform: the panels, the tray icon and the hot keys
      // must all live on the same display.
      qputenv("QT_QPA_PLATFORM", "xcb");
      return ok();
    }
  }
  return fail(std::string("no such platform"));
}

Result<Platform, std::string> openPlatform(PlatformKind kind, MainLoop& loop) {
  switch (kind) {
    case PlatformKind::x11:
      return openX11Platform(loop);
  }
  return fail(std::string("no such platform"));
}

Result<ScanPlatform, std::string> openScanPlatform(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::x11:
      return openX11ScanPlatform();
  }
  return fail(std::string("no such platform"));
}

}  // namespace glintkey
