#include "station/rig_link.h"

#include <hamlib/rig.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

RIG* AsRig(void* p) { return static_cast<RIG*>(p); }

// hamlib keeps the pointer setlocale(LC_NUMERIC, NULL) returns, switches to
// "C" and then restores the kept pointer, which that switch has freed unless
// the locale was "C" already (as it is not in a window program, which takes
// the desktop's locale). Each call into hamlib therefore runs with LC_NUMERIC
// "C", and the program's own setting is put back from a copy afterwards.
class NumericLocaleC {
 public:
  NumericLocaleC() {
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = now ? now : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~NumericLocaleC() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  NumericLocaleC(const NumericLocaleC&) = delete;
  NumericLocaleC& operator=(const NumericLocaleC&) = delete;

 private:
  std::string saved_;
};

// hamlib's message for an error code, without its trailing line end.
std::string RigError(int rc) {
  std::string text = rigerror2(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

bool SetConf(RIG* rig, const char* name, const std::string& value) {
  token_t token = rig_token_lookup(rig, name);
  return token != RIG_CONF_END && rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

// "host:port" or "[v6-host]:port"; false for device paths and anything else.
bool SplitHostPort(const std::string& address, std::string& host, std::string& port) {
  if (address.empty() || address[0] == '/') return false;
  std::size_t colon;
  if (address[0] == '[') {
    std::size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
    host = address.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = address.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;
  }
  port = address.substr(colon + 1);
  if (port.empty()) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// kept: where a connection made is handed over open, or null to close it.
bool TryConnect(const addrinfo* ai, int timeoutMs, std::string& error, int* kept) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = false;
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, timeoutMs);
    if (n == 1) {
      int soError = 0;
      socklen_t len = sizeof soError;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      ok = soError == 0;
      if (!ok) error = std::strerror(soError);
    } else if (n == 0) {
      error = "no answer within " + std::to_string(timeoutMs) + " ms";
    } else {
      error = std::strerror(errno);
    }
  } else {
    error = std::strerror(errno);
  }
  if (ok && kept != nullptr) {
    *kept = fd;
  } else {
    ::close(fd);
  }
  return ok;
}

// ProbeNetworkAddress, with the probe's connection handed over open in
// `kept` (-1 when the address is no network address).
bool OpenProbe(const std::string& address, int timeoutMs, std::string& error, int* kept) {
  std::string host, port;
  if (!SplitHostPort(address, host, port)) return true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric addresses only would avoid a name look-up that cannot be bounded;
  // names are still accepted, since "localhost" is common.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = gai_strerror(rc);
    return false;
  }
  bool ok = false;
  for (addrinfo* ai = list; ai && !ok; ai = ai->ai_next) ok = TryConnect(ai, timeoutMs, error, kept);
  ::freeaddrinfo(list);
  return ok;
}

// A descriptor closed when it goes out of scope.
class HeldSocket {
 public:
  ~HeldSocket() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

}  // namespace

bool ProbeNetworkAddress(const std::string& address, int timeoutMs, std::string& error) {
  return OpenProbe(address, timeoutMs, error, nullptr);
}

HamlibRigLink::HamlibRigLink(int timeoutMs) : timeoutMs_(timeoutMs) {}

HamlibRigLink::~HamlibRigLink() { Disconnect(); }

bool HamlibRigLink::Connect(int model, const std::string& address, std::string& error) {
  Disconnect();
  rig_set_debug(RIG_DEBUG_NONE);
  // hamlib's own connect waits as long as the system lets it; a quick probe
  // of our own keeps an unreachable address from holding up the station.
  //
  // The probe's connection stays open until hamlib's own is made: rigctld
  // (hamlib 4.5) closes a finished client's descriptor more than once, so a
  // connection it accepts while an earlier one is closing can be reset at
  // once ("IO error"). Held open, the probe cannot close just then. Another
  // client's connection can still end at that moment: a network rig that
  // resets the first open is opened once more.
  HeldSocket probe;
  if (!OpenProbe(address, timeoutMs_, error, &probe.fd)) {
    error = address + ": " + error;
    return false;
  }
  NumericLocaleC numeric;
  for (int attempt = 0;; ++attempt) {
    RIG* rig = rig_init(static_cast<rig_model_t>(model));
    if (!rig) {
      error = "unknown rig model " + std::to_string(model);
      return false;
    }
    if (!SetConf(rig, "rig_pathname", address) || !SetConf(rig, "timeout", std::to_string(timeoutMs_)) ||
        !SetConf(rig, "retry", "0")) {
      rig_cleanup(rig);
      error = "rig model " + std::to_string(model) + " does not accept address " + address;
      return false;
    }
    // Note: opening a network rig makes hamlib ignore SIGPIPE for the whole
    // process, so a driver that goes away cannot end the station that way.
    const int rc = rig_open(rig);
    if (rc == RIG_OK) {
      rig_ = rig;
      return true;
    }
    rig_cleanup(rig);
    if (rc != -RIG_EIO || probe.fd < 0 || attempt > 0) {
      error = address + ": " + RigError(rc);
      return false;
    }
  }
}

bool HamlibRigLink::SetPtt(bool on, std::string& error) {
  if (!rig_) {
    error = "not connected";
    return false;
  }
  NumericLocaleC numeric;
  int rc = rig_set_ptt(AsRig(rig_), RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  if (rc != RIG_OK) {
    error = RigError(rc);
    return false;
  }
  return true;
}

bool HamlibRigLink::GetPtt(bool& on, std::string& error) {
  if (!rig_) {
    error = "not connected";
    return false;
  }
  ptt_t ptt = RIG_PTT_OFF;
  int rc = rig_get_ptt(AsRig(rig_), RIG_VFO_CURR, &ptt);
  if (rc != RIG_OK) {
    error = RigError(rc);
    return false;
  }
  on = ptt != RIG_PTT_OFF;
  return true;
}

void HamlibRigLink::Disconnect() {
  if (!rig_) return;
  NumericLocaleC numeric;
  rig_close(AsRig(rig_));
  rig_cleanup(AsRig(rig_));
  rig_ = nullptr;
}
