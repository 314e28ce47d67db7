// The device simulator seen from the console's end of the pseudo-terminal: exact reply bytes,
// framing recovery, misbehaviour scripts, pacing and a cut line.
#include "tests/sim/device_simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The bound on every wait in these tests for a reply or a received frame.
constexpr auto kWait = 3s;

// The console's end of the line: the slave opened as the console opens it, raw.
class ConsoleEnd {
public:
    explicit ConsoleEnd(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios settings{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~ConsoleEnd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd() const { return fd_; }

    // An ASSERT here returns only from this helper, so the test goes on after a short write but is
    // marked failed.
    void write(std::span<const std::uint8_t> bytes) const
    {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Up to count bytes, whatever has arrived within the timeout.
    Bytes read(std::size_t count, std::chrono::milliseconds timeout = kWait) const
    {
        // Stops at count bytes, at the deadline, or when poll or read reports nothing; a shorter
        // vector means fewer bytes arrived in time.
        Bytes received;
        const auto deadline = Clock::now() + timeout;
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            pollfd watched{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t buffer[256];
            // Reads no more than are still wanted, so the bytes of a following reply stay on the
            // line for the next call.
            const ssize_t got =
                ::read(fd_, buffer, std::min(sizeof buffer, count - received.size()));
            if (got <= 0)
                break;
            received.insert(received.end(), buffer, buffer + got);
        }
        return received;
    }

private:
    int fd_;
};

// The expected 71-byte reply: "~HEAD" and the code, data zero-padded so that bytes 6 to 67 hold 62
// data bytes, then the check value high byte first and a CR.
Bytes replyBytes(char code, const Bytes& data, std::uint8_t checkHigh, std::uint8_t checkLow)
{
    Bytes reply{'~', 'H', 'E', 'A', 'D', static_cast<std::uint8_t>(code)};
    reply.insert(reply.end(), data.begin(), data.end());
    reply.resize(68, 0);
    reply.insert(reply.end(), {checkHigh, checkLow, 0x0D});
    return reply;
}

// Copies the simulator's own frame builder output into a vector so it can be written and compared;
// the defaults are param 1 and length 4.
Bytes frameBytes(char command, std::uint16_t param = 1, std::uint16_t length = 4,
                 const Bytes& data = {})
{
    const auto frame = sim::buildCommandFrame(command, param, length, data);
    return {frame.bytes.begin(), frame.bytes.end()};
}

// Member order matters: console is opened on the slave path of device, which is constructed first.
class SimulatorTest : public ::testing::Test {
protected:
    sim::DeviceSimulator device;
    ConsoleEnd console{device.slavePath()};
};

TEST(SimFrames, SumsFollowTheWireRules)
{
    // Command s with nothing before it: 73 + 01 + 80 = F4; the last data byte is not summed.
    Bytes data(128, 0);
    data[127] = 0xFF;
    const Bytes frame = frameBytes('s', 1, 128, data);
    // The frame's first 8 bytes are '*', the command, param and length little-endian, then zeros;
    // 8 plus 128 data bytes puts the 4-byte tail at offset 136.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8),
              (Bytes{0x2A, 0x73, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(frame.begin() + 136, frame.end()), (Bytes{0xF4, 0x00, 0x00, 0x00}));

    EXPECT_EQ(sim::buildReply('T', Bytes(62, 0xFF)), [] {
        const Bytes expected = replyBytes('T', Bytes(62, 0xFF), 0x3E, 0x17);
        sim::ReplyFrame reply{};
        std::copy(expected.begin(), expected.end(), reply.begin());
        return reply;
    }());
}

TEST_F(SimulatorTest, AnswersEachCommandFromTheDefaultTable)
{
    // Without an open slave every write and read below would fail.
    ASSERT_GE(console.fd(), 0);
    // 's' gets no answer: the next reply read is the one to the frame after it.
    const std::vector<std::pair<char, char>> cases{
        {'p', 'P'}, {'i', 'I'}, {'x', 'O'}, {'z', 'Z'}, {'g', 'G'},
        {'n', 'N'}, {'q', 'Q'}, {'s', '\0'}, {'p', 'P'}};
    for (const auto& [command, code] : cases) {
        SCOPED_TRACE(command);
        console.write(frameBytes(command));
        if (code != '\0') {
            // With empty data every default reply checks to 0x0055.
            EXPECT_EQ(console.read(71), replyBytes(code, {}, 0x00, 0x55));
        }
    }
    // Nine frames including the unanswered 's', which is frames[7].
    ASSERT_TRUE(device.waitForFrames(cases.size(), kWait));
    const auto frames = device.frames();
    EXPECT_EQ(frames[0].command(), 'p');
    EXPECT_EQ(frames[0].param(), 1);
    EXPECT_EQ(frames[0].length(), 4);
    EXPECT_EQ(frames[7].command(), 's');
}

TEST_F(SimulatorTest, ClockWriteStoresOnlyTheGivenValuesAndReadEchoesThem)
{
    // Bytes left 0xFF are fields not given; the PLLN bytes at 6 and 7 stay 0xFF, and the reply
    // still echoes the device's 336.
    Bytes write(41, 0xFF);
    write[4] = 0x0D;  // PLLM 13
    write[5] = 0x00;
    write[20] = 0x00;  // HCLK 0x80000000
    write[21] = 0x00;
    write[22] = 0x00;
    write[23] = 0x80;
    console.write(frameBytes('j', 0, 2, write));
    const Bytes reply = console.read(71);
    ASSERT_EQ(reply.size(), 71u);

    sim::ClockValues expected;
    expected.pllm = 13;
    expected.hclk = 0x80000000u;
    EXPECT_EQ(device.clockValues(), expected);
    EXPECT_EQ(reply[5], 'J');
    // Reply data starts at byte 6, so write[4] comes back at reply byte 10 and write[20] at 26.
    EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 12), (Bytes{0x0D, 0x00}));
    EXPECT_EQ(Bytes(reply.begin() + 26, reply.begin() + 30), (Bytes{0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + 14), (Bytes{0x50, 0x01}));  // PLLN 336
}

TEST_F(SimulatorTest, TextReplyIsWindows1251WithItsCheckValue)
{
    // П р и в е т = CF F0 E8 E2 E5 F2; 85 + 1376 = 1461 = 05 B5.
    device.sendText('b', QString::fromUtf8("Привет"));
    EXPECT_EQ(console.read(71),
              replyBytes('b', {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}, 0x05, 0xB5));
}

TEST_F(SimulatorTest, BadCheckReplyDiffersOnlyInTheCheckValue)
{
    const Bytes data{1, 2, 3, 250};
    device.sendReply('T', data);
    device.sendBadCheckReply('T', data);
    const Bytes good = console.read(71);
    const Bytes bad = console.read(71);
    ASSERT_EQ(good.size(), 71u);
    ASSERT_EQ(bad.size(), 71u);
    // Bytes 68 and 69 are the check value; every other byte must match.
    for (std::size_t i = 0; i < 71; ++i) {
        if (i != 68 && i != 69) {
            EXPECT_EQ(good[i], bad[i]) << "byte " << i;
        }
    }
    EXPECT_NE(Bytes(good.begin() + 68, good.begin() + 70), Bytes(bad.begin() + 68, bad.begin() + 70));
}

TEST_F(SimulatorTest, GarbageBeforeAFrameIsSkipped)
{
    // A '*' inside the noise starts a false frame that must not swallow the real one.
    Bytes stream{0x00, '*', 'p', 0x13, '*', 0xFF, 0x0D};
    const Bytes frame = frameBytes('i', 0, 2, {0x34, 0x12});
    stream.insert(stream.end(), frame.begin(), frame.end());
    console.write(stream);

    EXPECT_EQ(console.read(71), replyBytes('I', {}, 0x00, 0x55));
    ASSERT_TRUE(device.waitForFrames(1, kWait));
    const auto frames = device.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, sim::buildCommandFrame('i', 0, 2, Bytes{0x34, 0x12}).bytes);
    // All seven noise bytes, both '*' among them, are counted as skipped, and none of the real
    // frame.
    EXPECT_EQ(device.skippedByteCount(), 7u);
}

TEST_F(SimulatorTest, ScriptsOverrideTheTable)
{
    // From the expectations below: the next two frames get 'R', a line test with param 1 gets a
    // bad check value, and 'p' gets no answer at all.
    device.answerNextWithResend(2);
    device.setBadLineTestAnswers({1});
    device.setAnswer('p', std::nullopt);
    const auto codeAndCheckOf = [&](const Bytes& frame) {
        console.write(frame);
        const Bytes reply = console.read(71);
        if (reply.size() != 71)
            return std::pair('\0', false);
        const auto data = std::span<const std::uint8_t, 62>(reply.data() + 6, 62);
        // The check is computed over the 62 data bytes from offset 6 and compared with bytes 68
        // and 69 read big-endian.
        const bool checkOk = sim::replyCheckValue(data) == (reply[68] << 8 | reply[69]);
        return std::pair(static_cast<char>(reply[5]), checkOk);
    };
    Bytes random(128);
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<std::uint8_t>(i * 37 + 11);

    EXPECT_EQ(codeAndCheckOf(frameBytes('t', 0, 128, random)), std::pair('R', true));
    EXPECT_EQ(codeAndCheckOf(frameBytes('t', 0, 128, random)), std::pair('R', true));
    EXPECT_EQ(codeAndCheckOf(frameBytes('t', 0, 128, random)), std::pair('T', true));
    EXPECT_EQ(codeAndCheckOf(frameBytes('t', 1, 128, random)), std::pair('T', false));
    // 'p' now has no answer: the next reply is the line test's.
    console.write(frameBytes('p'));
    EXPECT_EQ(codeAndCheckOf(frameBytes('t', 2, 128, random)), std::pair('T', true));
}

TEST_F(SimulatorTest, SilenceAndPartialReplies)
{
    // Automatic answers are off, so only the two manual sends below reach the console.
    device.setSilent(true);
    console.write(frameBytes('p'));
    ASSERT_TRUE(device.waitForFrames(1, kWait));
    device.sendPartialReply('P', 10);
    device.sendStrayBytes(20);
    ASSERT_TRUE(device.waitUntilSent(kWait));
    // Asks for 100 bytes but expects exactly the 10 partial and 20 stray bytes within 200 ms.
    const Bytes received = console.read(100, 200ms);
    ASSERT_EQ(received.size(), 30u);
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 6), (Bytes{'~', 'H', 'E', 'A', 'D', 'P'}));
    // The stray bytes hold no '~', so they cannot look like the start of another reply.
    EXPECT_EQ(std::count(received.begin() + 10, received.end(), '~'), 0);
}

