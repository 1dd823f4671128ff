// Renders the application icon, drawn by the program's own icon code, into
// PNG files of the hicolor icon theme: <folder>/<n>x<n>/apps/glintkey.png for
// each size n given. Runs at build time on Qt's offscreen platform.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/look/AppIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: glintkey_render_icons <folder> <size>...\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A build has no session: Qt's warning about the missing runtime folder
  // says nothing about the icons.
  qputenv("QT_LOGGING_RULES", "default.warning=false");
  // The monogram's text needs the fonts a GUI application sets up.
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "glintkey_render_icons: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QImage image = glintkey::AppIcon{static_cast<double>(size)}.image();
    if (!QDir().mkpath(apps) || !image.save(apps + QStringLiteral("/glintkey.png"), "PNG")) {
      std::fprintf(stderr, "glintkey_render_icons: cannot write %s\n", qPrintable(apps));
      return 1;
    }
  }
  return 0;
}
