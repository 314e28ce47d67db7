#pragma once
// The simulated device behind a pseudo-terminal. A reader thread takes the console's command
// frames off the master side, records them and answers from a DeviceResponder; a writer thread
// sends everything the device says, paced at 4800 baud when asked. The test thread may call
// any member at any time.
#include "tests/sim/command_frame_parser.h"
#include "tests/sim/device_responder.h"
#include "tests/sim/pseudo_terminal.h"
#include "tests/sim/sim_frames.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct ReceivedFrame : CommandFrame {
    std::chrono::steady_clock::time_point receivedAt;
};

enum class DeliveryEnd {
    Delivered,  // the console has read everything and has had time to answer it
    Stalled,    // nothing moved on the line for the wait's bound
    Stopped,    // the caller stopped the wait
};

struct Delivery {
    DeliveryEnd end;
    // What the device said that the console has not read: queued, being written, or in the line.
    std::size_t unreadBytes;
};

struct SimulatorOptions {
    // Pace the line at 4800 baud 8N1 (10 bits a byte) from the start: the device's output goes
    // out a byte time apart, and the console's bytes count as arrived only when they would have
    // on such a line, one byte time after the other from the first one read.
    bool pace = false;
    // The device answers a command frame this long after the frame has fully arrived.
    std::chrono::milliseconds turnaround{0};
};

class DeviceSimulator {
public:
    // The time one byte takes on the line at 4800 baud, 8N1.
    static constexpr std::chrono::nanoseconds kByteTime{1'000'000'000LL * 10 / 4800};
    // How long the console is given to answer what it read last; it answers within a few ms.
    static constexpr std::chrono::milliseconds kAnswerTime{200};

    // Makes the pseudo-terminal and starts both threads. Throws std::system_error on failure.
    explicit DeviceSimulator(SimulatorOptions options = {});
    // Stops the threads, closes the line and removes the links made by linkAs.
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // The slave device the console opens (/dev/pts/N).
    const std::string& slavePath() const { return pty_.slavePath(); }
    // <dir>/COM<number>, the link linkAs makes.
    static std::filesystem::path linkPath(const std::filesystem::path& dir, int comNumber);
    // Makes <dir>/COM<number> a symlink to the slave, replacing what was there, and creating
    // dir if needed; returns the link's path. Throws std::filesystem::filesystem_error.
    std::filesystem::path linkAs(const std::filesystem::path& dir, int comNumber);

    // --- How the device answers (DeviceResponder) ---
    void setAnswer(char command, std::optional<char> replyCode);
    void answerNextWithResend(int count);
    void setBadLineTestAnswers(std::set<std::uint16_t> indexes);
    void setSilent(bool silent);
    ClockValues clockValues() const;
    void setClockValues(const ClockValues& values);

    // --- What the device received ---
    std::vector<ReceivedFrame> frames() const;
    std::size_t frameCount() const;
    // True once at least count frames have been received; false after timeout.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearFrames();
    // Received bytes that were not part of any well-formed frame.
    std::size_t skippedByteCount() const;
    // Called on the reader thread for each frame, after it is recorded and its answer queued.
    // The listener must not call closeLine or destroy the simulator.
    void setFrameListener(std::function<void(const ReceivedFrame&)> listener);

    // --- What the device says, unasked (all queued behind earlier output) ---
    void announceProgrammingMode();                                          // reply B
    void sendReply(char code, std::span<const std::uint8_t> data = {});
    void sendText(char code, const QString& text);                          // b or Y
    void requestResend();                                                    // reply R
    void sendBadCheckReply(char code, std::span<const std::uint8_t> data = {});
    // The first byteCount bytes of a reply, then nothing.
    void sendPartialReply(char code, std::size_t byteCount,
                          std::span<const std::uint8_t> data = {});
    // Line noise: count bytes, none of them '~'.
    void sendStrayBytes(std::size_t count);
    void sendRaw(std::span<const std::uint8_t> bytes);

    // --- The line ---
    void setPacing(bool pace);
    bool pacing() const { return pacing_; }
    // True once all queued output is on the line; false after timeout.
    bool waitUntilSent(std::chrono::milliseconds timeout) const;
    std::size_t bytesSent() const { return bytesSent_; }
    // Waits until the console has read all the device's output and, the line having been still
    // for kAnswerTime, has had time to answer it. Both threads go on meanwhile: a frame the
    // console sends is received and answered, and the answer is waited for in turn. Gives up
    // once nothing has moved on the line (a byte written to it, read from it by the console, or
    // sent by the console) for stallBound, so a long paced output is waited for as long as it
    // goes out; and at once when stop returns true (it is asked every few milliseconds).
    Delivery waitUntilDelivered(std::chrono::milliseconds stallBound, const std::function<bool()>& stop) const;
    // Cuts the line at once: output not yet sent is dropped, the threads stop, the master side
    // closes and the console sees a hang-up. Everything sent afterwards is dropped.
    void closeLine();
    bool lineOpen() const;

private:
    // What the line holds and has carried so far: while none of it changes, nothing moves.
    struct LineActivity {
        // Queued, being written, or waiting in the line for the console.
        std::size_t unread;
        std::size_t sent;
        std::size_t received;
        // Frames received and not yet answered (a paced frame waits for its line time).
        bool answering;
        bool operator==(const LineActivity&) const = default;
    };
    LineActivity lineActivity() const;

    // Queues bytes for the line. Output that finds the line idle starts at `start`: its first
    // byte goes out a byte time later when paced.
    void enqueue(std::span<const std::uint8_t> bytes,
                 std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
    void readLoop();
    void writeLoop();
    // The frame fully arrived at arrivedAt; its answer starts the turnaround after that.
    void handleFrame(const CommandFrame& frame, std::chrono::steady_clock::time_point arrivedAt);
    bool writeAll(std::span<const std::uint8_t> bytes);
    void stopThreads();
    // Sleeps until the given time on the reader thread; false when the threads are stopped first.
    bool restUntil(std::chrono::steady_clock::time_point until) const;

    PseudoTerminal pty_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    mutable std::mutex stateMutex_;
    DeviceResponder responder_;
    std::function<void(const ReceivedFrame&)> frameListener_;

    CommandFrameParser parser_;
    std::atomic<std::size_t> skippedBytes_{0};
    std::atomic<std::size_t> bytesReceived_{0};
    std::atomic<std::size_t> framesInHand_{0};

    mutable std::mutex framesMutex_;
    mutable std::condition_variable framesChanged_;
    std::vector<ReceivedFrame> frames_;

    mutable std::mutex outputMutex_;
    mutable std::condition_variable outputChanged_;
    std::deque<std::uint8_t> output_;
    // Taken from the queue by the writer and not yet written to the line.
    std::size_t bytesInFlight_ = 0;
    // When the output under way started on an idle line.
    std::chrono::steady_clock::time_point outputStart_;
    bool stopping_ = false;
    bool lineOpen_ = true;
    std::atomic<bool> pacing_;
    const std::chrono::milliseconds turnaround_;
    std::atomic<std::size_t> bytesSent_{0};

    std::vector<std::filesystem::path> links_;
    std::thread reader_;
    std::thread writer_;
};

}  // namespace sim
