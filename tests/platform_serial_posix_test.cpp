#include "platform/serial_posix.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;

constexpr auto kWaitLimit = std::chrono::seconds(2);
const std::string kPort = R"(\\.\COM7)";

DCB lineSettings4800_8N1()
{
    DCB dcb;
    dcb.BaudRate = 4800;
    dcb.ByteSize = 8;
    dcb.Parity = 0;
    dcb.StopBits = 0;
    return dcb;
}

// A pseudo-terminal whose slave is linked as COM7 in a COM directory of its own.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(comDir_.isValid());
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        std::filesystem::create_symlink(ptsname(master_), comDir_.filePath("COM7").toStdString());
    }
    void TearDown() override
    {
        if (master_ >= 0)
            ::close(master_);
    }

    HANDLE openConfigured()
    {
        const HANDLE h = serial_.CreateFile(kPort);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(serial_.SetCommState(h, lineSettings4800_8N1()));
        return h;
    }

    // Reads from the master side until `count` bytes came or the wait limit passed.
    Bytes readMaster(std::size_t count)
    {
        Bytes got;
        const auto deadline = steady_clock::now() + kWaitLimit;
        while (got.size() < count && steady_clock::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Polls the input queue until it holds `count` bytes or the wait limit passed.
    std::uint32_t waitForInput(HANDLE h, std::uint32_t count)
    {
        COMSTAT stat;
        const auto deadline = steady_clock::now() + kWaitLimit;
        while (serial_.ClearCommError(h, nullptr, &stat) && stat.cbInQue < count && steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return stat.cbInQue;
    }

    ComNamesRoots roots() const { return ComNamesRoots{.comDir = comDir_.path().toStdString()}; }

    QTemporaryDir comDir_;
    int master_ = -1;
    PosixSerial serial_{ComNames(roots())};
};

TEST_F(PtyPort, OpensExclusivelyAndReadsItsSettingsBack)
{
    const HANDLE h = serial_.CreateFile(kPort);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(h, 0);
    // The lock refuses a second open even to root, whom TIOCEXCL lets through.
    EXPECT_EQ(serial_.CreateFile("COM7"), INVALID_HANDLE_VALUE);
    PosixSerial otherProgram{ComNames(roots())};
    EXPECT_EQ(otherProgram.CreateFile(kPort), INVALID_HANDLE_VALUE);

    DCB flowOn = lineSettings4800_8N1();
    flowOn.fOutxCtsFlow = flowOn.fOutX = flowOn.fInX = true;
    ASSERT_TRUE(serial_.SetCommState(h, flowOn));
    ASSERT_TRUE(serial_.SetCommState(h, lineSettings4800_8N1()));
    DCB dcb;
    ASSERT_TRUE(serial_.GetCommState(h, dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, 0);
    EXPECT_EQ(dcb.StopBits, 0);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);

    EXPECT_TRUE(serial_.CloseHandle(h));
    EXPECT_FALSE(serial_.CloseHandle(h));
    const HANDLE again = serial_.CreateFile(kPort);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(serial_.CloseHandle(again));
}

TEST_F(PtyPort, RefusesSettingsTermiosCannotCarry)
{
    const HANDLE h = openConfigured();
    for (auto [what, change] : std::initializer_list<std::pair<const char*, void (*)(DCB&)>>{
             {"unknown speed", [](DCB& d) { d.BaudRate = 12345; }},
             {"speed 0", [](DCB& d) { d.BaudRate = 0; }},
             {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
             {"mark parity", [](DCB& d) { d.Parity = 3; }},
             {"1.5 stop bits", [](DCB& d) { d.StopBits = 1; }},
         }) {
        DCB dcb = lineSettings4800_8N1();
        change(dcb);
        EXPECT_FALSE(serial_.SetCommState(h, dcb)) << what;
    }
    DCB dcb;
    ASSERT_TRUE(serial_.GetCommState(h, dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
}

TEST_F(PtyPort, CarriesEveryByteValueBothWays)
{
    const HANDLE h = openConfigured();
    // Line ends, the interrupt and flow-control characters and 0xFF pass untouched in raw mode.
    const Bytes frame = {0x02, 0x00, 0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F, 0xFF, 'A'};

    std::uint32_t written = 0;
    ASSERT_TRUE(serial_.WriteFile(h, frame.data(), static_cast<std::uint32_t>(frame.size()), &written));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(readMaster(frame.size()), frame);

    std::uint8_t buffer[32];
    std::uint32_t read = 99;
    ASSERT_TRUE(serial_.ReadFile(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);

    ASSERT_EQ(::write(master_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_EQ(waitForInput(h, frame.size()), frame.size());
    COMSTAT stat;
    std::uint32_t errors = 99;
    ASSERT_TRUE(serial_.ClearCommError(h, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbOutQue, 0u);

    ASSERT_TRUE(serial_.ReadFile(h, buffer, 4, &read));
    ASSERT_EQ(read, 4u);
    Bytes received(buffer, buffer + 4);
    ASSERT_TRUE(serial_.ReadFile(h, buffer, sizeof buffer, &read));
    received.insert(received.end(), buffer, buffer + read);
    EXPECT_EQ(received, frame);
    EXPECT_TRUE(serial_.CloseHandle(h));
}

TEST_F(PtyPort, RtsOnALineWithoutModemControlFailsHarmlessly)
{
    const HANDLE h = openConfigured();
    EXPECT_FALSE(serial_.EscapeCommFunction(h, SETRTS));
    EXPECT_FALSE(serial_.EscapeCommFunction(h, CLRRTS));
    const std::uint8_t byte = 0x55;
    std::uint32_t written = 0;
    ASSERT_TRUE(serial_.WriteFile(h, &byte, 1, &written));
    EXPECT_EQ(readMaster(1), Bytes{0x55});
    EXPECT_TRUE(serial_.CloseHandle(h));
}

TEST_F(PtyPort, HandlesThatAreNotOursTouchNothing)
{
    EXPECT_EQ(serial_.CreateFile(R"(\\.\COM8)"), INVALID_HANDLE_VALUE);
    const HANDLE h = openConfigured();
    // 1 would be descriptor 0 (standard input) if handles were not checked.
    for (const HANDLE foreign : {HANDLE{0}, INVALID_HANDLE_VALUE, HANDLE{1}, h + 1}) {
        DCB dcb;
        COMSTAT stat;
        std::uint32_t count = 0;
        std::uint8_t byte = 0;
        EXPECT_FALSE(serial_.GetCommState(foreign, dcb)) << foreign;
        EXPECT_FALSE(serial_.SetCommState(foreign, lineSettings4800_8N1())) << foreign;
        EXPECT_FALSE(serial_.WriteFile(foreign, &byte, 1, &count)) << foreign;
        EXPECT_FALSE(serial_.ClearCommError(foreign, nullptr, &stat)) << foreign;
        EXPECT_FALSE(serial_.ReadFile(foreign, &byte, 1, &count)) << foreign;
        EXPECT_FALSE(serial_.CloseHandle(foreign)) << foreign;
    }
    EXPECT_TRUE(serial_.CloseHandle(h));
}

// Nobody reads the other side: the line takes what its buffer holds and the write returns with
// the short count instead of waiting for room. (Were it to block, closing the master ends it.)
TEST_F(PtyPort, AWriteTheLineCannotTakeReturnsShortAtOnce)
{
    const HANDLE h = openConfigured();
    const Bytes lots(256 * 1024, 0x55);
    std::uint32_t written = 0;
    auto write = std::async(std::launch::async, [&] {
        return serial_.WriteFile(h, lots.data(), static_cast<std::uint32_t>(lots.size()), &written);
    });
    if (write.wait_for(kWaitLimit) != std::future_status::ready) {
        ::close(master_);
        master_ = -1;
        write.wait();
        FAIL() << "the write waited for room on the line";
    }
    EXPECT_TRUE(write.get());
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, lots.size());
    EXPECT_TRUE(serial_.CloseHandle(h));
}

// Who this test runs as may be root, whom file modes do not stop: open as an ordinary user then.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (was_ == 0) {
            EXPECT_EQ(::seteuid(kNobody), 0);
        }
    }
    ~AsOrdinaryUser()
    {
        if (was_ == 0) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }

private:
    static constexpr uid_t kNobody = 65534;
    const uid_t was_ = ::geteuid();
};

TEST_F(PtyPort, AFailedOpenSaysWhyOnStandardErrorInOneLine)
{
    // COM5 is a node nobody may open, and COM9 a link to it; COM7 is held by another program;
    // COM4 leads to an adapter that is unplugged.
    const std::string node = comDir_.filePath("COM5").toStdString();
    std::ofstream{node};
    namespace fs = std::filesystem;
    fs::permissions(node, fs::perms::none);
    fs::permissions(comDir_.path().toStdString(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    PosixSerial otherProgram{ComNames(roots())};
    const HANDLE held = otherProgram.CreateFile(kPort);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::string com7 = comDir_.filePath("COM7").toStdString();
    const std::string com9 = comDir_.filePath("COM9").toStdString();
    std::filesystem::create_symlink("COM5", com9);
    const std::string com4 = comDir_.filePath("COM4").toStdString();
    const std::string unplugged = comDir_.filePath("ttyUSB9").toStdString();
    std::filesystem::create_symlink(unplugged, com4);
    const struct {
        std::string port;
        bool asOrdinaryUser;
        std::string line;
    } cases[] = {
        {R"(\\.\COM5)", true, R"(Cannot open \\.\COM5 ()" + node + "): Permission denied\n"},
        {R"(\\.\COM7)", false, R"(Cannot open \\.\COM7 ()" + com7 + " -> " + ptsname(master_) + "): another program holds the port\n"},
        {R"(\\.\COM9)", true, R"(Cannot open \\.\COM9 ()" + com9 + " -> " + node + "): Permission denied\n"},
        {R"(\\.\COM4)", false, R"(Cannot open \\.\COM4 ()" + com4 + " -> " + unplugged + "): no such device\n"},
        {R"(\\.\COM8)", false, R"(Cannot open \\.\COM8: no such port)" "\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        HANDLE h = 0;
        if (c.asOrdinaryUser) {
            const AsOrdinaryUser ordinary;
            h = serial_.CreateFile(c.port);
        } else {
            h = serial_.CreateFile(c.port);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.port;
    }
    EXPECT_TRUE(otherProgram.CloseHandle(held));
}

// A pinned file that is no serial device opens, its settings fail as the console expects of a
// port that refuses them, and the terminal says what it is.
TEST_F(PtyPort, APinnedFileThatIsNoDeviceSaysSoOnStandardError)
{
    const std::string notes = comDir_.filePath("notes.txt").toStdString();
    std::ofstream{notes} << "not a port";
    const std::string com5 = comDir_.filePath("COM5").toStdString();
    std::filesystem::create_symlink(notes, com5);

    testing::internal::CaptureStderr();
    const HANDLE h = serial_.CreateFile(R"(\\.\COM5)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              R"(Cannot set up \\.\COM5 ()" + com5 + " -> " + notes + "): not a serial device\n");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb;
    EXPECT_FALSE(serial_.GetCommState(h, dcb));
    EXPECT_FALSE(serial_.SetCommState(h, lineSettings4800_8N1()));
    EXPECT_TRUE(serial_.CloseHandle(h));
}

// When the other side goes away the slave is hung up: unread input is dropped, and every call
// fails at once (as with a USB adapter pulled out) instead of blocking; closing still works.
TEST_F(PtyPort, HangUpMakesCallsFailWithoutBlocking)
{
    const HANDLE h = openConfigured();
    ASSERT_EQ(::write(master_, "abc", 3), 3);
    ASSERT_EQ(waitForInput(h, 3), 3u);
    ::close(master_);
    master_ = -1;

    COMSTAT stat;
    std::uint8_t buffer[8];
    std::uint32_t count = 0;
    EXPECT_FALSE(serial_.ClearCommError(h, nullptr, &stat));
    EXPECT_FALSE(serial_.ReadFile(h, buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(serial_.WriteFile(h, "x", 1, &count));
    EXPECT_TRUE(serial_.CloseHandle(h));
}

// Runs the event loop for ms milliseconds; returns the thread's processor time it took, in ms.
double cpuMsWhileLooping(int ms)
{
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    return (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
}

// The input watch calls once per arming when bytes arrive, and at once when some already wait.
TEST_F(PtyPort, AnInputWatchCallsWhenBytesArrive)
{
    const HANDLE h = openConfigured();
    const auto watch = serial_.WatchInput(h);
    int calls = 0;
    watch->Arm([&] { ++calls; });
    cpuMsWhileLooping(50);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(::write(master_, "a", 1), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    cpuMsWhileLooping(50);
    EXPECT_EQ(calls, 1);  // the byte still waits, but the watch was not armed again
    watch->Arm([&] { ++calls; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 2000));
    EXPECT_TRUE(serial_.CloseHandle(h));
}

// A hung-up line is readable for ever with nothing to read: the watch makes no call and does not
// keep the loop busy; a closed port's watch is silent too.
TEST_F(PtyPort, AnInputWatchStaysQuietOnAHungUpLine)
{
    const HANDLE h = openConfigured();
    const auto watch = serial_.WatchInput(h);
    int calls = 0;
    watch->Arm([&] { ++calls; });
    ::close(master_);
    master_ = -1;
    EXPECT_LT(cpuMsWhileLooping(300), 30.0);
    EXPECT_EQ(calls, 0);

    watch->Arm([&] { ++calls; });
    EXPECT_TRUE(serial_.CloseHandle(h));
    EXPECT_LT(cpuMsWhileLooping(100), 30.0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
