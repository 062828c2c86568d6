/*
 * Appends text to a file through a POSIX descriptor that Write opens on demand and the destructor
 * closes. Failures to open and to write both go through Fail, whose flag mutes repeats until a
 * non-empty Write completes.
 */
#include "terminal/receive_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

ReceiveLog::ReceiveLog(std::string fileName) : logFileName(std::move(fileName)) {}

ReceiveLog::~ReceiveLog() {
  if (logHandle >= 0) ::close(logHandle);
}

void ReceiveLog::Fail(const char* what, int err) {
  if (failing) return;
  failing = true;
  if (onFailure)
    onFailure("The receive log " + logFileName + " cannot be " + what + ": " + std::strerror(err) +
              "; received text is not logged until it can");
}

void ReceiveLog::Write(std::string_view text) {
  if (logHandle < 0) {
    // O_APPEND: every write lands at the end, also when another run of the
    // program appends to the same file.
    logHandle = ::open(logFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logHandle < 0) return Fail("opened", errno);
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop advances by n and sends the rest; an
    // interrupted call wrote nothing and is repeated.
    const ssize_t n = ::write(logHandle, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("written", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // An empty text never reaches write, so it is no proof that the file works again.
  if (!text.empty()) failing = false;
}
