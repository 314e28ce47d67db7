/*
 * Runs a simulated device on a pseudo-terminal with two threads. readLoop feeds bytes from the
 * master side to the parser and hands each frame to handleFrame, which asks the responder for an
 * answer, records the frame and queues the reply; writeLoop drains that queue onto the line, one
 * byte at a time when pacing is on. stateMutex_ guards responder and listener, framesMutex_ the
 * recorded frames, and outputMutex_ the queue, line state and in-flight count. A pipe wakes both
 * threads when closeLine shuts them down before closing the pseudo-terminal.
 */
#include "tests/sim/device_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {

// Noise for sendStrayBytes: no reply start marker among it, a CR and a '*' included.
constexpr std::array<std::uint8_t, 8> kStrayPattern{0x00, 0xFF, 0x55, 0xAA, 0x0D, 'H', 0x2A, 0x7F};

// How long the reader rests when the master reports a hang-up or an error instead of bytes
// (it stays stoppable meanwhile).
constexpr int kIdleRestMs = 20;

// How often waitUntilDelivered looks at the line: as often as the console polls it.
constexpr std::chrono::milliseconds kDeliveryCheckInterval{2};

}  // namespace

DeviceSimulator::DeviceSimulator(SimulatorOptions options)
    : pacing_(options.pace), turnaround_(options.turnaround)
{
    std::array<int, 2> wake{};
    // The write end of this pipe is what stopThreads uses to wake the reader and writer out of
    // poll, ppoll and writeAll.
    if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // The threads start last, once the wake pipe exists.
    reader_ = std::thread(&DeviceSimulator::readLoop, this);
    writer_ = std::thread(&DeviceSimulator::writeLoop, this);
}

DeviceSimulator::~DeviceSimulator()
{
    closeLine();
    ::close(wakeRead_);
    ::close(wakeWrite_);
    // Only links still pointing at this simulator's slave path are removed, and errors are
    // swallowed through error, so a link that has since been replaced is left alone.
    for (const auto& link : links_) {
        std::error_code error;
        if (std::filesystem::read_symlink(link, error) == slavePath())
            std::filesystem::remove(link, error);
    }
}

std::filesystem::path DeviceSimulator::linkPath(const std::filesystem::path& dir, int comNumber)
{
    return dir / ("COM" + std::to_string(comNumber));
}

std::filesystem::path DeviceSimulator::linkAs(const std::filesystem::path& dir, int comNumber)
{
    std::filesystem::create_directories(dir);
    const auto link = linkPath(dir, comNumber);
    // Any existing entry at COMn is replaced.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slavePath(), link);
    links_.push_back(link);
    return link;
}

void DeviceSimulator::setAnswer(char command, std::optional<char> replyCode)
{
    std::lock_guard lock(stateMutex_);
    responder_.setAnswer(command, replyCode);
}

void DeviceSimulator::answerNextWithResend(int count)
{
    std::lock_guard lock(stateMutex_);
    responder_.answerNextWithResend(count);
}

void DeviceSimulator::setBadLineTestAnswers(std::set<std::uint16_t> indexes)
{
    std::lock_guard lock(stateMutex_);
    responder_.setBadLineTestAnswers(std::move(indexes));
}

void DeviceSimulator::setSilent(bool silent)
{
    std::lock_guard lock(stateMutex_);
    responder_.setSilent(silent);
}

ClockValues DeviceSimulator::clockValues() const
{
    std::lock_guard lock(stateMutex_);
    return responder_.clockValues();
}

void DeviceSimulator::setClockValues(const ClockValues& values)
{
    std::lock_guard lock(stateMutex_);
    responder_.setClockValues(values);
}

std::vector<ReceivedFrame> DeviceSimulator::frames() const
{
    std::lock_guard lock(framesMutex_);
    return frames_;
}

std::size_t DeviceSimulator::frameCount() const
{
    std::lock_guard lock(framesMutex_);
    return frames_.size();
}

bool DeviceSimulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(framesMutex_);
    // Returns false if fewer than count frames are recorded when the timeout ends; the count
    // restarts after clearFrames.
    return framesChanged_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

void DeviceSimulator::clearFrames()
{
    std::lock_guard lock(framesMutex_);
    frames_.clear();
}

std::size_t DeviceSimulator::skippedByteCount() const { return skippedBytes_; }

void DeviceSimulator::setFrameListener(std::function<void(const ReceivedFrame&)> listener)
{
    std::lock_guard lock(stateMutex_);
    frameListener_ = std::move(listener);
}

void DeviceSimulator::announceProgrammingMode() { sendReply('B'); }

void DeviceSimulator::sendReply(char code, std::span<const std::uint8_t> data)
{
    enqueue(buildReply(code, data));
}

void DeviceSimulator::sendText(char code, const QString& text)
{
    enqueue(buildTextReply(code, text));
}

void DeviceSimulator::requestResend() { sendReply('R'); }

void DeviceSimulator::sendBadCheckReply(char code, std::span<const std::uint8_t> data)
{
    enqueue(withBadCheckValue(buildReply(code, data)));
}

