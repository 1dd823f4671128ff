#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scan/ElementWords.h"
#include "tests/support/FakeAccessibility.h"

namespace glintkey {
namespace {

AXElement el(std::string path) { return {":1.42", "/" + std::move(path)}; }

TEST(ElementWords, TheNameAndForTextRolesTheTextOnLinesOfTheirOwn) {
  testing::FakeAccessibility ax;
  ax.set(el("button"), AXAttribute::title, AXValue{std::string("Save")});
  ax.set(el("button"), AXAttribute::value, AXValue{std::string("never asked")});
  ax.set(el("entry"), AXAttribute::title, AXValue{std::string("Name")});
  ax.set(el("entry"), AXAttribute::value, AXValue{std::string("Ada")});
  ax.set(el("label"), AXAttribute::title, AXValue{std::string("Total")});
  ax.set(el("label"), AXAttribute::value, AXValue{std::string("Total")});
  ax.set(el("gone"), AXAttribute::title, fail(AXError::invalidUIElement));
  const std::vector<WordsRead> reads = {{el("button"), "AXButton"},
                                        {el("entry"), "AXTextField"},
                                        {el("label"), "AXStaticText"},
                                        {el("gone"), "AXLink"}};
  // A button's text is not its words; a label whose text is its name says it once.
  EXPECT_EQ(readElementWords(ax, reads), (std::vector<std::string>{"Save", "Name\nAda", "Total", ""}));
}

}  // namespace
}  // namespace glintkey
