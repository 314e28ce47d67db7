// The simulator's program itself, fed commands on its standard input as a technician types or
// pipes them, with a console stand-in on its line: what the commands produced reaches the console
// before the program ends, a line typed in error is one line of output and sends nothing, and a
// line that another simulator serves is not taken from it.
#include "tests/eventually.h"
#include "tests/sim/pseudo_terminal.h"
#include "tests/sim/sim_frames.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait of this test gives up after this long; none needs more than a few seconds.
constexpr auto kBound = 20s;
constexpr int kBoundMs = 20'000;

using testsupport::Eventually;

// A talvex-sim process with its standard streams in pipes; killed by its pid if a test leaves
// it running.
class SimProcess {
public:
    explicit SimProcess(const QStringList& arguments)
    {
        process_.start(QStringLiteral(TALVEX_SIM), arguments);
        process_.waitForStarted(kBoundMs);
    }
    ~SimProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(kBoundMs);
        }
    }

    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }

    // The line the simulator announces it serves, once it has made its link; empty when it
    // ended or said nothing within the bound.
    std::string announcedLine()
    {
        const QByteArray announcement = "Simulated device on COM7 (";
        for (;;) {
            const qsizetype start = output_.indexOf(announcement);
            const qsizetype end = output_.indexOf(").", start);
            if (start >= 0 && end >= 0)
                return output_.mid(start + announcement.size(), end - start - announcement.size()).toStdString();
            if (!process_.waitForReadyRead(kBoundMs))
                return {};
            output_ += process_.readAllStandardOutput();
        }
    }

    // The lines are in the program's input pipe on return (without an event loop, QProcess
    // writes only while it is waited on).
    void type(const std::string& lines)
    {
        process_.write(lines.data(), static_cast<qint64>(lines.size()));
        process_.waitForBytesWritten(kBoundMs);
    }
    void endInput() { process_.closeWriteChannel(); }
    void signal(int number) const { ::kill(pid(), number); }

    // The exit code once the program has ended by itself within the bound.
    std::optional<int> waitForEnd()
    {
        if (!process_.waitForFinished(kBoundMs) || process_.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        output_ += process_.readAllStandardOutput();
        return process_.exitCode();
    }
    std::string output() const { return output_.toStdString(); }
    std::string errors() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
    QByteArray output_;
};

