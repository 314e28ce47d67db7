// The program itself, in an X server of its own (Xvfb) and driven by xdotool, ended by a signal
// while it holds a port: afterwards the line must be as closing the port from the window leaves
// it, so that anyone may open it again.
#include "tests/sim/pseudo_terminal.h"
#include "tests/sim/sim_frames.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Every wait of this test gives up after this long: none of them takes more than a second or two.
constexpr auto kBound = 20s;
constexpr int kBoundMs = 20'000;

// The form's fixed places, relative to the window: the port number field and the port button.
constexpr int kPortFieldX = 112;
constexpr int kPortFieldY = 434;
constexpr int kPortButtonX = 49;
constexpr int kPortButtonY = 436;

template <class Condition>
bool Eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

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

// The console's process: started on the display with the COM directory, killed if the test
// leaves it running.
class ConsoleProcess {
public:
    ConsoleProcess(const QString& display, const QString& comDir)
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("DISPLAY=")
                && !entry.starts_with("TALVEX_COM_DIR="))
                environment.push_back(entry);
        }
        environment.push_back("DISPLAY=" + display.toStdString());
        environment.push_back("TALVEX_COM_DIR=" + comDir.toStdString());
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = TALVEX_TOOL;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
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

struct SignalCase {
    int signalNumber;
    const char* name;
    // The device has the console open its "too many errors" box before the signal comes.
    bool whileABoxIsOpen;
};

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramSignalTest : public ::testing::TestWithParam<SignalCase> {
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

    // Types 7 into the port field and presses the port button, as a technician would.
    void openPort7(const ConsoleProcess& console)
    {
        const auto window = Xdotool(display_->name(),
                                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(console.pid()),
                                     QStringLiteral("--name"), QStringLiteral("^TALVEX Tool$")});
        ASSERT_TRUE(window && !window->isEmpty()) << "the console's window did not show";
        const QString id = window->section(QLatin1Char('\n'), 0, 0);
        const auto clickAt = [&](int x, int y) {
            return Xdotool(display_->name(), {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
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

    static VirtualDisplay* display_;
    sim::PseudoTerminal line_;
    QTemporaryDir comDir_;
    int slave_ = -1;
};

VirtualDisplay* ProgramSignalTest::display_ = nullptr;

TEST_P(ProgramSignalTest, EndsTheProcessWithThePortClosed)
{
    const SignalCase& c = GetParam();
    ConsoleProcess console(display_->name(), comDir_.path());
    ASSERT_GT(console.pid(), 0);
    ASSERT_NO_FATAL_FAILURE(openPort7(console));
    if (c.whileABoxIsOpen) {
        ASSERT_NO_FATAL_FAILURE(openTheErrorBox());
    }

    ASSERT_EQ(::kill(console.pid(), c.signalNumber), 0);
    const auto status = console.waitForEnd();
    ASSERT_TRUE(status) << "the console is still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signalNumber)
        << "the process did not end by the signal; wait status " << *status;

    EXPECT_FALSE(IsExclusive(slave_));
    EXPECT_TRUE(OrdinaryUserCanOpen(line_.slavePath()));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest,
                         ::testing::Values(SignalCase{SIGINT, "CtrlC", false}, SignalCase{SIGTERM, "Kill", false},
                                           SignalCase{SIGHUP, "ClosedTerminal", false},
                                           SignalCase{SIGTERM, "KillWhileABoxIsOpen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