void DeviceSimulator::sendPartialReply(char code, std::size_t byteCount,
                                       std::span<const std::uint8_t> data)
{
    const ReplyFrame reply = buildReply(code, data);
    // A byteCount above the reply's size sends the whole reply.
    enqueue(std::span(reply).first(std::min(byteCount, reply.size())));
}

void DeviceSimulator::sendStrayBytes(std::size_t count)
{
    std::vector<std::uint8_t> noise(count);
    // The pattern repeats: count 10 gives its eight bytes, then its first two again.
    for (std::size_t i = 0; i < count; ++i)
        noise[i] = kStrayPattern[i % kStrayPattern.size()];
    enqueue(noise);
}

void DeviceSimulator::sendRaw(std::span<const std::uint8_t> bytes) { enqueue(bytes); }

void DeviceSimulator::setPacing(bool pace) { pacing_ = pace; }

bool DeviceSimulator::waitUntilSent(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(outputMutex_);
    return outputChanged_.wait_for(lock, timeout, [&] {
        // A closed line ends the wait with true, since nothing more will go out.
        return !lineOpen_ || (output_.empty() && bytesInFlight_ == 0);
    });
}

Delivery DeviceSimulator::waitUntilDelivered(std::chrono::milliseconds stallBound,
                                             const std::function<bool()>& stop) const
{
    LineActivity activity = lineActivity();
    auto lastMove = std::chrono::steady_clock::now();
    for (;;) {
        const auto still = std::chrono::steady_clock::now() - lastMove;
        // Delivered needs nothing unread, no frame still being handled, and no change for
        // kAnswerTime, which leaves room for an answer to be queued. Because lastMove resets only
        // on change, still is the time since the line last moved.
        if (activity.unread == 0 && !activity.answering && still >= kAnswerTime)
            return {DeliveryEnd::Delivered, 0};
        if (still >= stallBound)
            return {DeliveryEnd::Stalled, activity.unread};
        if (stop())
            return {DeliveryEnd::Stopped, activity.unread};
        std::this_thread::sleep_for(kDeliveryCheckInterval);
        const LineActivity next = lineActivity();
        // Any change in the unread count, the sent or received totals or the answering flag counts
        // as movement and restarts both timers.
        if (next != activity) {
            activity = next;
            lastMove = std::chrono::steady_clock::now();
        }
    }
}

DeviceSimulator::LineActivity DeviceSimulator::lineActivity() const
{
    std::lock_guard lock(outputMutex_);
    // closeLine turns lineOpen_ false under this lock before it closes the pseudo-terminal.
    const std::size_t inLine = lineOpen_ ? pty_.unreadBytes() : 0;
    // Unread counts bytes queued, bytes taken by the writer but not yet written, and bytes already
    // in the line that the console has not read. The totals let progress show even when that sum
    // stays the same.
    return {output_.size() + bytesInFlight_ + inLine, bytesSent_, bytesReceived_, framesInHand_ > 0};
}

void DeviceSimulator::closeLine()
{
    {
        std::lock_guard lock(outputMutex_);
        if (!lineOpen_)
            return;
        // Once lineOpen_ is false, enqueue drops new bytes, and a second closeLine returns early,
        // so the destructor may call it again.
        lineOpen_ = false;
        output_.clear();
    }
    // Both threads are joined before the pseudo-terminal closes, so neither uses its master
    // descriptor afterwards. The notify then lets waitUntilSent see the closed line.
    stopThreads();
    pty_.close();
    outputChanged_.notify_all();
}

bool DeviceSimulator::lineOpen() const
{
    std::lock_guard lock(outputMutex_);
    return lineOpen_;
}

void DeviceSimulator::enqueue(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point start)
{
    {
        std::lock_guard lock(outputMutex_);
        if (!lineOpen_)
            return;
        if (output_.empty() && bytesInFlight_ == 0)
            outputStart_ = start;
        output_.insert(output_.end(), bytes.begin(), bytes.end());
    }
    outputChanged_.notify_all();
}

void DeviceSimulator::stopThreads()
{
    {
        std::lock_guard lock(outputMutex_);
        // stopping_ wakes the writer from its condition wait. The pipe byte is never read, so the
        // wake end stays readable and every later poll on it returns at once.
        stopping_ = true;
    }
    outputChanged_.notify_all();
    const std::uint8_t wake = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &wake, 1);
    if (reader_.joinable())
        reader_.join();
    if (writer_.joinable())
        writer_.join();
}

