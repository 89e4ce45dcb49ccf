// Turns scenario files into whole-run fuzzer inputs: seed_from_scenario OUT_DIR FILE.scn ...
// writes OUT_DIR/NAME for each scenario it can read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pc98/scenario.h"
#include "tests/fuzz/fuzz_scenario.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " OUT_DIR FILE.scn ...\n";
    return 2;
  }
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pc98::Scenario scenario;
    std::string error;
    // The first file that cannot be read or parsed ends the whole run with status 1; seeds written
    // before it stay in the directory.
    if (!in || !pc98::parse_scenario(text.str(), scenario, error)) {
      std::cerr << argv[i] << ": " << error << "\n";
      return 1;
    }
    std::string name = argv[i];
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept. "dir/a.b.scn" becomes
    // "a.b", as only the last extension goes. Files of the same name from different directories
    // share one output file.
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.'));
    const std::vector<uint8_t> bytes = fuzz::encode(scenario);
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++written;
  }
  std::cout << written << " seeds written to " << argv[1] << "\n";
  return 0;
}
