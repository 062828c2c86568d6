// What a front end (the station window, the console station, a test) hands
// the station core: its text boxes and dialogs, and the observer through
// which it hears what changed. Every call is made on the station's thread;
// the modal ones (font dialogs, input box, open-file dialog, message boxes)
// return when the operator has answered.
#pragma once

#include <string>
#include <string_view>

#include "station/message_box.h"
#include "station/program_launcher.h"
#include "station/sound/status.h"
#include "terminal/text_box.h"

// The system clipboard, as plain text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; empty when it holds none.
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// A modal box with a caption, a prompt and a one-line edit.
class InputBox {
 public:
  virtual ~InputBox() = default;
  // Shows the box with defaultText in the edit. OK gives the edited text;
  // Cancel (or closing the box) gives defaultText back.
  virtual std::string Ask(const std::string& caption, const std::string& prompt, const std::string& defaultText) = 0;
};

// A modal question with Yes and No.
class QuestionBox {
 public:
  virtual ~QuestionBox() = default;
  // True for Yes.
  virtual bool Confirm(const std::string& caption, const std::string& question) = 0;
};

// The modal open-file dialog, without a file-type filter.
class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  // startFolder and proposedName may be empty. True with the chosen file's
  // full path in chosen; false when the operator cancelled.
  virtual bool Choose(const std::string& startFolder, const std::string& proposedName, std::string& chosen) = 0;
};

// Opens a page (a local file or a web address) in the desktop's viewer,
// without waiting. Failures are not reported.
class PageViewer {
 public:
  virtual ~PageViewer() = default;
  virtual void Open(const std::string& page) = 0;
};

// The system's default beep.
class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep() = 0;
};

// What a front end hears from the station. Every method has an empty
// default; each is called on the station's thread from inside a command or
// a handled notice, and must not call back into the station core.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // After every refresh of the status bar and the needles (up to 62.5 times a
  // second while receiving). status stays valid until the next refresh.
  virtual void StatusRefreshed(const StationStatus& status) {}
  // The receive box grew by text (received, echoed or a time stamp; a line
  // break is CR LF), or lost its last count characters (a received
  // backspace). The receive box itself has already changed.
  virtual void ReceivedTextAppended(std::string_view text) {}
  virtual void ReceivedTextRemoved(std::size_t count) {}
  // One spectrum column of the waterfall: power per bin, count bins (512),
  // valid only during the call.
  virtual void SpectrumColumn(const float* power, int count) {}
  // The send buttons' labels changed (a button defined, Preferences OK): the
  // front end shows them again (UpdateSendButtons).
  virtual void SendButtonsChanged() {}
  // Exit has stopped reception and transmission and is about to save the
  // settings: the last moment to show the final state.
  virtual void StationClosing() {}
};

// The parts of a front end, all borrowed: they must outlive the core.
struct FrontEnd {
  TextBox& rxBox;               // RichEdit1: the receive box
  TextBox& txBox;               // EditHell: the transmit box
  FontDialog& rxFontDialog;
  FontDialog& txFontDialog;
  MessageBox& messages;
  QuestionBox& questions;
  Clipboard& clipboard;
  InputBox& inputBox;
  OpenFileDialog& openFile;
  ProgramLauncher& launcher;    // outside programs and the PTT driver program
  PageViewer& pages;            // help page, callbook page, web pages
  Beeper& beeper;
};
