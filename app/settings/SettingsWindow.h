// app/settings/: the settings kept across restarts, and the settings and setup window with its model.
#pragma once

#include <QColor>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/SettingsModel.h"
#include "core/SetupGuide.h"

class QBoxLayout;
class QCheckBox;

namespace glintkey {

/// A key-down as the chord recorder takes it.
struct RecordedKey {
  uint16_t keyCode = 0;
  Modifiers modifiers;
  bool operator==(const RecordedKey&) const = default;
};

/// Key-down events of the whole application, offered to the handler before
/// any window or shortcut sees them. Presses of the modifier keys themselves
/// are swallowed without reaching the handler: a chord is taken when its
/// main key goes down.
class QtKeyMonitor final : public QObject, public KeyDownMonitor {
 public:
  /// The key code of an event, or none when the key has no virtual key code.
  /// The platform's wiring gives it: native key codes differ between window
  /// systems.
  using Translator = std::function<std::optional<RecordedKey>(const QKeyEvent&)>;
  /// Handed to the handler for a key without a virtual key code, so that it
  /// is refused like any other key that cannot be a trigger.
  static constexpr uint16_t unknownKeyCode = 0xFFFF;

  explicit QtKeyMonitor(Translator translator, QObject* parent = nullptr);
  ~QtKeyMonitor() override;

  /// The modifiers Qt reports for the event (Meta, which is Super, as command).
  static Modifiers modifiersOf(const QKeyEvent& event);

  void install(Handler handler) override;
  void remove() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Translator translator_;
  std::optional<Handler> handler_;
};

/// The marker in front of a setup step: a green check mark when the step is
/// done, else its number in a circle, in the accent colour when it is the
/// current step and dimmed otherwise.
class StepMark final : public QWidget {
 public:
  StepMark(SetupStep step, QWidget* parent = nullptr);
  void render(const SetupGuide& guide);

  bool isDone() const { return done_; }
  int number() const { return number_; }
  QColor colour() const { return colour_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SetupStep step_;
  int number_;
  bool done_ = false;
  QColor colour_;
};

/// The content of the settings and setup window, drawn from the model. Holds
/// no state of its own; every control calls one of the model's operations.
class SettingsView final : public QWidget {
 public:
  /// The content's fixed width.
  static constexpr int width = 480;

  explicit SettingsView(SettingsModel& model, QWidget* parent = nullptr);
  ~SettingsView() override;

  /// Brings every widget up to date with the model.
  void render();
  /// The button Return presses now, if any.
  QPushButton* returnButton() const;

 private:
  struct Widgets;

  // The view is built section by section, top to bottom.
  QWidget* makeHeader();
  QWidget* makeSteps();
  void addAccessStep(QWidget* steps);
  void addShortcutStep(QWidget* steps);
  void addNextAction(QWidget* steps);
  QWidget* makeOptions();
  QBoxLayout* makeBottomBar();

  SettingsModel& model_;
  /// Pointers to the child widgets render() updates; Qt's parent chain owns them.
  std::unique_ptr<Widgets> w_;
};

/// The settings and setup window. Created once and kept; closing hides it.
/// Main thread only.
class SettingsWindow final : public QWidget {
 public:
  struct Services {
    SettingsController& controller;
    AccessibilityTrust& trust;
    LoginItems& loginItems;
    StatusItemView& statusItem;
    Defaults& defaults;
    KeyboardCharacters& characters;
  };

  SettingsWindow(Services services, std::optional<std::string> shortVersion,
                 QtKeyMonitor::Translator translator);
  ~SettingsWindow() override;

  /// Refreshes, titles the window after the setup state and brings it to the
  /// front; starts waiting for the permission if it is missing.
  void showSettings();

  SettingsModel& model() { return *model_; }
  SettingsView& view() { return *view_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void comeForward();

  QtKeyMonitor monitor_;
  std::unique_ptr<SettingsModel> model_;
  SettingsView* view_;
};

}  // namespace glintkey
