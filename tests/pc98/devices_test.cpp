// The devices of the virtual PC-98's I/O bus (the MPU-401, the RS-232C port and the system ports
// it depends on), driven the way the program drives them.
#include <gtest/gtest.h>

#include <initializer_list>

#include "pc98/devices.h"
#include "pc98/io_bus.h"
#include "pc98/mpu401.h"
#include "pc98/rs232c.h"
#include "pc98/system_ports.h"

namespace pc98 {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// MPU-401

constexpr int wait_limit = 8;

bool wait_status_clear(Mpu401& mpu, uint8_t bit) {
  for (int i = 0; i < wait_limit; ++i)
    if (!(mpu.read(Mpu401::status_port) & bit)) return true;
  return false;
}

// Data reads needed until 0xFE came, each after waiting for a readable byte; -1 if it never did.
int reads_until_ack(Mpu401& mpu) {
  for (int reads = 1; reads <= wait_limit; ++reads) {
    if (!wait_status_clear(mpu, Mpu401::status_empty)) return -1;
    if (mpu.read(Mpu401::data_port) == Mpu401::ack) return reads;
  }
  return -1;
}

struct MpuCase {
  const char* name;
  MpuBehaviour behaviour;
  uint32_t zero_acks;
  uint8_t first_read;   // the read of the data port the program makes before anything else
  int reset_reads;      // reads_until_ack after 0xFF
  int uart_reads;       // reads_until_ack after 0x3F
  bool uart;            // UART mode after the open
  uint8_t open_status;  // status once the acknowledgements are taken
  bool midi_reaches_line;
};

const MpuCase mpu_cases[] = {
    {"ready", MpuBehaviour::ready, 0, 0xFF, 1, 1, true, 0x80, true},
    {"never_ready", MpuBehaviour::never_ready, 0, 0xFF, -1, -1, false, 0xFF, false},
    {"no_ack", MpuBehaviour::no_ack, 0, 0xFF, -1, -1, true, 0x00, true},
    {"no_uart_ack", MpuBehaviour::no_uart_ack, 0, 0xFF, 1, -1, false, 0x00, false},
    // The first read comes before any command and must not use up a zero.
    {"zero_ack_2", MpuBehaviour::zero_ack, 2, 0xFF, 3, 1, true, 0x80, true},
    // The zeros outlast the wait for the reset's acknowledgement and spill into 0x3F's.
    {"zero_ack_10", MpuBehaviour::zero_ack, 10, 0xFF, -1, 3, true, 0x80, true},
    {"busy_after_open", MpuBehaviour::busy_after_open, 0, 0xFF, 1, 1, true, 0xC0, true},
};

void PrintTo(const MpuCase& c, std::ostream* os) { *os << c.name; }

class MpuOpen : public testing::TestWithParam<MpuCase> {};

TEST_P(MpuOpen, OpenSendClose) {
  const MpuCase& c = GetParam();
  Bytes line;
  Mpu401 mpu({c.behaviour, c.zero_acks}, line);

  EXPECT_EQ(mpu.read(Mpu401::data_port), c.first_read);
  const bool writable = c.behaviour != MpuBehaviour::never_ready;
  EXPECT_EQ(wait_status_clear(mpu, Mpu401::status_busy), writable);
  mpu.write(Mpu401::status_port, Mpu401::cmd_reset);
  EXPECT_EQ(reads_until_ack(mpu), c.reset_reads);
  EXPECT_EQ(wait_status_clear(mpu, Mpu401::status_busy), writable);
  mpu.write(Mpu401::status_port, Mpu401::cmd_uart);
  EXPECT_EQ(reads_until_ack(mpu), c.uart_reads);
  EXPECT_EQ(mpu.uart_mode(), c.uart);
  EXPECT_EQ(mpu.read(Mpu401::status_port), c.open_status);

  for (uint8_t byte : {0x90, 0x3C, 0x40}) mpu.write(Mpu401::data_port, byte);
  EXPECT_EQ(line, c.midi_reaches_line ? (Bytes{0x90, 0x3C, 0x40}) : Bytes{});

  mpu.write(Mpu401::status_port, Mpu401::cmd_reset);
  EXPECT_FALSE(mpu.uart_mode());
  EXPECT_EQ(mpu.commands(), (Bytes{0xFF, 0x3F, 0xFF}));
  EXPECT_EQ(mpu.unsent(), c.midi_reaches_line ? 0u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, MpuOpen, testing::ValuesIn(mpu_cases),
                         [](const testing::TestParamInfo<MpuCase>& info) { return std::string(info.param.name); });

TEST(Mpu401, OtherCommandsAreAcknowledgedWithoutEffect) {
  Bytes line;
  Mpu401 mpu({}, line);
  mpu.write(Mpu401::status_port, 0x3F);
  EXPECT_EQ(mpu.read(Mpu401::data_port), 0xFE);
  mpu.write(Mpu401::status_port, 0xAC);  // version query: no reply byte in this model
  EXPECT_EQ(mpu.read(Mpu401::status_port), 0x00);
  EXPECT_EQ(mpu.read(Mpu401::data_port), 0xFE);
  EXPECT_EQ(mpu.read(Mpu401::status_port), 0x80);
  EXPECT_EQ(mpu.read(Mpu401::data_port), 0xFF);
  EXPECT_TRUE(mpu.uart_mode());
}

TEST(Mpu401, DescribeCountsBytesOutsideUartMode) {
  Bytes line;
  Mpu401 mpu({MpuBehaviour::zero_ack, 3}, line);
  EXPECT_EQ(mpu.describe(), "mpu zero-ack 3 intelligent commands none unsent 0");
  mpu.write(Mpu401::data_port, 0x90);  // before UART mode: lost
  mpu.write(Mpu401::status_port, 0xFF);
  mpu.write(Mpu401::status_port, 0x3F);
  mpu.write(Mpu401::data_port, 0x90);
  EXPECT_EQ(mpu.describe(), "mpu zero-ack 3 uart commands FF 3F unsent 1");
  EXPECT_EQ(line, Bytes{0x90});
  EXPECT_EQ(mpu.read(0xE0D4), 0xFF);
}

TEST(Mpu401, BehavioursByTheirNames) {
  for (int index = 0; index < 8; ++index) {
    const MpuBehaviour behaviour = static_cast<MpuBehaviour>(index);
    const std::string name = name_of(behaviour);
    EXPECT_EQ(mpu_behaviour_named(name), behaviour) << name;
    Bytes line;
    EXPECT_EQ(Mpu401({behaviour, 0}, line).describe().rfind("mpu " + name + " ", 0), 0u) << name;
  }
  EXPECT_EQ(name_of(MpuBehaviour::never_ready), std::string("never-ready"));
  for (const char* none : {"", "never_ready", "Ready", "zero-ack 3"}) EXPECT_FALSE(mpu_behaviour_named(none)) << none;
}

// ---------------------------------------------------------------------------------------------
// RS-232C

struct Write {
  uint16_t port;
  Bytes values;
};

// The RS-232C port and the system ports it depends on, plugged into a bus as the machine plugs
// them, and reached through their ports.
class SerialBoard {
 public:
  explicit SerialBoard(bool clock_1_9968_mhz = true, bool stuck = false)
      : devices_(settings(clock_1_9968_mhz, stuck), bus) {}

  void run(std::initializer_list<Write> writes) {
    for (const Write& w : writes)
      for (uint8_t v : w.values) bus.out(w.port, v);
  }
  const Rs232c& serial() const { return devices_.serial(); }
  const SystemPorts& system() const { return devices_.system(); }
  const Bytes& line() const { return bus.midi_line(); }

  IoBus bus{false};

 private:
  static DeviceSettings settings(bool clock_1_9968_mhz, bool stuck) {
    DeviceSettings settings;
    settings.system.clock_1_9968_mhz = clock_1_9968_mhz;
    settings.serial.stuck = stuck;
    return settings;
  }
  Devices devices_;
};

const Write usart_reset{0x32, {0x00, 0x00, 0x00, 0x40}};

struct SerialOpenCase {
  bool clock_1_9968_mhz;
  uint8_t port_42;
  uint8_t count;
  uint32_t rate;
  const char* described;
};

class SerialOpen : public testing::TestWithParam<SerialOpenCase> {};

TEST_P(SerialOpen, ProgramsThePortForMidi) {
  const SerialOpenCase& c = GetParam();
  SerialBoard board(c.clock_1_9968_mhz, false);
  EXPECT_EQ(board.bus.in(0x42), c.port_42);
  EXPECT_EQ(board.serial().bit_rate(), 0u);
  board.run({{0x37, {0x00}}, usart_reset, {0x32, {0x4E, 0x35}}, {0x77, {0xB6}}, {0x75, {c.count, 0x00}},
               {0x32, {0x37}}});
  EXPECT_EQ(board.serial().bit_rate(), c.rate);
  EXPECT_EQ(board.serial().describe(), c.described);
  EXPECT_EQ(board.bus.in(0x32), 0x05);

  board.bus.out(0x30, 0x90);
  EXPECT_EQ(board.line(), Bytes{0x90});

  board.bus.out(0x32, 0x15);  // at the end: DTR and RTS off, transmitter still on
  EXPECT_EQ(board.serial().command_word() & 0x22, 0);
  EXPECT_NE(board.serial().describe().find(" tx rx rx-int masked unsent 0"), std::string::npos) << board.serial().describe();
}

INSTANTIATE_TEST_SUITE_P(Clocks, SerialOpen,
                         testing::Values(SerialOpenCase{true, 0x20, 4, 31200,
                                                        "serial 8N1 x16 31200 bit/s tx rx dtr rts rx-int masked unsent 0"},
                                         SerialOpenCase{false, 0x00, 5, 30720,
                                                        "serial 8N1 x16 30720 bit/s tx rx dtr rts rx-int masked unsent 0"}));

TEST(Rs232c, ResetReachesModeStateFromEveryState) {
  const struct {
    Bytes before;
    Rs232c::Expect state;
  } cases[] = {
      {{}, Rs232c::Expect::mode},
      {{0x00}, Rs232c::Expect::sync_1},            // synchronous, two sync characters
      {{0x80}, Rs232c::Expect::sync_2},            // synchronous, one sync character
      {{0x00, 0x16}, Rs232c::Expect::sync_2},
      {{0x00, 0x16, 0x16}, Rs232c::Expect::command},
      {{0x4E}, Rs232c::Expect::command},
      {{0x4E, 0x37}, Rs232c::Expect::command},
      {{0x4E, 0x37, 0x40}, Rs232c::Expect::mode},
  };
  for (const auto& c : cases) {
    SerialBoard board(true, false);
    for (uint8_t v : c.before) board.bus.out(0x32, v);
    ASSERT_EQ(board.serial().expecting(), c.state) << testing::PrintToString(c.before);
    board.run({usart_reset});
    EXPECT_EQ(board.serial().expecting(), Rs232c::Expect::mode) << testing::PrintToString(c.before);
    EXPECT_EQ(board.serial().command_word(), 0);
    board.run({{0x32, {0x4E, 0x37}}, {0x30, {0x90}}});
    EXPECT_EQ(board.line(), Bytes{0x90}) << testing::PrintToString(c.before);
  }
}

TEST(Rs232c, ModeWordDecoding) {
  const struct {
    uint8_t mode;
    const char* prefix;  // framing, factor and rate with 1.9968 MHz / 4
  } cases[] = {
      {0x4E, "serial 8N1 x16 31200 bit/s"},
      {0xFB, "serial 7E2 x64 7800 bit/s"},
      {0x91, "serial 5O1.5 x1 499200 bit/s"},
      {0x6E, "serial 8N1 x16 31200 bit/s"},  // even without parity enable: none
      {0x0E, "serial 8N? x16 31200 bit/s"},
      {0x00, "serial sync - ? bit/s"},
  };
  for (const auto& c : cases) {
    SerialBoard board(true, false);
    board.run({{0x77, {0xB6}}, {0x75, {0x04, 0x00}}, {0x32, {c.mode}}});
    EXPECT_EQ(board.serial().describe().rfind(c.prefix, 0), 0u) << board.serial().describe();
  }
}

TEST(Rs232c, DataReachesTheLineOnlyWhenTransmitting) {
  const struct {
    const char* name;
    bool stuck;
    Bytes control;  // words written to 0x32 after power-on
    bool sent;
  } cases[] = {
      {"no mode yet", false, {}, false},
      {"mode, no command", false, {0x4E}, false},
      {"receiver only", false, {0x4E, 0x36}, false},
      {"transmitter on", false, {0x4E, 0x37}, true},
      {"sending break", false, {0x4E, 0x3F}, false},
      {"after internal reset", false, {0x4E, 0x37, 0x40}, false},
      {"synchronous", false, {0x00, 0x16, 0x16, 0x37}, false},
      {"stuck", true, {0x4E, 0x37}, false},
  };
  for (const auto& c : cases) {
    SerialBoard board(true, c.stuck);
    for (uint8_t v : c.control) board.bus.out(0x32, v);
    board.bus.out(0x30, 0xF8);
    EXPECT_EQ(board.line(), c.sent ? Bytes{0xF8} : Bytes{}) << c.name;
    EXPECT_EQ(board.serial().unsent(), c.sent ? 0u : 1u) << c.name;
  }
}

TEST(Rs232c, TransmitterBusyAfterEachByteAndAByteWrittenTooSoonIsLost) {
  SerialBoard board(true, false);
  board.run({usart_reset, {0x32, {0x4E, 0x37}}});
  board.bus.out(0x30, 0x90);
  // TxRDY (0x01) comes back after two status reads, TxEMPTY (0x04) after four.
  const uint8_t statuses[] = {0x00, 0x00, 0x01, 0x01, 0x05};
  for (uint8_t expected : statuses) EXPECT_EQ(board.bus.in(0x32), expected);
  board.bus.out(0x30, 0x3C);
  board.bus.out(0x30, 0x40);  // without waiting for TxRDY: an overrun
  EXPECT_EQ(board.line(), (Bytes{0x90, 0x3C}));
  EXPECT_EQ(board.serial().unsent(), 1u);
}

TEST(Rs232c, StuckNeverShowsTransmitterReady) {
  SerialBoard board(true, true);
  const Write steps[] = {{0x37, {0x00}}, usart_reset, {0x32, {0x4E, 0x35}}, {0x77, {0xB6}},
                         {0x75, {0x04, 0x00}}, {0x32, {0x37}}, {0x30, {0x90}}};
  EXPECT_EQ(board.bus.in(0x32) & 0x05, 0);
  for (const Write& step : steps) {
    board.run({step});
    EXPECT_EQ(board.bus.in(0x32) & 0x05, 0);
  }
  EXPECT_NE(board.serial().describe().find("unsent 1"), std::string::npos);
}

TEST(Rs232c, Counter2) {
  const struct {
    Bytes control, count;
    uint32_t rate;
  } cases[] = {
      {{0xB6}, {0x04, 0x00}, 31200},
      {{0xB6}, {0x04}, 0},                      // high byte missing
      {{0x76}, {0x04, 0x00}, 0},                // counter 1 programmed instead
      {{0xB0}, {0x04, 0x00}, 0},                // mode 0 fires once, no clock
      {{0xB4}, {0x04, 0x00}, 31200},            // mode 2 also runs freely
      {{0x96}, {0x04}, 31200},                  // low byte only
      {{0xB7}, {0x10, 0x00}, 12480},            // BCD 10
      {{0xB6}, {0x10, 0x00}, 7800},             // binary 16
      {{0xB6, 0x86}, {0x04, 0x00, 0x08}, 31200},  // a latch command leaves the load sequence alone
      {{0xB6}, {0x04, 0x00, 0x08}, 31200},      // a new low byte alone does not change the count
  };
  for (const auto& c : cases) {
    SerialBoard board(true, false);
    board.run({{0x32, {0x4E}}});
    for (uint8_t v : c.control) board.bus.out(0x77, v);
    for (uint8_t v : c.count) board.bus.out(0x75, v);
    EXPECT_EQ(board.serial().bit_rate(), c.rate) << testing::PrintToString(c.control) << testing::PrintToString(c.count);
  }
}

TEST(Rs232c, PortCBitSetReset) {
  const struct {
    Bytes writes;
    uint8_t port_c;
    const char* suffix;
  } cases[] = {
      {{}, 0x01, "rx-int enabled unsent 0"},
      {{0x00}, 0x00, "rx-int masked unsent 0"},
      {{0x00, 0x01}, 0x01, "rx-int enabled unsent 0"},
      {{0x07}, 0x09, "rx-int enabled unsent 0"},   // bit 3 set, bit 0 untouched
      {{0x05, 0x00, 0x04}, 0x00, "rx-int masked unsent 0"},
      {{0x82}, 0x00, "rx-int masked unsent 0 8255-mode-set"},
  };
  for (const auto& c : cases) {
    SerialBoard board(true, false);
    for (uint8_t v : c.writes) board.bus.out(0x37, v);
    EXPECT_EQ(board.system().port_c(), c.port_c) << testing::PrintToString(c.writes);
    const std::string text = board.serial().describe();
    EXPECT_EQ(text.substr(text.size() - std::string(c.suffix).size()), c.suffix) << text;
  }
}

TEST(Rs232c, AtPowerOn) {
  SerialBoard board(false, false);
  EXPECT_EQ(board.serial().describe(), "serial no-mode - ? bit/s idle rx-int enabled unsent 0");
}

// ---------------------------------------------------------------------------------------------
// The bus

// Each port reaches the device that claimed it, as the first read after power-on shows; no
// device answers the others, and the I/O wait port is one of them.
TEST(IoBus, EachPortReachesTheDeviceThatClaimedIt) {
  const struct {
    uint16_t port;
    uint8_t first_read;
  } cases[] = {
      {0xE0D0, 0xFF},  // MPU-401 data: nothing to read, the bus floats
      {0xE0D2, 0x80},  // MPU-401 status: ready, nothing waiting
      {0x30, 0x00},    // 8251A receive buffer
      {0x32, 0x05},    // 8251A status: TxRDY, TxEMPTY
      {0x42, 0x20},    // system port B: the 8253 runs at 1.9968 MHz
      {0x37, 0xFF}, {0x75, 0xFF}, {0x77, 0xFF},  // write-only system ports
      {0x5F, 0xFF}, {0x31, 0xFF}, {0x33, 0xFF}, {0x71, 0xFF}, {0xE0D4, 0xFF},  // nobody's
  };
  IoBus bus(false);
  const Devices devices(DeviceSettings{}, bus);
  for (const auto& c : cases) EXPECT_EQ(bus.in(c.port), c.first_read) << std::hex << c.port;
  ASSERT_EQ(bus.devices().size(), 3u);
  EXPECT_EQ(bus.devices()[0], &devices.mpu()) << "the report describes them in the order plugged in";
  EXPECT_EQ(bus.devices()[2], &devices.serial());
  EXPECT_EQ(devices.system().describe(), "") << "the serial line tells the system ports' state";
}

// A device that claims a port another holds is a fault of the wiring, found at the first run.
TEST(IoBusDeathTest, APortClaimedTwiceEndsTheRun) {
  IoBus bus(false);
  const Devices devices(DeviceSettings{}, bus);
  Bytes line;
  Mpu401 second({}, line);
  EXPECT_DEATH(second.claim_ports(bus), "two devices claim port E0D0");
}

}  // namespace
}  // namespace pc98
