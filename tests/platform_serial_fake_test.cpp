#include "platform/clock_manual.h"
#include "platform/serial_fake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace platform;
using Bytes = FakeSerial::Bytes;
using Op = FakeSerial::Op;

const std::string kPort = R"(\\.\COM5)";

class FakeLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial_.addPort(kPort);
        handle_ = serial_.CreateFile(kPort);
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }

    COMSTAT queues()
    {
        COMSTAT stat;
        EXPECT_TRUE(serial_.ClearCommError(handle_, nullptr, &stat));
        return stat;
    }
    bool write(const Bytes& bytes)
    {
        std::uint32_t written = 0;
        return serial_.WriteFile(handle_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    }
    Bytes read(std::uint32_t count)
    {
        Bytes buffer(count);
        std::uint32_t got = 0;
        EXPECT_TRUE(serial_.ReadFile(handle_, buffer.data(), count, &got));
        buffer.resize(got);
        return buffer;
    }

    ManualClock clock_;
    FakeSerial serial_{clock_};
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// At 480 bytes a second a byte takes 2083.3 us; a byte still on its way counts as queued.
TEST_F(FakeLine, OutputQueueDrainsOnTheClockFrameBehindFrame)
{
    ASSERT_TRUE(write(Bytes(10, 0xAA)));
    EXPECT_EQ(queues().cbOutQue, 10u);
    clock_.advanceUs(2083);
    EXPECT_EQ(queues().cbOutQue, 10u);
    clock_.advanceUs(1);
    EXPECT_EQ(queues().cbOutQue, 9u);

    // Half-way through, a second frame queues behind the rest of the first.
    clock_.advanceUs(10416 - 2084);
    ASSERT_TRUE(write(Bytes(4, 0xBB)));
    EXPECT_EQ(queues().cbOutQue, 10u);
    clock_.advanceUs(14 * 1000000 / 480 - 10416 + 1);
    EXPECT_EQ(queues().cbOutQue, 0u);

    // An idle line banks no time: a frame written later starts draining when it is written.
    clock_.advanceMs(1000);
    ASSERT_TRUE(write(Bytes(3, 0xCC)));
    EXPECT_EQ(queues().cbOutQue, 3u);

    serial_.setDrainBytesPerSecond(0);
    clock_.advanceMs(60000);
    ASSERT_TRUE(write(Bytes(2, 0xDD)));
    EXPECT_EQ(queues().cbOutQue, 5u);
}

TEST_F(FakeLine, InputBecomesVisibleInTimeOrder)
{
    serial_.feedAt(5000, {'b', 'c'});
    serial_.feedAt(5000, {'d'});
    serial_.feedAt(2000, {'a'});
    serial_.feed({'!'});
    EXPECT_EQ(serial_.pending(), 5u);
    EXPECT_EQ(queues().cbInQue, 1u);
    EXPECT_EQ(read(8), Bytes{'!'});

    clock_.advanceUs(4999);
    EXPECT_EQ(queues().cbInQue, 1u);
    clock_.advanceUs(1);
    EXPECT_EQ(queues().cbInQue, 4u);
    EXPECT_EQ(read(8), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(serial_.pending(), 0u);
}

TEST_F(FakeLine, ShortReadsDeliverLessThanIsWaiting)
{
    serial_.feed({1, 2, 3, 4, 5, 6});
    serial_.shortReads(2, 2);
    EXPECT_EQ(read(6), (Bytes{1, 2}));
    EXPECT_EQ(read(6), (Bytes{3, 4}));
    EXPECT_EQ(read(1), Bytes{5});
    EXPECT_EQ(read(6), Bytes{6});
    EXPECT_EQ(read(6), Bytes{});

    ASSERT_GE(serial_.log().size(), 2u);
    const FakeSerial::Call& last = serial_.log()[serial_.log().size() - 2];
    EXPECT_EQ(last.op, Op::ReadFile);
    EXPECT_EQ(last.value, 6u);
    EXPECT_EQ(last.bytes, Bytes{6});
}

TEST_F(FakeLine, FailuresOnDemandCountDownAndChangeNothing)
{
    serial_.failNext(Op::WriteFile, 2);
    EXPECT_FALSE(write({1}));
    EXPECT_FALSE(write({2}));
    EXPECT_TRUE(write({3}));
    ASSERT_EQ(serial_.log().size(), 4u);
    EXPECT_FALSE(serial_.log()[1].ok);
    EXPECT_FALSE(serial_.log()[2].ok);
    EXPECT_EQ(serial_.writes(), std::vector<Bytes>{{3}});
    EXPECT_EQ(queues().cbOutQue, 1u);

    serial_.feed({9});
    serial_.failAlways(Op::ReadFile, true);
    std::uint8_t byte = 0;
    std::uint32_t got = 99;
    EXPECT_FALSE(serial_.ReadFile(handle_, &byte, 1, &got));
    EXPECT_FALSE(serial_.ReadFile(handle_, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    serial_.failAlways(Op::ReadFile, false);
    EXPECT_EQ(read(1), Bytes{9});

    // A failed close leaves the port open; it still refuses a second open.
    serial_.failNext(Op::CloseHandle);
    EXPECT_FALSE(serial_.CloseHandle(handle_));
    EXPECT_EQ(serial_.CreateFile(kPort), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(serial_.CloseHandle(handle_));
    EXPECT_FALSE(serial_.isOpen());
}

// The input watch calls once, at the virtual time the first waiting byte becomes visible, and
// stays quiet where a real line's readiness would not help: queries failing for good (hung up),
// a broken readiness wait, a closed port.
TEST_F(FakeLine, AnInputWatchCallsWhenTheFirstByteBecomesVisible)
{
    std::vector<std::int64_t> calls;
    const auto watch = serial_.WatchInput(handle_);
    const auto arm = [&] { watch->Arm([&] { calls.push_back(clock_.nowUs()); }); };

    arm();
    clock_.advanceUs(10'000);
    EXPECT_TRUE(calls.empty());
    serial_.feedAt(12'345, {1});
    serial_.feedAt(11'111, {2});
    clock_.advanceUs(10'000);
    EXPECT_EQ(calls, std::vector<std::int64_t>{11'111});
    // Bytes already waiting: the call comes at once, from the clock's turn.
    arm();
    EXPECT_EQ(calls.size(), 1u);
    clock_.runDue();
    EXPECT_EQ(calls, (std::vector<std::int64_t>{11'111, 20'000}));

    const std::function<void(FakeSerial&, HANDLE)> silencers[] = {
        [](FakeSerial& line, HANDLE) { line.failAlways(Op::ClearCommError, true); },
        [](FakeSerial& line, HANDLE) { line.breakInputWatches(true); },
        [](FakeSerial& line, HANDLE h) { line.CloseHandle(h); },
    };
    for (const auto& silence : silencers) {
        FakeSerial line{clock_};
        line.addPort(kPort);
        const HANDLE h = line.CreateFile(kPort);
        bool called = false;
        const auto quiet = line.WatchInput(h);
        quiet->Arm([&] { called = true; });
        silence(line, h);
        line.feed({3});
        clock_.advanceUs(10'000);
        EXPECT_FALSE(called);
    }
}

}  // namespace
