/*
 * Keeps each entry's original bytes as item data and finds entries by typing. Keys come through
 * keyPressEvent while the list is closed and through the event filter on its view while it is
 * open; both feed TypeToSearch, so they share one typed prefix and one timer.
 */
#include "ComboBox.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QKeyEvent>

namespace {
constexpr int kDropDownCount = 8;
constexpr qint64 kSearchPauseMs = 500;  // a pause this long starts the typed search afresh

// A character typed for the search: printable, without Ctrl, Alt or Meta.
QString TypedText(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
  const QString text = key.text();
  if (text.isEmpty() || !text.front().isPrint()) return {};
  return text;
}
}  // namespace

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(kDropDownCount);
  view()->installEventFilter(this);
}

void TComboBox::AddItem(const std::string& bytes, const std::string& shown) {
  const bool noneChosen = currentIndex() < 0;
  addItem(QString::fromStdString(shown), QByteArray(bytes.data(), qsizetype(bytes.size())));
  // QComboBox chooses the first entry added to an empty box; the picker chooses none.
  if (noneChosen) setCurrentIndex(-1);
}

void TComboBox::ClearItems() {
  clear();
  typed_.clear();
}

std::string TComboBox::Text() const {
  const int index = currentIndex();
  if (index < 0) return {};
  return itemData(index, Qt::UserRole).toByteArray().toStdString();
}

void TComboBox::keyPressEvent(QKeyEvent* event) {
  const QString typed = TypedText(*event);
  // Printable keys bypass the base class, whose own search would compete with this one. Space
  // counts as typed text too, so it does not open the list.
  if (typed.isEmpty()) {
    QComboBox::keyPressEvent(event);
    return;
  }
  TypeToSearch(typed);
  event->accept();
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view() && event->type() == QEvent::KeyPress) {
    const QString typed = TypedText(*static_cast<QKeyEvent*>(event));
    if (!typed.isEmpty()) {
      // The open list has its own highlight, which must be moved to the entry found. The key is
      // consumed even without a match.
      if (TypeToSearch(typed))
        view()->setCurrentIndex(model()->index(currentIndex(), modelColumn()));
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

bool TComboBox::TypeToSearch(const QString& typed) {
  // The pause is measured from the previous key, not the first: "b" at 0, "e" at 400 and "r" at
  // 800 ms search for "ber".
  if (!sinceKey_.isValid() || sinceKey_.elapsed() >= kSearchPauseMs) typed_.clear();
  sinceKey_.start();
  typed_ += typed;
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(typed_, Qt::CaseInsensitive)) {
      setCurrentIndex(i);
      return true;
    }
  }
  // The choice stays as it was, and the unmatched text is kept until a pause clears it.
  return false;
}
