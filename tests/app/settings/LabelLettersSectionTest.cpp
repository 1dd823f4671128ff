/*
 * Checks how a choice of label letters travels from text through SettingsModel to the stored
 * defaults and the controller, and what the model then shows. Fake services stand behind the
 * model, so a test puts a stored value in first, makes a model over it, and afterwards reads both
 * the model and the fakes. The last test takes the same path through the section's widgets, which
 * edit the model they are given.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/LabelLettersSection.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsStore.h"
#include "tests/support/FakeSettingsServices.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

using Strings = std::vector<std::string>;

// The fake layout types only a, k and q, so its own letters are "ak": the
// keys of the standard letters that type anything.
class LabelLettersTest : public ::testing::Test {
 protected:
  // Qt widgets can't be built without an application object, and the last test builds a whole
  // section.
  void SetUp() override { ensureOffscreenApplication(); }
  std::unique_ptr<SettingsModel> makeModel() {
    return std::make_unique<SettingsModel>(fake_.services(), "1.0");
  }
  DefaultsValue stored() const { return fake_.defaults.object(SettingsStore::labelLettersKey); }

  FakeSettingsServices fake_;
};

TEST_F(LabelLettersTest, WithoutAChoiceTheLayoutsLettersShow) {
  const auto model = makeModel();
  EXPECT_EQ(model->letters(), "ak");
  EXPECT_TRUE(model->lettersFollowLayout());
}

TEST_F(LabelLettersTest, StoredLettersShowWhileTheLayoutTypesThem) {
  // A choice must be typeable in full: "qa" uses two of the fake's keys and shows as stored, while
  // "xy" uses none and gives way to "ak". The choice itself still counts, so the model doesn't
  // claim to follow the layout.
  fake_.defaults.values[std::string(SettingsStore::labelLettersKey)] = DefaultsValue::string("qa");
  EXPECT_EQ(makeModel()->letters(), "qa");
  fake_.defaults.values[std::string(SettingsStore::labelLettersKey)] = DefaultsValue::string("xy");
  const auto model = makeModel();
  EXPECT_EQ(model->letters(), "ak");
  EXPECT_FALSE(model->lettersFollowLayout());
}

TEST_F(LabelLettersTest, RefusedLettersAreToldAndNeitherStoredNorApplied) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view error;
  };
  // The messages also fix the order of the checks. A tab is no letter either, yet it gets the
  // message for reserved keys, and "k1" is told about letters, not about the layout.
  const Case cases[] = {
      {"a repeat", "kak", "Use each letter once."},
      {"one letter", "k", "Choose at least 2 letters."},
      {"a digit", "k1", "Use only the letters a to z."},
      {"tab", "ak\t", "Escape, Backspace, Tab and Return can't be label letters. Labels use them."},
      {"untypeable", "az", "The keyboard layout can't type every one of these letters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = makeModel();
    model->chooseLetters(c.text);
    EXPECT_EQ(model->lettersError(), c.error);
    // The fakes are not reset between cases, so an empty list here also covers the cases before.
    EXPECT_TRUE(fake_.defaults.writes.empty());
    EXPECT_TRUE(fake_.controller.configuredLetters.empty());
    EXPECT_EQ(model->letters(), "ak");
  }
}

TEST_F(LabelLettersTest, ChosenLettersAreStoredAndAppliedAndTheLayoutsComeBack) {
  const auto model = makeModel();
  // The refused "kk" leaves an error behind, so the empty error after "QK" shows that a success
  // clears it. Capitals are taken and stored as "qk".
  model->chooseLetters("kk");
  model->chooseLetters("QK");
  EXPECT_EQ(model->lettersError(), "");
  EXPECT_EQ(stored(), DefaultsValue::string("qk"));
  EXPECT_EQ(fake_.controller.configuredLetters, Strings{"qk"});
  EXPECT_EQ(model->letters(), "qk");
  EXPECT_FALSE(model->lettersFollowLayout());

  model->followLayoutLetters();
  EXPECT_EQ(stored(), DefaultsValue::string(""));
  EXPECT_EQ(fake_.controller.configuredLetters, (Strings{"qk", ""}));
  EXPECT_EQ(model->letters(), "ak");
  EXPECT_TRUE(model->lettersFollowLayout());
}

TEST_F(LabelLettersTest, TheSectionEditsTheLettersAndShowsTheKeys) {
  const auto model = makeModel();
  LabelLettersSection section(*model);
  auto* entry = section.findChild<QLineEdit*>("labelLetters");
  auto* follow = section.findChild<QPushButton*>("followLayoutLetters");
  auto* error = section.findChild<QLabel*>("labelLettersError");
  auto* legend = section.findChild<QLabel*>("keysLegend");
  ASSERT_TRUE(entry && follow && error && legend);
  EXPECT_EQ(entry->text(), "ak");
  EXPECT_FALSE(follow->isEnabled());
  for (const char* key : {"Shift", "Ctrl", "Alt", "Tab", "Return", "Esc"}) {
    EXPECT_TRUE(legend->text().contains(key)) << key;
  }

  // setText alone doesn't emit editingFinished, so the test emits it in place of the user leaving
  // the field.
  entry->setText("k");
  emit entry->editingFinished();
  EXPECT_EQ(error->text().toStdString(), "Choose at least 2 letters.");
  // Refused text stays in the field for correction.
  EXPECT_EQ(entry->text(), "k");

  entry->setText("ka");
  emit entry->editingFinished();
  EXPECT_TRUE(error->text().isEmpty());
  EXPECT_EQ(fake_.controller.configuredLetters, Strings{"ka"});
  EXPECT_TRUE(follow->isEnabled());
  // A click on a disabled button does nothing, so this step relies on the choice having enabled
  // it.
  follow->click();
  EXPECT_EQ(entry->text(), "ak");
}

}  // namespace
}  // namespace glintkey
