// The RS-232C port whose transmitter never reports ready (TxRDY never set), at each phase of a
// run, on both timer clocks. The wait for TxRDY has no bound in the port's rules; the program
// bounds it, so a stuck port cannot hang the run: every byte is still written to the data port
// once, after the same number of status reads, none reaches the line, and the run ends as it
// would have (ESC: status 0, the farewell written, DTR and RTS dropped).
#include <gtest/gtest.h>

#include "tests/faults/fault_matrix.h"

namespace faults {
namespace {

struct Clock {
  const char* directive;
  uint8_t divisor;
  const char* rate;
};

const Clock clocks[] = {{"serial clock 8", 4, "31200"}, {"serial clock 5", 5, "30720"}};

TEST(SerialStuck, EveryByteWrittenOnceAndTheRunEnds) {
  std::vector<Runner> runners = {linked_runner(), host_runner(Deliverable::serial),
                                 checked_runner(Deliverable::serial)};
  if (x86_bench_built()) runners.push_back(x86_runner(Deliverable::serial));
  uint64_t reads_per_byte = 0;  // the port's bound, the same for every byte of every run
  for (const Runner& runner : runners) {
    Figures figures("serial stuck, " + runner.name);
    for (const Clock& clock : clocks) {
      for (bool stuck : {true, false}) {
        for (const Timeline& timeline : device_timelines()) {
          const std::string scenario = std::string(piano_file) + clock.directive + "\n" +
                                       (stuck ? "serial stuck\n" : "") + timeline.lines;
          SCOPED_TRACE(runner.name + ", " + clock.directive + (stuck ? ", stuck, " : ", ") + timeline.name);
          const ScenarioReport report = run(runner, scenario);
          std::vector<uint8_t> bytes = {0xC0, 0x00};
          if (timeline.ends_with_esc) bytes.insert(bytes.end(), timeline.played.begin(), timeline.played.end());
          EXPECT_EQ(report.line("exit"), timeline.ends_with_esc ? "0" : "running");
          EXPECT_EQ(report.line("stdout"), "");
          EXPECT_EQ(report.line("midi"), stuck ? "" : hex(bytes));
          EXPECT_EQ(report.line("io"),
                    port_io(Deliverable::serial, true, bytes, timeline.ends_with_esc, clock.divisor));
          EXPECT_EQ(report.line("serial"), std::string("8N1 x16 ") + clock.rate + " bit/s tx rx" +
                                               (timeline.ends_with_esc ? "" : " dtr rts") +
                                               " rx-int masked unsent " +
                                               std::to_string(stuck ? bytes.size() : 0));
          EXPECT_EQ(report.line("cursor"), timeline.ends_with_esc ? "1 1 shown" : "10 38 hidden");
          EXPECT_EQ(report.line("mpu"), "ready intelligent commands none unsent 0");
          // Port 0x42 once; the status port only before data bytes.
          const std::string reads = report.line("reads");
          const size_t status_reads = std::stoull(reads.substr(reads.find("0032=") + 5));
          EXPECT_NE(reads.find(" 0042=1"), std::string::npos) << reads;
          if (stuck) {
            if (reads_per_byte == 0) reads_per_byte = status_reads / bytes.size();
            EXPECT_GT(reads_per_byte, 0u);
            EXPECT_EQ(status_reads, reads_per_byte * bytes.size()) << reads;
          } else {
            EXPECT_GE(status_reads, bytes.size());
          }
        }
      }
    }
  }
  std::cout << "[ figures  ] a stuck transmitter: " << reads_per_byte << " status reads per byte" << std::endl;
}

// The serial program has no MPU-401: whatever the interface at 0xE0D0 does, it never touches it.
TEST(SerialStuck, SerialProgramNeverTouchesTheMpu) {
  Figures figures("mpu faults, linked serial");
  const Timeline timeline = device_timelines()[2];
  for (const char* fault : {"ready", "never-ready", "no-ack", "no-uart-ack", "zero-ack 8192", "busy-after-open",
                            "silent", "no-close-ack", "ack-byte 00"}) {
    SCOPED_TRACE(fault);
    const ScenarioReport report = run(linked_runner(), std::string(piano_file) + "mpu " + fault + "\n" + timeline.lines);
    std::vector<uint8_t> midi = {0xC0, 0x00};
    midi.insert(midi.end(), timeline.played.begin(), timeline.played.end());
    EXPECT_EQ(report.line("exit"), "0");
    EXPECT_EQ(report.line("midi"), hex(midi));
    EXPECT_EQ(report.line("io"), port_io(Deliverable::serial, true, midi, true));
    EXPECT_EQ(report.line("reads").find("E0D"), std::string::npos);
  }
}

}  // namespace
}  // namespace faults
