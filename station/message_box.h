// Modal messages to the operator, behind a small interface so that the engine
// can be tested without a window (a recording stand-in takes its place).
#pragma once

#include <string>
#include <vector>

enum class MessageIcon { None, Information, Warning, Error, Question };

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Shows text under caption with the icon and returns when the operator has
  // dismissed it. caption may be empty.
  virtual void Show(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// Keeps every message instead of showing it.
class RecordingMessageBox : public MessageBox {
 public:
  struct Shown {
    std::string caption;
    std::string text;
    MessageIcon icon;
  };
  void Show(const std::string& caption, const std::string& text, MessageIcon icon) override {
    shown.push_back(Shown{caption, text, icon});
  }
  std::vector<Shown> shown;
};
