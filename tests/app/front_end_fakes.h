// Recording stand-ins for every part a front end hands the station core.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/memory_text_box.h"

class RecordingClipboard : public Clipboard {
 public:
  std::string text;
  std::vector<std::string> set;  // every SetText, in order
  std::string Text() const override { return text; }
  void SetText(const std::string& t) override {
    text = t;
    set.push_back(t);
  }
};

// Answers Yes or No as told; records every question.
class ScriptedQuestionBox : public QuestionBox {
 public:
  bool answer = true;
  std::vector<std::string> asked;
  bool Confirm(const std::string&, const std::string& question) override {
    asked.push_back(question);
    return answer;
  }
};

// Answers with the queued answers in order; with none left it answers as
// Cancel does (the default text).
class ScriptedInputBox : public InputBox {
 public:
  struct Asked {
    std::string caption, prompt, defaultText;
  };
  std::deque<std::string> answers;
  std::vector<Asked> asked;
  std::string Ask(const std::string& caption, const std::string& prompt, const std::string& defaultText) override {
    asked.push_back({caption, prompt, defaultText});
    if (answers.empty()) return defaultText;
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Chooses `choice` when it is set, else cancels; records where it opened.
class ScriptedOpenFileDialog : public OpenFileDialog {
 public:
  std::string choice;
  std::vector<std::pair<std::string, std::string>> opened;  // start folder, proposed name
  bool Choose(const std::string& folder, const std::string& name, std::string& chosen) override {
    opened.emplace_back(folder, name);
    if (choice.empty()) return false;
    chosen = choice;
    return true;
  }
};

class RecordingLauncher : public ProgramLauncher {
 public:
  std::vector<std::vector<std::string>> started;
  std::vector<int> ended;
  int Start(const std::vector<std::string>& argv, std::string&) override {
    started.push_back(argv);
    return 4000 + static_cast<int>(started.size());
  }
  void End(int pid) override { ended.push_back(pid); }
};

class RecordingPages : public PageViewer {
 public:
  std::vector<std::string> opened;
  void Open(const std::string& page) override { opened.push_back(page); }
};

class CountingBeeper : public Beeper {
 public:
  int beeps = 0;
  void Beep() override { ++beeps; }
};

// A whole front end of recording parts.
struct RecordingFrontEnd {
  MemoryTextBox rxBox, txBox;
  FixedFontDialog rxFontDialog, txFontDialog;
  RecordingMessageBox messages;
  ScriptedQuestionBox questions;
  RecordingClipboard clipboard;
  ScriptedInputBox inputBox;
  ScriptedOpenFileDialog openFile;
  RecordingLauncher launcher;
  RecordingPages pages;
  CountingBeeper beeper;

  FrontEnd Parts() {
    return FrontEnd{rxBox,    txBox,    rxFontDialog, txFontDialog, messages, questions,
                    clipboard, inputBox, openFile,     launcher,     pages,    beeper};
  }
};
