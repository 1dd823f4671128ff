// Two Qt windows of one process, for the desktop tests of labels and presses
// in Qt applications. Prints what happens to its widgets, one line each:
//   "shown <title> <x> <y> <width> <height>"  a window is placed (root coordinates)
//   "clicked <button>"                         a button was clicked or pressed
//   "toggled <box> on|off"                     a check box changed
//   "focus <entry>"                            an entry took the keyboard focus
// The first window, "Qt first", holds a button "Count", a check box
// "Remember" and an entry "Entry"; the second, "Qt second", a button
// "Second". Each window is placed where the arguments say:
//   qt_widgets_target <x1> <y1> <x2> <y2>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

/// An entry that says when it takes the focus: a click gives it, an
/// accessibility press has nothing to give.
class Entry final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    say("focus " + accessibleName().toStdString());
  }
};

QPushButton* addButton(QWidget& window, QVBoxLayout& layout, const QString& name) {
  auto* button = new QPushButton(name, &window);
  button->setMinimumHeight(40);
  QObject::connect(button, &QPushButton::clicked, [name] { say("clicked " + name.toStdString()); });
  layout.addWidget(button);
  return button;
}

void announceWhenPlaced(QWidget& window) {
  // Give the window manager time to place the window before reporting it.
  QTimer::singleShot(700, &window, [&window] {
    const QRect g(window.mapToGlobal(QPoint(0, 0)), window.size());
    say("shown " + window.windowTitle().toStdString() + " " + std::to_string(g.x()) + " " +
        std::to_string(g.y()) + " " + std::to_string(g.width()) + " " + std::to_string(g.height()));
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto at = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };

  QWidget first;
  first.setWindowTitle("Qt first");
  auto* firstLayout = new QVBoxLayout(&first);
  // A button near the top-left, where the second window never reaches.
  addButton(first, *firstLayout, "Count");
  auto* box = new QCheckBox("Remember", &first);
  QObject::connect(box, &QCheckBox::toggled,
                   [](bool on) { say(std::string("toggled Remember ") + (on ? "on" : "off")); });
  firstLayout->addWidget(box);
  auto* entry = new Entry(&first);
  entry->setAccessibleName("Entry");
  firstLayout->addWidget(entry);
  firstLayout->addStretch();
  first.resize(360, 240);
  first.move(at(1, 40), at(2, 40));

  QWidget second;
  second.setWindowTitle("Qt second");
  auto* secondLayout = new QVBoxLayout(&second);
  // At the bottom, where the first window does not cover it.
  secondLayout->addStretch();
  addButton(second, *secondLayout, "Second");
  second.resize(360, 240);
  second.move(at(3, 240), at(4, 200));

  // The first window is mapped first, so it leads the window manager's
  // client list.
  first.show();
  QTimer::singleShot(300, &second, [&second] {
    second.show();
    announceWhenPlaced(second);
  });
  announceWhenPlaced(first);
  return app.exec();
}
