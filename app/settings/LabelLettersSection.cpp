/*
 * Builds the panel where label letters are edited and keeps it in step with the settings model.
 * Input goes one way: the entry and the button only call the model, and its changed signal brings
 * the result back through render, which rereads everything. No letters are checked here; a refusal
 * arrives as the model's error text. The section holds the model by reference, so the model must
 * outlive it.
 */
#include "app/settings/LabelLettersSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/SettingsModel.h"

namespace glintkey {

namespace {

QString q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The placeholder colour role dims the text through the palette, so it follows the desktop theme.
// Plain text format keeps Qt from reading markup into the words.
QLabel* secondaryLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

// Built on the first call and kept until the process ends, so the returned reference stays valid.
const QString& LabelLettersSection::legend() {
  static const QString text = QStringLiteral(
      "Type a label to click it. On its last letter hold Shift for a right click, Ctrl for "
      "Ctrl+click, Alt for a double click.\n"
      "Tab: next action (click, right, double, middle, hover, drag, copy, scroll). Return: repeat until "
      "Esc. Backspace: take back a letter. Esc: close.\n"
      "/: search by words; Return presses the one match or lets the letters pick among several; Esc "
      "leaves the search.\n"
      "Scroll: pick an area, then j k or \u2193 \u2191 a step, d u half a page, Space a page (with Shift "
      "up), h l or \u2190 \u2192 sideways, Home End; Esc ends.");
  return text;
}

LabelLettersSection::LabelLettersSection(SettingsModel& model, QWidget* parent)
    : QFrame(parent), model_(model) {
  setObjectName("labelLettersSection");
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);

  auto* line = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Label letters"), this);
  title->setTextFormat(Qt::PlainText);
  line->addWidget(title, 0, Qt::AlignVCenter);
  letters_ = new QLineEdit(this);
  letters_->setObjectName("labelLetters");
  letters_->setMaxLength(26);
  line->addWidget(letters_, 1, Qt::AlignVCenter);
  followLayout_ = new QPushButton(QStringLiteral("Use Layout's"), this);
  followLayout_->setObjectName("followLayoutLetters");
  line->addWidget(followLayout_, 0, Qt::AlignVCenter);
  column->addLayout(line);

  source_ = secondaryLabel(QString(), this, "labelLettersSource");
  column->addWidget(source_);
  error_ = new QLabel(this);
  error_->setObjectName("labelLettersError");
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
  error_->setPalette(red);
  column->addWidget(error_);
  column->addWidget(secondaryLabel(legend(), this, "keysLegend"));

  // Qt emits this on Return and again when focus leaves, so the comparison keeps letters the model
  // already holds from being chosen twice.
  connect(letters_, &QLineEdit::editingFinished, this, [this] {
    const QByteArray text = letters_->text().toUtf8();
    if (text.toStdString() != model_.letters()) model_.chooseLetters(text.toStdString());
  });
  connect(followLayout_, &QPushButton::clicked, this, [this] { model_.followLayoutLetters(); });
  connect(&model_, &SettingsModel::changed, this, &LabelLettersSection::render);
  // Has to come after all the widgets exist, since it writes to each of them.
  render();
}

// A focused entry is left alone, so a model change can't overwrite half-typed letters; it catches
// up at the next render without focus.
void LabelLettersSection::render() {
  // Refused letters stay in the entry to be corrected.
  if (model_.lettersError().empty() && !letters_->hasFocus()) letters_->setText(q(model_.letters()));
  followLayout_->setEnabled(!model_.lettersFollowLayout());
  source_->setText(model_.lettersFollowLayout() ? QStringLiteral("The keyboard layout's own letters.")
                                                : QStringLiteral("Your letters."));
  error_->setText(q(model_.lettersError()));
  // A hidden label takes no room in the column, so no gap stays when there is no error.
  error_->setVisible(!model_.lettersError().empty());
}

}  // namespace glintkey
