#pragma once
// A drop-down list whose entries keep their original bytes beside their shown text, and whose
// typed search selects the first entry beginning with what was typed within half a second.

#include <QComboBox>
#include <QElapsedTimer>
#include <string>

class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);

  // Adds an entry at the end: `bytes` as held, `shown` (UTF-8) as the operator reads it.
  void AddItem(const std::string& bytes, const std::string& shown);
  void ClearItems();
  // The chosen entry's original bytes, or "" when none is chosen.
  std::string Text() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool TypeToSearch(const QString& typed);
  QString typed_;
  QElapsedTimer sinceKey_;
};
