// Processor time spent inside the two blocking waits at 4800 baud, as a share of their wall time:
// SendFrame on the fake serial draining its output queue at line speed, and the wait for the rest
// of a reply on the pseudo-terminal with the simulator pacing its bytes. A spinning wait would
// come out near 100 %.
// Usage: bench-wait_cpu_share [frames, default 10]
#include "bench_support.h"
#include "console/Unit1.h"
#include "platform/devreg_fake.h"
#include "platform/serial_fake.h"
#include "simulated_console.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Share {
    std::int64_t cpuNs = 0;
    std::int64_t wallNs = 0;
    void print(const char* what, int count) const
    {
        std::printf("%s: %d waits, %.1f ms wall each, CPU %.2f %% of wall (target: under 3 %%)\n", what, count,
                    wallNs / 1e6 / count, 100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs));
    }
};

template <typename F>
void Measure(Share& share, F&& f)
{
    const std::int64_t cpu = bench::ThreadCpuNs();
    const std::int64_t wall = bench::WallNs();
    f();
    share.cpuNs += bench::ThreadCpuNs() - cpu;
    share.wallNs += bench::WallNs() - wall;
}

Share SendFrameShare(int frames)
{
    platform::FakeSerial serial{platform::Clock::current()};
    serial.addPort("\\\\.\\COM5");
    platform::FakeDeviceRegistry registry;
    TForm1 form(nullptr, serial, registry);
    form.lblPort->setText(QStringLiteral("5"));
    form.Open_port->click();
    form.Timer1->SetEnabled(false);
    Share share;
    for (int i = 0; i < frames; ++i)
        Measure(share, [&] { form.SendFrame(form.TxFrame.Bytes, CmdFrameSize); });
    return share;
}

Share ReplyWaitShare(int replies)
{
    bench::SimulatedConsole console{sim::SimulatorOptions{.pace = true}};
    TForm1& form = console.form;
    form.Timer1->SetEnabled(false);  // the ticks are driven from here, one at a time

    Share share;
    for (int i = 0; i < replies; ++i) {
        console.device.sendReply('F');
        // Tick until the start byte has been taken: that tick waits for the other 70 bytes.
        platform::COMSTAT stat{};
        std::uint32_t errors = 0;
        do
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (console.serial.ClearCommError(form.hCom, &errors, &stat) && stat.cbInQue == 0);
        Measure(share, [&] { form.Timer1Timer(nullptr); });
        console.device.waitUntilSent(std::chrono::seconds(2));
    }
    return share;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenByDefault();
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10;
    SendFrameShare(count).print("SendFrame, 140 bytes draining at 4800 baud", count);
    ReplyWaitShare(count).print("wait for the rest of a reply, paced at 4800 baud", count);
    return 0;
}
