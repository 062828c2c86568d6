// The outside PTT driver: a rig-control program (or any rig hamlib knows)
// that keys the transmitter on request.
#pragma once

#include <string>

class RigLink {
 public:
  virtual ~RigLink() = default;
  // Connects to rig `model` (a hamlib model number; 2 is NET rigctl) at
  // `address` ("host:port" for network models, a device path otherwise).
  // Returns false with a reason when the rig cannot be reached.
  virtual bool Connect(int model, const std::string& address, std::string& error) = 0;
  virtual bool IsConnected() const = 0;
  // Keys (true) or releases (false) the transmitter; false with a reason on failure.
  virtual bool SetPtt(bool on, std::string& error) = 0;
  // Reads the rig's PTT state back; false with a reason when it cannot tell.
  virtual bool GetPtt(bool& on, std::string& error) {
    error = "this rig link cannot read PTT back";
    return false;
  }
  virtual void Disconnect() = 0;
};

// hamlib, with every connection attempt and every call bounded.
class HamlibRigLink : public RigLink {
 public:
  // timeoutMs bounds the connection attempt and each exchange with the rig.
  explicit HamlibRigLink(int timeoutMs = 1000);
  ~HamlibRigLink() override;
  HamlibRigLink(const HamlibRigLink&) = delete;
  HamlibRigLink& operator=(const HamlibRigLink&) = delete;

  bool Connect(int model, const std::string& address, std::string& error) override;
  bool IsConnected() const override { return rig_ != nullptr; }
  bool SetPtt(bool on, std::string& error) override;
  bool GetPtt(bool& on, std::string& error) override;
  void Disconnect() override;

 private:
  int timeoutMs_;
  void* rig_ = nullptr;  // the hamlib RIG, kept out of this header
};

// Tries a TCP connection to "host:port" for at most timeoutMs. Returns false
// with a reason when nothing answers in time. A text that is not host:port is
// not checked and gives true.
bool ProbeNetworkAddress(const std::string& address, int timeoutMs, std::string& error);
