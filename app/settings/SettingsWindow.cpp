/*
 * Builds the settings and setup window, redraws it from the model and feeds key presses to the
 * chord recorder. Controls call the model; its changed signal runs SettingsView::render, which
 * sets the changeable texts, visibilities and colours again from the model's state. While a chord
 * is recorded, QtKeyMonitor filters the whole application's events and hands translated keys to
 * the model's handler. SettingsWindow owns the monitor, model and view, and ties showing, focus
 * and closing to refreshing, the permission polling and the end of a recording.
 */
#include "app/settings/SettingsWindow.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <array>

#include "app/look/AppIcon.h"
#include "app/look/BadgeStyle.h"
#include "app/look/StatusItemIcon.h"
#include "app/settings/LabelLettersSection.h"
#include "app/settings/SettingsStore.h"

namespace glintkey {

namespace {

const QColor kGreen(52, 199, 89);
const QColor kRed(Qt::red);
const QColor kOrange(255, 149, 0);

// The length is passed explicitly because a string_view need not end in a null byte.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Names the keys that only prepare a chord. The monitor swallows their presses without reporting
// them, so that holding Control does not count as the recorded key.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

QFont titleThreeFont(const QFont& body) {
  QFont font = body;
  // Scales with the user's body font instead of fixing a size: 13 points become 15, and 10 points
  // become about 11.5.
  font.setPointSizeF(body.pointSizeF() * 15.0 / 13.0);
  return font;
}

QFont mediumFont(const QFont& body) {
  QFont font = body;
  font.setWeight(QFont::Medium);
  return font;
}

// Sets a palette role and not a colour, so the text follows later changes of the palette. Compare
// paintText, which fixes one colour in the widget's own palette.
void makeSecondary(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

void paintText(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name != nullptr) l->setObjectName(name);
  // A QLabel guesses the format by default. Plain text keeps a chord name or an error message that
  // contains angle brackets from being read as markup.
  l->setTextFormat(Qt::PlainText);
  return l;
}

QLabel* wrappingLabel(QWidget* parent, const char* name) {
  auto* l = label(QString(), parent, name);
  l->setWordWrap(true);
  return l;
}

QFrame* group(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  // The layout has to stay a QVBoxLayout: makeHeader casts it back to that type to add its row.
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(10);
  return frame;
}

/// One setup step: the mark, then a column of the title line (title, space,
/// trailing) and the content.
QWidget* stepRow(StepMark* mark, const QString& title, QWidget* trailing, QWidget* content, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(10);
  // Aligned to the top, so the mark stays beside the title line when wrapped text makes the
  // content taller.
  layout->addWidget(mark, 0, Qt::AlignTop);
  // Created without a parent; it and the title line get their owner when addLayout puts them into
  // the row.
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  auto* titleLine = new QHBoxLayout;
  auto* titleLabel = label(title, row);
  titleLabel->setFont(mediumFont(row->font()));
  titleLine->addWidget(titleLabel, 0, Qt::AlignVCenter);
  titleLine->addStretch(1);
  titleLine->addWidget(trailing, 0, Qt::AlignVCenter);
  column->addLayout(titleLine);
  column->addWidget(content);
  layout->addLayout(column, 1);
  return row;
}

/// The tray icon as an inline image of rich text, as the tray shows it.
QString inlineStatusItemIcon(const QColor&) {
  const QImage image = StatusItemIcon::colouredImage(2);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // The picture is embedded as data, so the label needs no file or resource. One argument fills
  // both %2 places and makes the icon square. Base64 text contains no percent sign, so the second
  // arg call cannot match anything inside the picture.
  return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\" align=\"middle\">")
      .arg(QString::fromLatin1(png.toBase64()))
      .arg(StatusItemIcon::side);
}

}  // namespace

// --- QtKeyMonitor ---------------------------------------------------------

QtKeyMonitor::QtKeyMonitor(Translator translator, QObject* parent)
    : QObject(parent), translator_(std::move(translator)) {}

// A monitor destroyed in the middle of a recording takes its filter off the application first.
QtKeyMonitor::~QtKeyMonitor() { remove(); }

