// Send buttons: positions, the visibility rule by the panel's width, and the
// define-button steps against a scripted dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/send_buttons.h"

namespace {

// Checks where the twelve send buttons stand, which of them a panel width leaves visible and with
// what caption, and how a button gets a new label and text. Numbers run from 1 to 12 and serve
// directly as indexes, which is why the arrays have 13 entries. DefineSendButton works through a
// dialog passed in, here a scripted one, and stores its answer on OK alone, after which
// SendButtonViews gives the new label as caption.
TEST(SendButtons, PositionsInTwoRows) {
  struct Place {
    int n, left, top;
  };
  // Buttons 9 and 10 stand to the right of 4, and 11 and 12 to the right of 8, so numbers do not
  // run on along a row. The left edges step by 63 up to 243 and by 64 after it.
  const Place places[] = {{1, 54, 4},   {2, 117, 4},  {3, 180, 4},  {4, 243, 4},
                          {9, 307, 4},  {10, 371, 4}, {5, 54, 25},  {6, 117, 25},
                          {7, 180, 25}, {8, 243, 25}, {11, 307, 25}, {12, 371, 25}};
  for (const Place& p : places) {
    EXPECT_EQ(SendButtonPosition(p.n).left, p.left) << p.n;
    EXPECT_EQ(SendButtonPosition(p.n).top, p.top) << p.n;
  }
}

// Which buttons a panel of each width shows: the right-hand pairs go first.
TEST(SendButtons, VisibilityByPanelWidth) {
  struct Case {
    int width;
    std::vector<int> hidden;
  };
  // A button shows from a width of its left edge plus 58: 371 + 58 = 429 for 10 and 12, 307 + 58 =
  // 365 for 9 and 11, 243 + 58 = 301 for 4 and 8. The widths test both sides of these limits.
  const Case cases[] = {
      {800, {}},
      {429, {}},
      {428, {10, 12}},
      {365, {10, 12}},
      {364, {9, 10, 11, 12}},
      {301, {9, 10, 11, 12}},
      {300, {4, 8, 9, 10, 11, 12}},
      {111, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  std::array<std::string, 13> labels;
  for (const Case& c : cases) {
    const auto views = SendButtonViews(labels, c.width);
    std::vector<int> hidden;
    for (int n = 1; n <= 12; ++n) {
      if (!views[n].visible) hidden.push_back(n);
      EXPECT_EQ(views[n].visible, SendButtonVisible(n, c.width));
    }
    EXPECT_EQ(hidden, c.hidden) << "panel width " << c.width;
  }
  // Widening shows them again.
  EXPECT_FALSE(SendButtonVisible(12, 428));
  EXPECT_TRUE(SendButtonVisible(12, 429));
  EXPECT_FALSE(SendButtonVisible(0, 1000));
  EXPECT_FALSE(SendButtonVisible(13, 1000));
}

TEST(SendButtons, CaptionsFromLabels) {
  std::array<std::string, 13> labels;
  labels[1] = "CQ DX";
  labels[7] = "73";
  const auto views = SendButtonViews(labels, 500);
  EXPECT_EQ(views[1].caption, "CQ DX");
  EXPECT_EQ(views[7].caption, "73");
  EXPECT_EQ(views[2].caption, "");
  EXPECT_TRUE(views[2].visible);  // an empty label still gives a working button
}

class ScriptedDialog : public DefineButtonDialog {
 public:
  bool accept = true;
  std::string newLabel, newText;
  std::string shownCaption, shownLabel, shownText;
  int shown = 0;
  bool Execute(const std::string& caption, std::string& label, std::string& text) override {
    ++shown;
    shownCaption = caption;
    shownLabel = label;
    shownText = text;
    // Both strings are overwritten before the refusal, so the cancel test fails if the caller
    // hands in its stored label and text directly.
    if (!accept) {
      label = "changed by a cancelled dialog";
      text = label;
      return false;
    }
    label = newLabel;
    text = newText;
    return true;
  }
};

TEST(DefineButton, CaptionNamesTheButton) {
  EXPECT_EQ(DefineButtonCaption(3), "Define button n.3");
  EXPECT_EQ(DefineButtonCaption(12), "Define button n.12");
}

TEST(DefineButton, OkStoresBothTexts) {
  std::array<std::string, 13> labels, texts;
  labels[7] = "old";
  texts[7] = "old text";
  ScriptedDialog dialog;
  dialog.newLabel = "73";
  dialog.newText = "$OTHER DE $QRZ 73 ";
  ASSERT_TRUE(DefineSendButton(7, labels, texts, dialog));
  EXPECT_EQ(dialog.shownCaption, "Define button n.7");
  EXPECT_EQ(dialog.shownLabel, "old");
  EXPECT_EQ(dialog.shownText, "old text");
  EXPECT_EQ(labels[7], "73");
  EXPECT_EQ(texts[7], "$OTHER DE $QRZ 73 ");
  EXPECT_EQ(SendButtonViews(labels, 500)[7].caption, "73");
}

TEST(DefineButton, CancelChangesNothing) {
  std::array<std::string, 13> labels, texts;
  labels[7] = "old";
  texts[7] = "old text";
  ScriptedDialog dialog;
  dialog.accept = false;
  EXPECT_FALSE(DefineSendButton(7, labels, texts, dialog));
  EXPECT_EQ(labels[7], "old");
  EXPECT_EQ(texts[7], "old text");
}

// An index of 13 is past the end of the arrays, so the number has to be refused before an entry is
// read or the dialog opens.
TEST(DefineButton, NoSuchButton) {
  std::array<std::string, 13> labels, texts;
  ScriptedDialog dialog;
  EXPECT_FALSE(DefineSendButton(0, labels, texts, dialog));
  EXPECT_FALSE(DefineSendButton(13, labels, texts, dialog));
  EXPECT_EQ(dialog.shown, 0);
}

}  // namespace
