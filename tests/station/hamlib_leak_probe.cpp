// Drives every path of the outside PTT driver the station can reach, through
// real hamlib and a real rigctld, and exits: run under the leak checker, it
// shows what the leak suppressions let through. With the argument "ours" it
// also leaks a block of its own, which must still be reported.
#include <cstdio>
#include <cstring>
#include <string>

#include "station/ptt.h"
#include "station/rig_link.h"
#include "tests/station/driver_station.h"
#include "tests/station/rigctld.h"

namespace {

__attribute__((noinline)) void LeakOfOurOwn() {
  int* volatile kept = new int[7];
  kept[0] = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ours = argc > 1 && std::strcmp(argv[1], "ours") == 0;
  {
    rigtest::Rigctld first;
    if (!first.listening()) return 2;
    const int port = first.port();
    DriverStation s(first.address(), 500);
    s.ptt.Open();
    s.ptt.PttOn();
    s.ptt.PttOff();
    // The driver goes away while the station holds the link, and comes back.
    first.Stop();
    s.ptt.PttOn();
    s.ptt.PttOff();
    const pid_t again = rigtest::Spawn(rigtest::RigctldCommand(port));
    if (again <= 0 || !rigtest::WaitUntilListening(port)) return 2;
    s.ptt.Open();
    s.ptt.PttOn();
    s.ptt.PttOff();
    s.ptt.PttOn();
    s.ptt.Close();
    s.ptt.SetPort(0);
    ::kill(again, SIGTERM);
    int status = 0;
    ::waitpid(again, &status, 0);
  }
  // Connections that fail: a model hamlib does not know, a host that does
  // not exist, a port nobody listens on, a local rig model.
  HamlibRigLink rig(500);
  std::string error;
  rig.Connect(999999, "127.0.0.1:1", error);
  rig.Connect(2, "no-such-host.invalid:4532", error);
  rig.Connect(2, "127.0.0.1:" + std::to_string(rigtest::FreeLoopbackPort()), error);
  if (rig.Connect(1, "", error)) {
    bool on = false;
    rig.SetPtt(true, error);
    rig.GetPtt(on, error);
    rig.Disconnect();
  }
  if (ours) LeakOfOurOwn();
  std::puts("probe done");
  return 0;
}
