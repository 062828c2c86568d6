/*
 * Passes notices between threads through a locked first-in, first-out queue; a condition variable
 * wakes Wait, and an eventfd counter wakes a poll loop.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "station/sound/sound_device.h"

// Non-blocking, because Take may read a zero counter while holding the mutex and would otherwise
// hang there.
NoticeQueue::NoticeQueue() { eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

NoticeQueue::~NoticeQueue() {
  if (eventFd_ >= 0) close(eventFd_);
}

void NoticeQueue::Post(SoundNotice notice, AudioBuffer* buffer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(SoundMessage{notice, buffer});
  }
  posted_.notify_one();
  if (eventFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(eventFd_, &one, sizeof one);
  }
}

bool NoticeQueue::Take(SoundMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) {
    // Drain the counter so that poll stops reporting the descriptor.
    uint64_t count;
    // Draining under the lock with the queue empty loses no wake-up, since a later Post writes
    // after its push. Callers must Take until false, or the descriptor stays readable.
    if (eventFd_ >= 0) [[maybe_unused]] ssize_t n = read(eventFd_, &count, sizeof count);
    return false;
  }
  message = messages_.front();
  messages_.pop_front();
  return true;
}

bool NoticeQueue::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs < 0) {
    posted_.wait(lock, [this] { return !messages_.empty(); });
    return true;
  }
  return posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !messages_.empty(); });
}

bool NoticeQueue::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.empty();
}

std::size_t NoticeQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}
