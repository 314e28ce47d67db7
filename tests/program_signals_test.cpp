// The program itself, in an X server of its own (Xvfb) and driven by xdotool, ended while it
// holds a port the ways a technician's console really ends: by signals (one, or several in quick
// succession), by its terminal closing under it, and by losing its X connection. Afterwards the
// line must be as closing the port from the window leaves it, so that anyone may open it again.
#include "tests/eventually.h"
#include "tests/sim/pseudo_terminal.h"
#include "tests/sim/sim_frames.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Every wait of this test gives up after this long: none of them takes more than a second or two.
constexpr int kBoundMs = 20'000;
// Signals that come together come this far apart.
constexpr auto kSignalGap = 1ms;

// The form's fixed places, relative to the window: the port number field and the port button.
constexpr int kPortFieldX = 112;
constexpr int kPortFieldY = 434;
constexpr int kPortButtonX = 49;
constexpr int kPortButtonY = 436;

using testsupport::Eventually;

// An X server of the test process's own, on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1024x768x24")});
        if (!server_.waitForStarted(kBoundMs))
            return;
        while (!server_.canReadLine() && server_.state() == QProcess::Running)
            server_.waitForReadyRead(kBoundMs);
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            name_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay()
    {
        server_.terminate();
        server_.waitForFinished(kBoundMs);
    }

    // ":N", or empty when the server did not start.
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

// Runs xdotool on the display; its standard output, or nothing when it failed or timed out.
std::optional<QString> Xdotool(const QString& display, const QStringList& arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(kBoundMs)) {
        xdotool.kill();
        xdotool.waitForFinished(kBoundMs);
        return std::nullopt;
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// The environment a console is started with: this process's, on the given display and COM
// directory, with no platform chosen.
class ConsoleEnvironment {
public:
    ConsoleEnvironment(const QString& display, const QString& comDir)
    {
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("DISPLAY=")
                && !entry.starts_with("TALVEX_COM_DIR="))
                entries_.push_back(entry);
        }
        entries_.push_back("DISPLAY=" + display.toStdString());
        entries_.push_back("TALVEX_COM_DIR=" + comDir.toStdString());
        for (std::string& entry : entries_)
            envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }

    char** envp() { return envp_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> envp_;
};

// The console's process: started on the display with the COM directory, killed if the test
// leaves it running.
class ConsoleProcess {
public:
    ConsoleProcess(const QString& display, const QString& comDir)
    {
        ConsoleEnvironment environment(display, comDir);
        std::string program = TALVEX_TOOL;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environment.envp()) != 0)
            pid_ = -1;
    }
    ~ConsoleProcess()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // The wait status once the process has ended within the bound.
    std::optional<int> waitForEnd()
    {
        Eventually([this] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            return status_.has_value();
        });
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

