// The receive log: every character shown in the receive box, appended to a
// plain text file with CR LF line ends, across runs.
//
// The file is opened by the first write and stays open until the log is
// destroyed. Each Write goes to the file at once, with no buffering in the
// program, so that nothing already shown is lost if the program dies. A file
// that cannot be opened is tried again on the next Write; the text of the
// failed call is lost. A failure (no folder, a full disk) is reported once
// through onFailure, naming the file and the reason; after a write that
// works again, the next failure is reported again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class ReceiveLog {
 public:
  explicit ReceiveLog(std::string fileName);
  ~ReceiveLog();
  ReceiveLog(const ReceiveLog&) = delete;
  ReceiveLog& operator=(const ReceiveLog&) = delete;

  void Write(std::string_view text);
  // Told of a failure once per run of failures; may be left empty.
  std::function<void(const std::string& message)> onFailure;
  bool Failing() const { return failing; }
  bool IsOpen() const { return logHandle >= 0; }
  const std::string& FileName() const { return logFileName; }

 private:
  std::string logFileName;
  int logHandle = -1;  // file descriptor; negative while not open
  bool failing = false;  // the last Write failed (and it was reported)
  void Fail(const char* what, int err);
};
