// The receive log: every character shown in the receive box, appended to a
// plain text file with CR LF line ends, across runs.
//
// The file is opened by the first write and stays open until the log is
// destroyed. Each Write goes to the file at once, with no buffering in the
// program, so that nothing already shown is lost if the program dies. A file
// that cannot be opened is tried again on the next Write; the text of the
// failed call is lost. Failures are not reported.
#pragma once

#include <string>
#include <string_view>

class ReceiveLog {
 public:
  explicit ReceiveLog(std::string fileName);
  ~ReceiveLog();
  ReceiveLog(const ReceiveLog&) = delete;
  ReceiveLog& operator=(const ReceiveLog&) = delete;

  void Write(std::string_view text);
  bool IsOpen() const { return logHandle >= 0; }
  const std::string& FileName() const { return logFileName; }

 private:
  std::string logFileName;
  int logHandle = -1;  // file descriptor; negative while not open
};