// The console's part on the line, at the console's pace: every 2 ms it reads whatever has arrived,
// and it answers a Y reply with an s command frame. It stops when the line hangs up.
class ConsoleStandIn {
public:
    explicit ConsoleStandIn(const std::string& line)
        : fd_(::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios settings{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~ConsoleStandIn()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool opened() const { return fd_ >= 0; }
    std::size_t repliesRead() const { return repliesRead_; }

    // Each reply's code and text, once the line has hung up (or the bound has passed).
    std::vector<std::pair<char, std::string>> replies()
    {
        if (thread_.joinable())
            thread_.join();
        return replies_;
    }

private:
    void run()
    {
        std::vector<std::uint8_t> received;
        const auto until = Clock::now() + kBound;
        while (fd_ >= 0 && Clock::now() < until) {
            std::this_thread::sleep_for(2ms);
            std::uint8_t buffer[512];
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (count > 0)
                received.insert(received.end(), buffer, buffer + count);
            while (received.size() >= sim::kReplyFrameSize) {
                takeReply(std::span(received).first<sim::kReplyFrameSize>());
                received.erase(received.begin(), received.begin() + sim::kReplyFrameSize);
            }
        }
    }

    void takeReply(std::span<const std::uint8_t, sim::kReplyFrameSize> reply)
    {
        const char code = static_cast<char>(reply[5]);
        const auto text = reply.subspan(sim::kReplyDataOffset, sim::kMaxTextBytes);
        replies_.emplace_back(code, std::string(text.begin(), std::find(text.begin(), text.end(), 0)));
        ++repliesRead_;
        if (code == 'Y') {
            const auto frame = sim::buildCommandFrame('s', 1, 128);
            EXPECT_EQ(::write(fd_, frame.bytes.data(), frame.bytes.size()), static_cast<ssize_t>(frame.bytes.size()));
        }
    }

    int fd_;
    std::vector<std::pair<char, std::string>> replies_;
    std::atomic<std::size_t> repliesRead_{0};
    std::thread thread_;
};

QStringList ArgumentsFor(const QTemporaryDir& dir, bool pace = false)
{
    QStringList arguments{QStringLiteral("--dir"), dir.path(), QStringLiteral("--port"), QStringLiteral("7")};
    if (pace)
        arguments << QStringLiteral("--pace");
    return arguments;
}

enum class Ending { Quit, EndOfInput, Sigterm };

struct DrainCase {
    const char* name;
    bool pace;
    std::vector<std::string> texts;  // sent with b, the last with Y
    Ending ending;
};

void PrintTo(const DrainCase& c, std::ostream* out)
{
    *out << c.name;
}

// Paced, these texts take longer on the line than the 2 s the simulator waits without progress.
std::vector<std::string> ManyTexts()
{
    std::vector<std::string> texts;
    for (int i = 1; i <= 15; ++i)
        texts.push_back("text " + std::to_string(i));
    return texts;
}

class SimDrainTest : public ::testing::TestWithParam<DrainCase> {};

TEST_P(SimDrainTest, TheConsoleReadsEverythingAndItsAnswerIsServedBeforeTheEnd)
{
    const DrainCase& c = GetParam();
    QTemporaryDir dir;
    SimProcess simulator(ArgumentsFor(dir, c.pace));
    const std::string line = simulator.announcedLine();
    ASSERT_FALSE(line.empty()) << "the simulator did not start";
    ConsoleStandIn console(line);
    ASSERT_TRUE(console.opened());

    std::string commands;
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        commands += (i + 1 < c.texts.size() ? "b " : "Y ") + c.texts[i] + "\n";
    if (c.ending == Ending::Quit)
        commands += "quit\n";
    simulator.type(commands);
    if (c.ending == Ending::EndOfInput)
        simulator.endInput();
    if (c.ending == Ending::Sigterm) {
        ASSERT_TRUE(Eventually([&] { return console.repliesRead() > 0; }));
        simulator.signal(SIGTERM);
    }

    EXPECT_EQ(simulator.waitForEnd(), 0);
    std::vector<std::pair<char, std::string>> expected;
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        expected.emplace_back(i + 1 < c.texts.size() ? 'b' : 'Y', c.texts[i]);
    EXPECT_EQ(console.replies(), expected);
    EXPECT_NE(simulator.output().find("<- s  Param 1  Len 128"), std::string::npos) << simulator.output();
    EXPECT_EQ(simulator.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SimDrainTest,
    ::testing::Values(DrainCase{"Quit", false, {"one", "two", "three"}, Ending::Quit},
                      DrainCase{"EndOfInputPaced", true, ManyTexts(), Ending::EndOfInput},
                      DrainCase{"SigtermPaced", true, ManyTexts(), Ending::Sigterm}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes waiting on the line for a console to read them.
std::size_t Unread(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

TEST(SimDrain, GivesUpAfterTwoSecondsWithoutProgressAndSaysWhatWasLeft)
{
    QTemporaryDir dir;
    SimProcess simulator(ArgumentsFor(dir));
    ASSERT_FALSE(simulator.announcedLine().empty());
    simulator.type("b one\nquit\n");
    const auto start = Clock::now();
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_EQ(simulator.errors(),
              "talvex-sim: nothing moved on the line for 2 s; ending with 71 bytes the console has not read\n");
}

TEST(SimDrain, ASecondStopSignalEndsTheWaitAtOnce)
{
    QTemporaryDir dir;
    SimProcess simulator(ArgumentsFor(dir));
    const std::string line = simulator.announcedLine();
    ASSERT_FALSE(line.empty());
    const int watcher = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    simulator.type("b one\n");
    ASSERT_TRUE(Eventually([&] { return Unread(watcher) == sim::kReplyFrameSize; }));
    // Two different signals: two of the same kind sent at once may arrive as one.
    simulator.signal(SIGINT);
    simulator.signal(SIGTERM);
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_EQ(simulator.errors(), "talvex-sim: stopped; ending with 71 bytes the console has not read\n");
    ::close(watcher);
}

TEST(SimInput, AnInputErrorIsOneLineAndSendsNothing)
{
    QTemporaryDir dir;
    SimProcess simulator(ArgumentsFor(dir));
    const std::string line = simulator.announcedLine();
    ASSERT_FALSE(line.empty());
    ConsoleStandIn console(line);
    simulator.type("bx\nB extra\nb \\q\nquit\n");
    EXPECT_EQ(simulator.waitForEnd(), 0);
    EXPECT_TRUE(console.replies().empty());
    // The output ends with one line for each line typed in error.
    EXPECT_TRUE(simulator.output().ends_with(
        "unknown command \"bx\"; help lists the commands\n"
        "B takes no words after it: \"extra\"; the line is ignored\n"
        "b: unknown escape \"\\q\" at character 1; the escapes are \\r \\n \\\\ \\xNN; nothing sent\n"))
        << simulator.output();
}

TEST(SimLine, ASecondSimulatorOnAServedLineIsRefusedAndLeavesTheLinkAlone)
{
    QTemporaryDir dir;
    SimProcess first(ArgumentsFor(dir));
    const std::string line = first.announcedLine();
    ASSERT_FALSE(line.empty());
    const auto link = std::filesystem::path(dir.path().toStdString()) / "COM7";

    SimProcess second(ArgumentsFor(dir));
    EXPECT_EQ(second.waitForEnd(), 1);
    const std::string refusal = second.errors();
    EXPECT_EQ(std::count(refusal.begin(), refusal.end(), '\n'), 1) << refusal;
    EXPECT_NE(refusal.find("pid " + std::to_string(first.pid())), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(line), std::string::npos) << refusal;
    EXPECT_EQ(std::filesystem::read_symlink(link), line);

    first.type("quit\n");
    EXPECT_EQ(first.waitForEnd(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimLine, ALinkNoRunningSimulatorServesIsReplaced)
{
    // A pseudo-terminal held by this test: a line that is in use, but not by a simulator.
    sim::PseudoTerminal notASimulator;
    const std::vector<std::pair<const char*, std::string>> cases{
        {"dangling", "/dev/pts/999999"},
        {"a line no simulator serves", notASimulator.slavePath()},
    };
    for (const auto& [name, target] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const auto link = std::filesystem::path(dir.path().toStdString()) / "COM7";
        std::filesystem::create_symlink(target, link);
        SimProcess simulator(ArgumentsFor(dir));
        const std::string line = simulator.announcedLine();
        ASSERT_FALSE(line.empty()) << simulator.errors();
        EXPECT_EQ(std::filesystem::read_symlink(link), line);
        simulator.type("quit\n");
        EXPECT_EQ(simulator.waitForEnd(), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
}

}  // namespace
