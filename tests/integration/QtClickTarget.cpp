// A Qt window with one large button, for measuring synthesized clicks: prints
// "at <x> <y>" (the button's centre in root coordinates) once it is shown and
// "clicked" at every click.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPushButton button("target");
  button.resize(400, 300);
  QObject::connect(&button, &QPushButton::clicked, [] {
    std::printf("clicked\n");
    std::fflush(stdout);
  });
  button.show();
  // Give the window manager time to place the window before reporting it.
  QTimer::singleShot(700, [&button] {
    const QPoint centre = button.mapToGlobal(button.rect().center());
    std::printf("at %d %d\n", centre.x(), centre.y());
    std::fflush(stdout);
  });
  return app.exec();
}