TEST_F(SimulatorTest, PacedOutputTakesTheTimeOf4800Baud)
{
    device.setPacing(true);
    const auto start = Clock::now();
    device.sendReply('P');
    ASSERT_EQ(console.read(71).size(), 71u);
    // At 10 bits a byte, 71 bytes take 71 × 10 / 4800 ≈ 148 ms; 140 ms leaves some slack.
    EXPECT_GE(Clock::now() - start, 140ms);
}

// Paced both ways with a turnaround: a 140-byte frame has arrived after its line time (292 ms),
// the answer starts 80 ms later and takes its own line time (148 ms).
TEST(SimulatorTiming, AnAnswerComesAfterTheFramesLineTimeAndTheTurnaround)
{
    sim::DeviceSimulator device{sim::SimulatorOptions{.pace = true, .turnaround = 80ms}};
    ConsoleEnd console{device.slavePath()};
    const auto start = Clock::now();
    console.write(frameBytes('i', 1, 128));
    ASSERT_TRUE(device.waitForFrames(1, kWait));
    // 140 bytes × 10 / 4800 = 291.7 ms, rounded down to 291.
    EXPECT_GE(Clock::now() - start, 291ms);
    ASSERT_EQ(console.read(71, 2000ms).size(), 71u);
    EXPECT_GE(Clock::now() - start, 291ms + 80ms + 147ms);
}

