#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace glintkey {

class SettingsModel;

/// The settings window's part about labels: the label letters (an entry,
/// taken when it loses focus or on Return, and a button back to the
/// keyboard layout's own letters), why entered letters were refused, and a
/// small legend of the keys that choose what a label does. Drawn from the
/// model, like the rest of the window.
class LabelLettersSection final : public QFrame {
 public:
  /// The legend's text.
  static const QString& legend();

  explicit LabelLettersSection(SettingsModel& model, QWidget* parent = nullptr);

  void render();

 private:
  SettingsModel& model_;
  QLineEdit* letters_;
  QPushButton* followLayout_;
  QLabel* error_;
  QLabel* source_;
};

}  // namespace glintkey