bool IsExclusive(int slave)
{
    int exclusive = 0;
    return ::ioctl(slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Whether a user who is not root can open the line: root is not held back by the exclusive mode.
bool OrdinaryUserCanOpen(const std::string& path)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && ::chmod(path.c_str(), 0666) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(2);
        ::_exit(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A shell's terminal as a terminal window gives one: the test holds the master side, and an
// interactive shell runs with job control on the slave side, its controlling terminal.
class ShellTerminal {
public:
    explicit ShellTerminal(ConsoleEnvironment& environment)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::array<char, 128> slave{};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0
            || ::ptsname_r(master_, slave.data(), slave.size()) != 0)
            return;
        std::string shell = "/bin/bash";
        std::array<std::string, 3> options{"--norc", "--noprofile", "-i"};
        char* argv[] = {shell.data(), options[0].data(), options[1].data(), options[2].data(), nullptr};
        char** envp = environment.envp();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A new session whose first terminal opened becomes its controlling terminal.
            const int terminal = ::setsid() < 0 ? -1 : ::open(slave.data(), O_RDWR);
            if (terminal < 0 || ::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0 || ::dup2(terminal, 2) < 0)
                ::_exit(126);
            ::execve(shell.c_str(), argv, envp);
            ::_exit(127);
        }
    }
    ~ShellTerminal()
    {
        close();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // Types a command line and Enter, as the technician does.
    bool type(const std::string& line)
    {
        const std::string typed = line + "\n";
        return ::write(master_, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }

    // What closing the terminal window does: the terminal hangs up on the shell and its jobs.
    void close()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// Quotes a word for the shell.
std::string ShellWord(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ProgramEndingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay; }
    static void TearDownTestSuite()
    {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(display_->name().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(comDir_.isValid());
        std::filesystem::create_symlink(line_.slavePath(), comDir_.filePath("COM7").toStdString());
        slave_ = ::open(line_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override
    {
        if (slave_ >= 0)
            ::close(slave_);
    }

    // The console's window once it shows: that of the given process, or the only one there is.
    std::optional<QString> consoleWindow(pid_t pid = 0) const
    {
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible")};
        if (pid > 0)
            arguments << QStringLiteral("--pid") << QString::number(pid);
        arguments << QStringLiteral("--name") << QStringLiteral("^TALVEX Tool$");
        const auto windows = Xdotool(display_->name(), arguments);
        if (!windows || windows->isEmpty())
            return std::nullopt;
        return windows->section(QLatin1Char('\n'), 0, 0);
    }

    // Types 7 into the port field of the window and presses the port button, as a technician
    // would.
    void openPort7(const QString& window)
    {
        const auto clickAt = [&](int x, int y) {
            return Xdotool(display_->name(), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                              QString::number(x), QString::number(y), QStringLiteral("click"),
                                              QStringLiteral("1")});
        };
        ASSERT_TRUE(clickAt(kPortFieldX, kPortFieldY));
        ASSERT_TRUE(Xdotool(display_->name(), {QStringLiteral("type"), QStringLiteral("7")}));
        ASSERT_TRUE(clickAt(kPortButtonX, kPortButtonY));
        ASSERT_TRUE(Eventually([this] { return IsExclusive(slave_); })) << "the console did not open the port";
    }

    // 21 resend requests in a row: 20 resends, then the console's "too many errors" box.
    void openTheErrorBox()
    {
        std::vector<std::uint8_t> requests;
        for (int i = 0; i < 21; ++i) {
            const sim::ReplyFrame reply = sim::buildReply('R');
            requests.insert(requests.end(), reply.begin(), reply.end());
        }
        ASSERT_EQ(::write(line_.masterFd(), requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
        const auto box = Xdotool(display_->name(), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                     QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                     QStringLiteral("^ERR $")});
        ASSERT_TRUE(box && !box->isEmpty()) << "the box did not show";
    }

    // The line as a closed port leaves it: not exclusive, and open to anyone.
    void expectLineFree()
    {
        EXPECT_FALSE(IsExclusive(slave_));
        EXPECT_TRUE(OrdinaryUserCanOpen(line_.slavePath()));
    }

    static VirtualDisplay* display_;
    sim::PseudoTerminal line_;
    QTemporaryDir comDir_;
    int slave_ = -1;
};

VirtualDisplay* ProgramEndingTest::display_ = nullptr;

struct SignalCase {
    const char* name;
    // Sent in this order, about 2 ms apart: a terminal that closes sends its shell's jobs two
    // SIGHUPs that close together, and an impatient technician presses Ctrl+C twice.
    std::vector<int> signalNumbers;
    // The device has the console open its "too many errors" box before the signals come.
    bool whileABoxIsOpen = false;
};

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramSignalTest : public ProgramEndingTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignalTest, EndsTheProcessWithThePortClosed)
{
    const SignalCase& c = GetParam();
    ConsoleProcess console(display_->name(), comDir_.path());
    ASSERT_GT(console.pid(), 0);
    const auto window = consoleWindow(console.pid());
    ASSERT_TRUE(window) << "the console's window did not show";
    ASSERT_NO_FATAL_FAILURE(openPort7(*window));
    if (c.whileABoxIsOpen) {
        ASSERT_NO_FATAL_FAILURE(openTheErrorBox());
    }

    for (std::size_t i = 0; i < c.signalNumbers.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(kSignalGap);
        ASSERT_EQ(::kill(console.pid(), c.signalNumbers[i]), 0);
    }
    const auto status = console.waitForEnd();
    ASSERT_TRUE(status) << "the console is still running";
    // The first signal ends it after the teardown, a later one at once: either way by a signal sent.
    EXPECT_TRUE(WIFSIGNALED(*status) && std::ranges::count(c.signalNumbers, WTERMSIG(*status)) > 0)
        << "the process did not end by a signal sent; wait status " << *status;
    expectLineFree();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramSignalTest,
    ::testing::Values(SignalCase{"CtrlC", {SIGINT}}, SignalCase{"Kill", {SIGTERM}}, SignalCase{"HangUp", {SIGHUP}},
                      SignalCase{"KillWhileABoxIsOpen", {SIGTERM}, true}, SignalCase{"TwoHangUps", {SIGHUP, SIGHUP}},
                      SignalCase{"CtrlCTwice", {SIGINT, SIGINT}}, SignalCase{"KillTwice", {SIGTERM, SIGTERM}},
                      SignalCase{"HangUpThenKill", {SIGHUP, SIGTERM}},
                      SignalCase{"TwoHangUpsWhileABoxIsOpen", {SIGHUP, SIGHUP}, true},
                      SignalCase{"CtrlBackslash", {SIGQUIT}}, SignalCase{"Abort", {SIGABRT}}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing the terminal window the console was started from: the console is the foreground job of
// an interactive shell, and the terminal hangs up on both.
TEST_F(ProgramEndingTest, ClosingItsTerminalLeavesThePortFree)
{
    // The console is the shell's child; once the shell has gone, it is the test's to reap.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ConsoleEnvironment environment(display_->name(), comDir_.path());
    ShellTerminal terminal(environment);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.type(ShellWord(TALVEX_TOOL)));
    const auto window = consoleWindow();
    ASSERT_TRUE(window) << "the console's window did not show";
    const auto pid = Xdotool(display_->name(), {QStringLiteral("getwindowpid"), *window});
    ASSERT_TRUE(pid && pid->toInt() > 0);
    const pid_t console = pid->toInt();
    ASSERT_NO_FATAL_FAILURE(openPort7(*window));

    terminal.close();
    // The status comes here unless the shell reaped the console before it went itself.
    std::optional<int> status;
    ASSERT_TRUE(Eventually([&] {
        int waitStatus = 0;
        const pid_t reaped = ::waitpid(console, &waitStatus, WNOHANG);
        if (reaped == console)
            status = waitStatus;
        return reaped == console || (reaped < 0 && ::kill(console, 0) < 0 && errno == ESRCH);
    })) << "the console is still running";
    if (status) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << "wait status " << *status;
    }
    expectLineFree();
}

// A logout or a dropped ssh -X: the X server cuts the console off, and Qt ends the program on its
// own with exit(1).
TEST_F(ProgramEndingTest, LosingItsXConnectionLeavesThePortFree)
{
    ConsoleProcess console(display_->name(), comDir_.path());
    ASSERT_GT(console.pid(), 0);
    const auto window = consoleWindow(console.pid());
    ASSERT_TRUE(window) << "the console's window did not show";
    ASSERT_NO_FATAL_FAILURE(openPort7(*window));

    ASSERT_TRUE(Xdotool(display_->name(), {QStringLiteral("windowkill"), *window}));
    const auto status = console.waitForEnd();
    ASSERT_TRUE(status) << "the console is still running";
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    expectLineFree();
}

}  // namespace
