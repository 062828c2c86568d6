#include "app/window/qt_program_launcher.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The process exists and has not ended. A detached program is not our child:
// once ended it is reaped by the system's init, or, where no init reaps, it
// stays a zombie, which counts as ended.
bool Running(int pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

int QtProgramLauncher::Start(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "empty command line";
    return -1;
  }
  QProcess process;
  process.setProgram(QString::fromLocal8Bit(argv[0].c_str()));
  QStringList arguments;
  for (std::size_t i = 1; i < argv.size(); ++i) arguments << QString::fromLocal8Bit(argv[i].c_str());
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  qint64 pid = -1;
  if (!process.startDetached(&pid) || pid <= 0) {
    error = argv[0] + ": " + process.errorString().toStdString();
    if (failed_) failed_("Cannot start " + error);
    return -1;
  }
  started_.push_back(static_cast<int>(pid));
  return static_cast<int>(pid);
}

void QtProgramLauncher::End(int pid) {
  // Only a process of our own: an id handed in from elsewhere is left alone.
  const auto it = std::find(started_.begin(), started_.end(), pid);
  if (pid <= 0 || it == started_.end()) return;
  started_.erase(it);
  if (::kill(pid, SIGTERM) != 0) return;  // gone already
  const int stepMs = 10;
  for (int waited = 0; waited < graceMs_; waited += stepMs) {
    if (!Running(pid)) return;
    timespec pause{0, stepMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
}

bool QtProgramLauncher::IsRunning(int pid) { return pid > 0 && Running(pid); }
