/*
 * Turns plain key presses on a focused button into clicks: one event filter, shared by the buttons
 * of a group, clicks the focused one on Enter or the first whose caption marks the typed letter.
 */
#include "ButtonKeys.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace forms {
namespace {

// The letter after the single '&' of a caption ("&&" is a literal ampersand), or none.
QChar Mnemonic(const QString& caption) {
  // Both characters of "&&" are skipped, so "A&&B &Close" gives C, not B. An ampersand at the very
  // end marks nothing.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return caption[i + 1];
    ++i;
  }
  return {};
}

class ButtonKeys : public QObject {
 public:
  ButtonKeys(const QList<QPushButton*>& buttons, QObject* parent) : QObject(parent) {
    for (QPushButton* button : buttons) buttons_.append(button);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (auto* focused = qobject_cast<QPushButton*>(watched)) focused->click();
      return true;
    }
    const QString text = key->text();
    if (text.size() != 1 || !text.front().isLetter()) return false;
    for (const QPointer<QPushButton>& button : buttons_) {
      // A destroyed button reads as null and is passed over. Captions are read at each key, so a
      // changed one counts at once.
      const QChar letter = button ? Mnemonic(button->text()) : QChar();
      if (!letter.isNull() && letter.toUpper() == text.front().toUpper()) {
        button->click();
        return true;
      }
    }
    return false;
  }

 private:
  QList<QPointer<QPushButton>> buttons_;
};

}  // namespace

void InstallButtonKeys(const QList<QPushButton*>& buttons) {
  if (buttons.isEmpty()) return;
  // The first button owns the filter, so the other buttons lose these keys when it is destroyed.
  auto* keys = new ButtonKeys(buttons, buttons.front());
  for (QPushButton* button : buttons) button->installEventFilter(keys);
}

}  // namespace forms
