// A scratch folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace {

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/mt63-command-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

}  // namespace