// Maps Qt's modifier flags to the chord's own: Control with Shift gives the union of control and
// shift. Other flags, such as the keypad one, are dropped, so they do not alter the chord.
Modifiers QtKeyMonitor::modifiersOf(const QKeyEvent& event) {
  const auto flags = event.modifiers();
  Modifiers m;
  if (flags & Qt::MetaModifier) m = m.unionWith(Modifiers::command());
  if (flags & Qt::ShiftModifier) m = m.unionWith(Modifiers::shift());
  if (flags & Qt::AltModifier) m = m.unionWith(Modifiers::option());
  if (flags & Qt::ControlModifier) m = m.unionWith(Modifiers::control());
  return m;
}

void QtKeyMonitor::install(Handler handler) {
  // The filter goes in only when no handler is set; a second install just replaces the handler.
  // This pairs with remove, which takes the filter out and clears the handler together.
  if (!handler_) QCoreApplication::instance()->installEventFilter(this);
  handler_ = std::move(handler);
}

void QtKeyMonitor::remove() {
  if (!handler_) return;
  handler_.reset();
  // The application object may already be gone at shutdown, and then there is no filter left to
  // remove.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QtKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (!handler_) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Claimed, so that no shortcut of the application fires while a chord
    // is recorded; the key then arrives here as a key press.
    event->accept();
    return true;
  }
  // Key releases, mouse events and the rest go on as usual, so the recorder button can still be
  // clicked to cancel.
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // With Control held and then K pressed, the first press ends here and the second arrives with
  // the Control flag set, so one chord is reported.
  if (isModifierKey(key.key())) return true;
  const auto recorded = translator_(key);
  // A key the translator cannot name still reaches the handler, under unknownKeyCode and with its
  // modifiers, so the recorder can respond to it and the press is not lost without a word.
  const RecordedKey chord = recorded.value_or(RecordedKey{unknownKeyCode, modifiersOf(key)});
  // An accepted chord runs stopRecording, which calls remove and resets handler_ during this very
  // call. The local copy keeps the running function and its captures alive until it returns.
  auto handler = *handler_;  // the handler may remove itself
  return handler(chord.keyCode, chord.modifiers);
}

// --- StepMark ---------------------------------------------------------------

StepMark::StepMark(SetupStep step, QWidget* parent) : QWidget(parent), step_(step), number_(0) {
  // The number shown is the step's place in allCases counted from one, so the step at index 0
  // shows 1. Reordering the cases renumbers the marks.
  const auto steps = SetupStep::allCases();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == step) number_ = static_cast<int>(i) + 1;
  }
  setFont(titleThreeFont(font()));
}

QSize StepMark::sizeHint() const {
  // The side follows the font set in the constructor, so mark and title grow together.
  const int side = fontMetrics().height();
  return {side, side};
}

// Picks the colour in order of weight: a done step is green even if it were also current, the
// current one takes the accent colour, and the others stay muted.
void StepMark::render(const SetupGuide& guide) {
  const bool done = guide.isDone(step_);
  QColor colour = palette().color(QPalette::PlaceholderText);
  if (done) {
    colour = kGreen;
  } else if (guide.current() == step_) {
    colour = BadgeStyle::fillBottom();
  }
  setAccessibleName(done ? QStringLiteral("Done") : QStringLiteral("Step %1").arg(number_));
  // The model's changed signal arrives often, so a repaint is asked for only when the look
  // differs. The accessible name is set before this test and is therefore up to date either way.
  if (done == done_ && colour == colour_) return;
  done_ = done;
  colour_ = colour;
  update();
}

void StepMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Leaves one pixel free on each side so the smoothed edge is not cut off. In a 20 by 20 widget
  // the side is 18 and the circle spans 1 to 19.
  const qreal side = std::min(width(), height()) - 2;
  const QRectF circle(1, 1, side, side);
  if (done_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(circle);
    QPainterPath tick;
    // The tick's points are fractions of the side, so it scales with the circle. With side 18 it
    // runs from about (6.0, 10.4) down to (8.9, 13.2) and up to (14.0, 7.5).
    tick.moveTo(circle.left() + side * 0.28, circle.top() + side * 0.52);
    tick.lineTo(circle.left() + side * 0.44, circle.top() + side * 0.68);
    tick.lineTo(circle.left() + side * 0.72, circle.top() + side * 0.36);
    painter.setPen(QPen(Qt::white, side * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    return;
  }
  painter.setPen(QPen(colour_, std::max<qreal>(1, side * 0.07)));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  QFont numberFont = font();
  // A pixel size must be above zero, which the lower bound ensures in a tiny widget. With side 18,
  // 10.8 is cut to 10.
  numberFont.setPixelSize(std::max(1, static_cast<int>(side * 0.6)));
  painter.setFont(numberFont);
  painter.drawText(circle, Qt::AlignCenter, QString::number(number_));
}

// --- SettingsView -------------------------------------------------------------

struct SettingsView::Widgets {
  // The pointers are null until the make and add methods fill them, and render uses them without
  // checking. The widgets themselves belong to their Qt parents, not to this struct.
  QLabel* version = nullptr;

  StepMark* accessMark = nullptr;
  QLabel* accessStatus = nullptr;
  QWidget* accessContent = nullptr;
  QLabel* accessExplanation = nullptr;
  QPushButton* openSystemSettings = nullptr;

  StepMark* shortcutMark = nullptr;
  QPushButton* recorder = nullptr;
  // The recorder's look outside a recording, kept so that render can return to it.
  QPalette recorderPalette;
  QLabel* recordingHint = nullptr;
  QLabel* triggerError = nullptr;
  QWidget* problem = nullptr;
  QLabel* problemText = nullptr;

  QWidget* nextAction = nullptr;
  QLabel* nextText = nullptr;

  QCheckBox* launchAtLogin = nullptr;
  QLabel* loginItemError = nullptr;

  QPushButton* showMe = nullptr;
  QLabel* menuBarHidden = nullptr;
  QLabel* menuBarText = nullptr;

  QPushButton* bottomButton = nullptr;
};

SettingsView::SettingsView(SettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model), w_(std::make_unique<Widgets>()) {
  setFixedWidth(width);
  // Set before the children are built, so that they inherit the accent and the palette saved from
  // the recorder in addShortcutStep already has it.
  QPalette accent = palette();
  accent.setColor(QPalette::Highlight, BadgeStyle::fillBottom());
  setPalette(accent);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(20, 20, 20, 20);
  root->setSpacing(12);
  root->addWidget(makeHeader());
  root->addWidget(makeSteps());
  root->addWidget(makeOptions());
  root->addWidget(new LabelLettersSection(model_, this));
  root->addLayout(makeBottomBar());

  // Connected only after all sections exist, because render touches their widgets. The model
  // finished its own setup before the view was there to listen, so the first render is called by
  // hand.
  connect(&model_, &SettingsModel::changed, this, &SettingsView::render);
  render();
}

// The name, the tagline and the version.
QWidget* SettingsView::makeHeader() {
  auto* header = group(this);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(12);
  row->addWidget(new AppIconView(40, header), 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* name = label(QStringLiteral("Glintkey"), header);
  QFont nameFont = titleThreeFont(font());
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  column->addWidget(name);
  auto* tagline = label(QStringLiteral("Click anything on screen from the keyboard."), header);
  makeSecondary(tagline);
  column->addWidget(tagline);
  row->addLayout(column);
  row->addStretch(1);
  w_->version = label(QString(), header, "version");
  makeSecondary(w_->version);
  row->addWidget(w_->version, 0, Qt::AlignVCenter);
  static_cast<QVBoxLayout*>(header->layout())->addLayout(row);
  return header;
}

QWidget* SettingsView::makeSteps() {
  auto* steps = group(this);
  addAccessStep(steps);
  addShortcutStep(steps);
  addNextAction(steps);
  return steps;
}

void SettingsView::addAccessStep(QWidget* steps) {
  w_->accessMark = new StepMark(SetupStep::access, steps);
  w_->accessMark->setObjectName("accessMark");
  w_->accessStatus = label(QString(), steps, "accessStatus");
  makeSecondary(w_->accessStatus);
  w_->accessContent = new QWidget(steps);
  auto* content = new QVBoxLayout(w_->accessContent);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(6);
  w_->accessExplanation = wrappingLabel(w_->accessContent, "accessExplanation");
  makeSecondary(w_->accessExplanation);
  content->addWidget(w_->accessExplanation);
  w_->openSystemSettings = new QPushButton(QStringLiteral("Turn On Accessibility"), w_->accessContent);
  w_->openSystemSettings->setObjectName("openSystemSettings");
  content->addWidget(w_->openSystemSettings, 0, Qt::AlignLeft);
  connect(w_->openSystemSettings, &QPushButton::clicked, this, [this] { model_.askForAccess(); });
  steps->layout()->addWidget(
      stepRow(w_->accessMark, QStringLiteral("Accessibility"), w_->accessStatus, w_->accessContent, steps));
}

void SettingsView::addShortcutStep(QWidget* steps) {
  w_->shortcutMark = new StepMark(SetupStep::shortcut, steps);
  w_->shortcutMark->setObjectName("shortcutMark");
  w_->recorder = new QPushButton(steps);
  w_->recorder->setObjectName("recorder");
  w_->recorder->setMinimumWidth(120);
  w_->recorder->setMinimumHeight(w_->recorder->sizeHint().height() + 6);  // the large control size
  w_->recorder->setFont(mediumFont(font()));
  // Saved after the button has its parent and before render first tints it; taken later, it could
  // keep the recording colour for good.
  w_->recorderPalette = w_->recorder->palette();
  // The same button starts and cancels. During a recording the monitor swallows key presses, so
  // Space or Return count as chord keys here and do not press it.
  connect(w_->recorder, &QPushButton::clicked, this, [this] {
    if (model_.isRecording()) {
      model_.stopRecording();
    } else {
      model_.startRecording();
    }
  });
  auto* content = new QWidget(steps);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  w_->recordingHint =
      label(QStringLiteral("Press the new shortcut. Escape cancels."), content, "recordingHint");
  makeSecondary(w_->recordingHint);
  layout->addWidget(w_->recordingHint);
  w_->triggerError = wrappingLabel(content, "triggerError");
  paintText(w_->triggerError, kRed);
  layout->addWidget(w_->triggerError);
  // Icon and text share one container, so render shows or hides them with a single call.
  w_->problem = new QWidget(content);
  w_->problem->setObjectName("shortcutProblem");
  auto* problemRow = new QHBoxLayout(w_->problem);
  problemRow->setContentsMargins(0, 0, 0, 0);
  auto* warning = new QLabel(w_->problem);
  warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
  problemRow->addWidget(warning, 0, Qt::AlignTop);
  w_->problemText = wrappingLabel(w_->problem, "shortcutProblemText");
  paintText(w_->problemText, kOrange);
  problemRow->addWidget(w_->problemText, 1);
  layout->addWidget(w_->problem);
  steps->layout()->addWidget(
      stepRow(w_->shortcutMark, QStringLiteral("Shortcut"), w_->recorder, content, steps));
}

void SettingsView::addNextAction(QWidget* steps) {
  w_->nextAction = new QWidget(steps);
  w_->nextAction->setObjectName("nextAction");
  auto* row = new QHBoxLayout(w_->nextAction);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(10);
  auto* symbol = new QLabel(w_->nextAction);
  const QIcon keyboard = QIcon::fromTheme(QStringLiteral("input-keyboard"));
  // An icon theme may lack this symbol; the character stands in for it, and the larger font below
  // matters only in that case.
  if (keyboard.isNull()) {
    symbol->setText(QStringLiteral("⌨"));
  } else {
    symbol->setPixmap(keyboard.pixmap(18, 18));
  }
  symbol->setFont(titleThreeFont(font()));
  makeSecondary(symbol);
  symbol->setAccessibleName(QString());
  row->addWidget(symbol, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  auto* next = label(QStringLiteral("Next"), w_->nextAction);
  next->setFont(mediumFont(font()));
  column->addWidget(next);
  w_->nextText = wrappingLabel(w_->nextAction, "nextText");
  makeSecondary(w_->nextText);
  column->addWidget(w_->nextText);
  row->addLayout(column, 1);
  steps->layout()->addWidget(w_->nextAction);
}

// Launch at login and the tray icon.
QWidget* SettingsView::makeOptions() {
  auto* options = group(this);
  w_->launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), options);
  w_->launchAtLogin->setObjectName("launchAtLogin");
  // The toggled signal also fires when code changes the box, which is why render blocks signals
  // while it shows the model's state. Without that, displaying the state would register or
  // unregister the login item.
  connect(w_->launchAtLogin, &QCheckBox::toggled, this, [this](bool on) { model_.setLaunchAtLogin(on); });
  // An autostart entry needs no approval, so there is no waiting line and
  // no button to a place that approves it.
  options->layout()->addWidget(w_->launchAtLogin);
  w_->loginItemError = wrappingLabel(options, "loginItemError");
  paintText(w_->loginItemError, kRed);
  options->layout()->addWidget(w_->loginItemError);

  auto* menuBar = new QWidget(options);
  auto* column = new QVBoxLayout(menuBar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->addWidget(label(QStringLiteral("Tray icon"), menuBar), 0, Qt::AlignVCenter);
  line->addStretch(1);
  w_->showMe = new QPushButton(QStringLiteral("Show Me"), menuBar);
  w_->showMe->setObjectName("showMe");
  connect(w_->showMe, &QPushButton::clicked, this, [this] { model_.showStatusMenu(); });
  line->addWidget(w_->showMe, 0, Qt::AlignVCenter);
  // This label and the Show Me button share the end of the line; render shows exactly one of them.
  w_->menuBarHidden = label(QStringLiteral("Hidden"), menuBar, "menuBarHidden");
  makeSecondary(w_->menuBarHidden);
  line->addWidget(w_->menuBarHidden, 0, Qt::AlignVCenter);
  column->addLayout(line);
  // Built without the label helper, which fixes plain text: render switches this one between rich
  // text, needed for the inline icon, and plain text.
  w_->menuBarText = new QLabel(menuBar);
  w_->menuBarText->setObjectName("menuBarText");
  w_->menuBarText->setWordWrap(true);
  makeSecondary(w_->menuBarText);
  column->addWidget(w_->menuBarText);
  options->layout()->addWidget(menuBar);
  return options;
}

QBoxLayout* SettingsView::makeBottomBar() {
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  w_->bottomButton = new QPushButton(this);
  w_->bottomButton->setObjectName("bottomButton");
  connect(w_->bottomButton, &QPushButton::clicked, this, [this] {
    // The guide is asked at the moment of the click, with the same test that render uses for the
    // caption; the two must stay in step. Closing goes through closeEvent, which tells the guide
    // that the setup was dismissed.
    if (model_.guide().isComplete) {
      model_.restoreDefaults();
    } else {
      model_.onClose();
    }
  });
  bottom->addWidget(w_->bottomButton);
  return bottom;
}

// Defined here because the unique_ptr needs the complete Widgets type to delete it.
SettingsView::~SettingsView() = default;

// Translates the guide's choice for the Return key into a button, or null when it has none. render
// marks that button as the default and the window's keyPressEvent clicks it, so the look and the
// effect agree.
QPushButton* SettingsView::returnButton() const {
  const auto action = model_.guide().returnAction();
  if (!action) return nullptr;
  switch (*action) {
    case SetupAction::openSystemSettings:
      return w_->openSystemSettings;
    case SetupAction::recordShortcut:
      return w_->recorder;
    case SetupAction::finish:
      return w_->bottomButton;
  }
  return nullptr;
}

// Works from the model alone and remembers nothing of the previous call, so it can run after any
// change and in any state. It must not trigger model operations itself, or a change would lead
// back into render.
void SettingsView::render() {
  const SetupGuide& guide = model_.guide();
  const bool trusted = guide.facts.trusted;
  const bool recording = model_.isRecording();
  const QString chord = q(model_.chord());

  w_->version->setText(q(model_.version()));

  w_->accessMark->render(guide);
  // With no bus at all there is nothing to switch on: the step says how to
  // get one, and the window moves on by itself once it runs.
  const bool busMissing = !trusted && !model_.busMissing().empty();
  // The first match wins: permission, then a missing bus, then a request under way. Without
  // permission or bus the text is "No bus" even if access has been asked for.
  w_->accessStatus->setText(trusted             ? QStringLiteral("On")
                            : busMissing        ? QStringLiteral("No bus")
                            : guide.accessAsked ? QStringLiteral("Waiting…")
                                                : QStringLiteral("Off"));
  w_->accessContent->setVisible(!trusted);
  w_->openSystemSettings->setVisible(!busMissing);
  w_->accessExplanation->setText(
      busMissing ? QStringLiteral("This session has no accessibility bus, so Glintkey cannot see other programs. "
                                  "Install it (sudo apt install at-spi2-core) and log out and back in. This "
                                  "window moves on by itself once the bus runs.")
      : guide.accessAsked
          ? QStringLiteral(
                "Switching the accessibility bus on. This window moves on by itself. Programs that were "
                "already running may need to be started again to show labels.")
          : QStringLiteral("Glintkey needs the accessibility bus to see buttons and click them for you. "
                           "Nothing leaves your computer."));

  w_->shortcutMark->render(guide);
  w_->recorder->setText(recording ? QStringLiteral("Type a shortcut…") : chord);
  // Starts from the saved palette each time, so the tint disappears as soon as the recording ends.
  QPalette recorderPalette = w_->recorderPalette;
  if (recording) recorderPalette.setColor(QPalette::Button, BadgeStyle::fillBottom());
  w_->recorder->setPalette(recorderPalette);
  w_->recordingHint->setVisible(recording);
  const QString triggerError = q(model_.triggerError());
  w_->triggerError->setText(triggerError);
  w_->triggerError->setVisible(!triggerError.isEmpty());
  const auto problem = model_.shortcut().problem(model_.chord());
  // A refused chord's message takes precedence over the shortcut's standing problem. During a
  // recording the problem is held back too, since the live chord has been unregistered on purpose.
  const bool showsProblem = triggerError.isEmpty() && !recording && problem.has_value();
  w_->problemText->setText(showsProblem ? q(*problem) : QString());
  w_->problem->setVisible(showsProblem);

  // Shown once no step is current, which can be before the guide counts as complete: the bottom
  // button then reads "Done".
  w_->nextAction->setVisible(!guide.current().has_value());
  w_->nextText->setText(
      QStringLiteral("Press ") + chord +
      QStringLiteral(" in any app. Then type the letters on a yellow label to click that item."));

  {
    // Showing the state is not the user's toggle.
    const QSignalBlocker quiet(w_->launchAtLogin);
    w_->launchAtLogin->setChecked(model_.launchAtLogin());
  }
  const QString loginItemError = q(model_.loginItemError());
  w_->loginItemError->setText(loginItemError);
  w_->loginItemError->setVisible(!loginItemError.isEmpty());

  const bool iconVisible = model_.menuBarIcon().isVisible();
  w_->showMe->setVisible(iconVisible);
  w_->menuBarHidden->setVisible(!iconVisible);
  // The format is set before the text in both branches, so the markup is never shown as raw
  // characters.
  if (iconVisible) {
    w_->menuBarText->setTextFormat(Qt::RichText);
    w_->menuBarText->setText(
        QStringLiteral("Glintkey lives in the system tray as ") +
        inlineStatusItemIcon(w_->menuBarText->palette().color(QPalette::PlaceholderText)) +
        QStringLiteral(". Opening the app again also brings you here."));
  } else {
    w_->menuBarText->setTextFormat(Qt::PlainText);
    w_->menuBarText->setText(
        QStringLiteral("No system tray is running, so the icon can't show. Start Glintkey again, from your "
                       "applications menu for example, to come back here."));
  }

  // A completed guide offers the defaults; otherwise a remaining step gives "Skip Setup" and none
  // gives "Done". The last two both close the window.
  if (guide.isComplete) {
    w_->bottomButton->setText(QStringLiteral("Restore Defaults"));
  } else {
    w_->bottomButton->setText(guide.current() ? QStringLiteral("Skip Setup") : QStringLiteral("Done"));
  }

  QPushButton* const defaultButton = returnButton();
  // Visits all three buttons so that the previous default loses its mark. With no return action
  // the pointer is null, no button matches, and none is the default.
  for (QPushButton* button : {w_->openSystemSettings, w_->recorder, w_->bottomButton}) {
    button->setDefault(button == defaultButton);
  }
}

// --- SettingsWindow -------------------------------------------------------------

SettingsWindow::SettingsWindow(Services services, std::optional<std::string> shortVersion,
                               QtKeyMonitor::Translator translator)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      monitor_(std::move(translator)) {
  // The model keeps a reference to monitor_, so the monitor must be constructed before it and
  // outlive it.
  model_ = std::make_unique<SettingsModel>(
      SettingsModel::Services{services.controller, services.trust, services.loginItems, services.statusItem,
                              services.defaults, services.characters, monitor_},
      std::move(shortVersion));
  view_ = new SettingsView(*model_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // Ties the window to its content's size hint: it grows and shrinks as render shows and hides
  // parts, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The keys a Linux window closes by; nothing here ends the program.
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
    // Escape does not close the window during a recording: the monitor claims the key before
    // shortcuts are tried, and the model takes it as a cancel.
    auto* shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, this, &QWidget::close);
  }

  // The hooks are set after the model's constructor has run, so anything its first refresh asked
  // for went to the harmless defaults and could not show a half-built window.
  model_->isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  model_->onComeForward = [this] { comeForward(); };
  model_->onClose = [this] { close(); };
  if (services.statusItem.hasButton() && services.statusItem.geometry()) {
    // The status item may keep this callback after the window is gone, so it holds a guarded
    // pointer and does nothing then.
    services.statusItem.observeVisibility([self = QPointer<SettingsWindow>(this)] {
      if (self) self->model_->refreshMenuBarIcon();
    });
  }
}

// Members are destroyed before QWidget's own destructor deletes child widgets. Left to its parent,
// the view would outlive the model it refers to.
SettingsWindow::~SettingsWindow() {
  // The view renders from the model; it goes first.
  delete view_;
}

void SettingsWindow::comeForward() {
  // Shown first, because a hidden window can be neither raised nor activated.
  show();
  raise();
  activateWindow();
}

void SettingsWindow::showSettings() {
  // Refreshed before the title is chosen, since the title depends on the guide. The title is
  // picked once per call and does not change while the window stays open.
  model_->refresh();
  setWindowTitle(model_->guide().isComplete ? QStringLiteral("Glintkey Settings")
                                            : QStringLiteral("Welcome to Glintkey"));
  comeForward();
  model_->startTrustWatch();
}

void SettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  // The user may have changed the permission, login item or tray elsewhere, so coming back
  // measures everything again. Losing focus leaves the trust watch running, which lets the window
  // move on while another program is in front.
  if (isActiveWindow()) {
    model_->refresh();
    model_->startTrustWatch();
  } else {
    // A recording in progress is abandoned when the window loses focus.
    model_->stopRecording();
  }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  // The order matters: stopRecording registers the chord again and refreshes, so the guide has the
  // restored shortcut's facts before it hears of the dismissal. Polling stops too, as nobody is
  // looking at the result.
  model_->stopRecording();
  model_->stopTrustWatch();
  model_->sendGuide(SetupEvent::dismissed());
  event->accept();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  // A plain QWidget, unlike a QDialog, does not press its default button on Return, so the window
  // does it here. Only keys that the focused widget left unhandled arrive.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The guide may name a button that is hidden, such as the one for turning accessibility on
    // when there is no bus. The key then takes the ordinary route below.
    if (QPushButton* button = view_->returnButton(); button != nullptr && button->isVisible()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace glintkey
