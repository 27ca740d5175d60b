#pragma once
// Buttons answer their accelerator letter without Alt while any of them has the focus, and Enter
// presses the focused one, as the legacy buttons did.

#include <QList>

class QPushButton;

namespace forms {

void InstallButtonKeys(const QList<QPushButton*>& buttons);

}  // namespace forms