TEST(SimulatorLink, LineOutlivesTheConsoleClosingIt)
{
    sim::DeviceSimulator device;
    const auto dir = std::filesystem::path(TALVEX_TEST_OUTPUT) / "sim-link";
    // linkAs returns dir/COM7, a symlink to the slave path.
    const auto link = device.linkAs(dir, 7);
    EXPECT_EQ(std::filesystem::read_symlink(dir / "COM7"), device.slavePath());

    // The console's first session ends; the line must stay up, and lockable, for the next.
    {
        ConsoleEnd first(link.string());
        // The same exclusive, non-blocking lock the console takes on the port.
        ASSERT_EQ(::flock(first.fd(), LOCK_EX | LOCK_NB), 0);
        first.write(frameBytes('p'));
        EXPECT_EQ(first.read(71), replyBytes('P', {}, 0x00, 0x55));
    }
    ConsoleEnd second(link.string());
    ASSERT_GE(second.fd(), 0);
    // Closing the first end released its lock, so the second takes it again.
    EXPECT_EQ(::flock(second.fd(), LOCK_EX | LOCK_NB), 0);
    second.write(frameBytes('i'));
    EXPECT_EQ(second.read(71), replyBytes('I', {}, 0x00, 0x55));
}

TEST(SimulatorLink, DestructionRemovesTheLink)
{
    const auto dir = std::filesystem::path(TALVEX_TEST_OUTPUT) / "sim-link-lifetime";
    std::filesystem::path link;
    {
        sim::DeviceSimulator device;
        // Port 3 makes the link dir/COM3; it must go when the simulator's scope ends.
        link = device.linkAs(dir, 3);
        ASSERT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST_F(SimulatorTest, ClosingTheLineHangsUpTheConsoleEnd)
{
    device.closeLine();
    EXPECT_FALSE(device.lineOpen());
    pollfd watched{console.fd(), POLLIN, 0};
    // Within 3 s the console end must report hang-up.
    ASSERT_EQ(::poll(&watched, 1, 3000), 1);
    EXPECT_NE(watched.revents & POLLHUP, 0);
    std::uint8_t byte = 0;
    const ssize_t got = ::read(console.fd(), &byte, 1);
    // A hung-up pseudo-terminal reads as end of file or fails with EIO.
    EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << got;
    device.sendReply('P');  // dropped, no crash
}

}  // namespace
