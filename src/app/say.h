// What kmqt tells the user on standard error: "kmqt: " and one message a line. Every message
// goes out through printable, since it may quote a guest, a file or a profile.
#pragma once
#include <string>

namespace kmqt::app {

// Writes "kmqt: TEXT" and a line end to standard error, TEXT's control bytes shown (its line
// feeds kept).
void say(const std::string& text);
// The same without the "kmqt: " in front (a module's own report names the module first).
void say_plain(const std::string& text);

}  // namespace kmqt::app