void DeviceSimulator::readLoop()
{
    std::array<std::uint8_t, 4096> buffer{};
    // When the last byte read so far has fully arrived on the (paced) line.
    auto arrivedAt = std::chrono::steady_clock::now();
    for (;;) {
        std::array<pollfd, 2> watched{{{pty_.masterFd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[1].revents != 0)
            return;
        if ((watched[0].revents & POLLIN) == 0) {
            ::poll(&watched[1], 1, kIdleRestMs);
            continue;
        }
        const ssize_t count = ::read(pty_.masterFd(), buffer.data(), buffer.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A zero-length read or a read error rests the same way as a hang-up.
        if (count <= 0) {
            ::poll(&watched[1], 1, kIdleRestMs);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // With pacing, arrival runs at kByteTime per byte from whichever is later, now or the
        // previous batch's end. For example, 10 bytes read while the last batch is still arriving
        // land 10 × kByteTime after it.
        arrivedAt = pacing_ ? std::max(now, arrivedAt) + count * kByteTime : now;
        const auto frames = parser_.feed(std::span(buffer).first(static_cast<std::size_t>(count)));
        skippedBytes_ = parser_.skippedBytes();
        // framesInHand_ falls by one per handled frame, so lineActivity reports answering until
        // the whole batch is done.
        framesInHand_ = frames.size();
        bytesReceived_ += static_cast<std::size_t>(count);
        for (const CommandFrame& frame : frames) {
            // Each frame waits until its last byte would have arrived; a false return means
            // shutdown, and the thread ends.
            if (!restUntil(arrivedAt))
                return;
            handleFrame(frame, arrivedAt);
            --framesInHand_;
        }
    }
}

bool DeviceSimulator::restUntil(std::chrono::steady_clock::time_point until) const
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // Splits the remaining nanoseconds: 1 500 000 000 becomes 1 s and 500 000 000 ns. A
        // timeout or an interrupted ppoll loops back and measures again.
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
        pollfd wake{wakeRead_, POLLIN, 0};
        if (::ppoll(&wake, 1, &timeout, nullptr) > 0)
            return false;
    }
}

void DeviceSimulator::handleFrame(const CommandFrame& frame, std::chrono::steady_clock::time_point arrivedAt)
{
    // The answer is decided before the frame shows as received, so a script set after
    // waitForFrames applies to later frames only; the frame shows as received before the
    // answer goes out, so whoever reads the answer finds the frame recorded.
    ReceivedFrame received{frame, std::chrono::steady_clock::now()};
    std::optional<ReplyFrame> reply;
    std::function<void(const ReceivedFrame&)> listener;
    {
        std::lock_guard lock(stateMutex_);
        // The reply and the listener are copied under stateMutex_; the listener then runs after
        // every lock is released.
        reply = responder_.answer(frame);
        listener = frameListener_;
    }
    {
        std::lock_guard lock(framesMutex_);
        frames_.push_back(received);
    }
    framesChanged_.notify_all();
    // The reply goes out turnaround_ after the frame's last byte arrived. If shutdown comes during
    // that wait, the reply is dropped, but the listener still runs.
    const auto answerAt = arrivedAt + turnaround_;
    if (reply && restUntil(answerAt))
        enqueue(*reply, answerAt);
    if (listener)
        listener(received);
}

void DeviceSimulator::writeLoop()
{
    auto byteDeadline = std::chrono::steady_clock::now();
    auto start = byteDeadline;
    for (;;) {
        std::vector<std::uint8_t> chunk;
        {
            std::unique_lock lock(outputMutex_);
            outputChanged_.wait(lock, [&] { return stopping_ || !output_.empty(); });
            if (stopping_)
                return;
            // Paced output takes one byte per pass so each byte gets its own deadline; unpaced
            // output writes the whole queue at once.
            const std::size_t take = pacing_ ? 1 : output_.size();
            chunk.assign(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(take));
            output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(take));
            // bytesInFlight_ covers bytes taken from output_ but not yet written, so waiters never
            // see an empty line between the erase and the write.
            bytesInFlight_ = take;
            start = outputStart_;
        }
        if (pacing_) {
            // One byte ends its stop bit kByteTime after the one before it, on a schedule that a
            // late wake-up does not move; output that found the line idle starts at its own time.
            byteDeadline = std::max(byteDeadline, start) + kByteTime;
            std::this_thread::sleep_until(byteDeadline);
        }
        const bool written = writeAll(chunk);
        {
            std::lock_guard lock(outputMutex_);
            bytesInFlight_ = 0;
        }
        // Only chunks written in full count as sent; a chunk cut short by shutdown or a write
        // error is not counted.
        if (written)
            bytesSent_ += chunk.size();
        outputChanged_.notify_all();
    }
}

bool DeviceSimulator::writeAll(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(pty_.masterFd(), bytes.data(), bytes.size());
        if (count > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(count));
            // What went out is in the line now, and counted there as unread.
            std::lock_guard lock(outputMutex_);
            // Each partial write moves its bytes out of the in-flight count and into the line's
            // unread count, so lineActivity's total stays continuous.
            bytesInFlight_ -= static_cast<std::size_t>(count);
            continue;
        }
        // Errors other than EAGAIN and EINTR give up on the rest of the chunk.
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The console is not reading and the line's buffer is full: wait for room or a stop.
        std::array<pollfd, 2> watched{{{pty_.masterFd(), POLLOUT, 0}, {wakeRead_, POLLIN, 0}}};
        ::poll(watched.data(), watched.size(), -1);
        // A wake byte during the wait ends the write early with false.
        if (watched[1].revents != 0)
            return false;
    }
    return true;
}

}  // namespace sim
