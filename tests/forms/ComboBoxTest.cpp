// The company pickers: original bytes kept, nothing chosen until the operator chooses, and the
// typed search that selects the first entry beginning with what was typed.

#include <gtest/gtest.h>

#include <ostream>

#include <QAbstractItemView>
#include <QTest>
#include <string>

#include "forms/ComboBox.h"

namespace {

// Checks a drop-down list that keeps raw byte entries beside their displayed text, first through
// direct calls and then through simulated typing. The direct tests add, choose and clear entries
// and read back the count, index and texts. The typing tests take rows of keys and expected entry,
// and run each row twice: with the list closed the keys go to the box itself, with it open they go
// to the list's view.
TEST(ComboBox, KeepsEntriesAsAddedAndChoosesNone) {
  TComboBox box;
  box.AddItem("B", "B");
  box.AddItem("A", "A");
  box.AddItem("B", "B");
  EXPECT_EQ(box.count(), 3);
  EXPECT_EQ(box.itemText(0), "B");
  EXPECT_EQ(box.itemText(1), "A");
  EXPECT_EQ(box.currentIndex(), -1);
  EXPECT_EQ(box.Text(), "");
  EXPECT_FALSE(box.isEditable());
  EXPECT_EQ(box.maxVisibleItems(), 8);

  // QComboBox by itself makes the first entry added to an empty list current. The box must
  // suppress that after ClearItems too, yet must not drop a choice already made when another entry
  // is added.
  box.setCurrentIndex(1);
  box.AddItem("C", "C");
  EXPECT_EQ(box.Text(), "A");

  box.ClearItems();
  box.AddItem("D", "D");
  EXPECT_EQ(box.currentIndex(), -1);
}

TEST(ComboBox, TextGivesTheEntrysOriginalBytes) {
  TComboBox box;
  // The first argument holds the Windows-1252 bytes, which Text() returns; the second is the UTF-8
  // text displayed. The literal is split because a hex escape would otherwise swallow the
  // following "a".
  box.AddItem(
      "Compa\xF1\xED"
      "a  ",
      "Compañía  ");
  box.setCurrentIndex(0);
  EXPECT_EQ(box.Text(),
            "Compa\xF1\xED"
            "a  ");
  EXPECT_EQ(box.currentText(), QString::fromUtf8("Compañía  "));
}

struct Search {
  const char* name;
  const char* typed;  // '|' is a pause of more than half a second
  const char* chosen;
};
void PrintTo(const Search& value, std::ostream* os) {
  *os << value.name;
}

class TypedSearch : public ::testing::TestWithParam<std::tuple<Search, bool>> {};

TEST_P(TypedSearch, SelectsTheFirstEntryBeginningWithWhatWasTyped) {
  const auto& [search, listOpen] = GetParam();
  TComboBox box;
  // The order decides the results: "b" meets "B1" before "ba", while "ba" passes over "B1".
  for (const char* code : {"0100", "0200", "A10", "ab2", "B1", "ba", "R1", "R2",
                           "\xD1"
                           "andu"}) {
    box.AddItem(code, QString::fromLatin1(code).toStdString());
  }
  box.show();
  if (listOpen) box.showPopup();
  QWidget* target = listOpen ? static_cast<QWidget*>(box.view()) : &box;
  const QStringList bursts = QString::fromLatin1(search.typed).split(u'|');
  for (qsizetype i = 0; i < bursts.size(); ++i) {
    // The wait outlasts the half second, so "b|a" searches for "b", then afresh for "a", and ends
    // on "A10".
    if (i > 0) QTest::qWait(600);
    for (const QChar c : bursts[i]) {
      // Qt's key codes for these letters equal the capital's Latin-1 code, so 0xF1 is sent as key
      // 0xD1, while the text keeps the case typed.
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
    }
  }
  EXPECT_EQ(box.Text(), search.chosen);
  if (listOpen) {
    // With nothing chosen, as after "x", the view's row is not compared.
    if (box.currentIndex() >= 0) {
      EXPECT_EQ(box.view()->currentIndex().row(), box.currentIndex());
    }
    box.hidePopup();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedSearch,
    ::testing::Combine(
        ::testing::Values(Search{"FirstMatch", "b", "B1"}, Search{"Extended", "ba", "ba"},
                          Search{"WithoutRegardToCase", "BA", "ba"},
                          Search{"SkipsEntriesNotMatchingAll", "ab", "ab2"},
                          Search{"Digits", "02", "0200"},
                          Search{"RepeatedLetterDoesNotCycle", "rr", "R1"},
                          Search{"PauseStartsAfresh", "b|a", "A10"},
                          Search{"PauseThenSameLetterFindsTheFirstAgain", "r|r", "R1"},
                          Search{"NoMatchChoosesNothing", "x", ""},
                          Search{"AccentedLetter", "\xF1",
                                 "\xD1"
                                 "andu"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_ListOpen" : "_ListClosed");
    });

}  // namespace
