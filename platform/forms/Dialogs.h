#pragma once
// Everything the program tells the operator: message box, confirmation box, silent stop,
// message-and-stop, and the boxes of the failure handlers.

#include <string>
#include <string_view>

class Exception;
class QString;

namespace forms {

constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// A modal box captioned with the application title, the text and one "OK" button.
void MessageBox(std::string_view text);
// The same box for a text already decoded, such as a notice that names paths (UTF-8).
void ShowMessage(const QString& text);

// A modal box captioned "Confirm" with the question icon and "&Yes" / "&No"; gives mrYes, mrNo,
// or mrCancel when it is closed without an answer.
int ConfirmationBox(std::string_view question);

// The silent stop: throws EAbort.
[[noreturn]] void Abort();

// MessageBox(text), then Abort().
[[noreturn]] void MessageAndStop(std::string_view text);

// The failure's text as the failure box shows it: "." added when the text is not empty and its last
// byte is above '.'.
std::string FailureBoxText(std::string_view text);

// The failure box: application title, FailureBoxText, stop icon, one OK button.
void FailureBox(const Exception& failure);

// The last-chance box's text: "Exception %s in module %s at %p.\r\n%s%s\r\n".
std::string LastChanceText(const Exception& failure);

// The last-chance box: "Application Error", stop icon, OK, owned by no window.
void LastChanceBox(const Exception& failure);

}  // namespace forms
