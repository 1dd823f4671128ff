// A Qt 6 window of our own for the menu tests: a menu bar whose File menu
// holds Alpha, Beta and Gamma, placed at the position given as its two
// arguments. Prints "ready" once the window shows, "activated <item>" when an
// item is chosen, and "menu-key <keycode>" for every key press the open menu
// receives.
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const char* what, const QString& detail = {}) {
  if (detail.isEmpty()) {
    std::printf("%s\n", what);
  } else {
    std::printf("%s %s\n", what, qPrintable(detail));
  }
  std::fflush(stdout);
}

/// Reports the keys a menu receives.
class KeyReporter : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      say("menu-key", QString::number(static_cast<QKeyEvent*>(event)->nativeScanCode()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Glintkey test qt menu");
  QMenu* menu = window.menuBar()->addMenu("File");
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    QObject::connect(menu->addAction(name), &QAction::triggered, [name] { say("activated", name); });
  }
  KeyReporter reporter;
  menu->installEventFilter(&reporter);
  window.resize(400, 200);
  if (argc >= 3) window.move(std::atoi(argv[1]), std::atoi(argv[2]));
  window.show();
  QTimer::singleShot(0, [] { say("ready"); });
  return app.exec();
}
