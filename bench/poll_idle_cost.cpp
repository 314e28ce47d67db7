// Idle cost of the receive poll: process CPU time while the port is open on a pseudo-terminal and
// nothing arrives, beside a bare Qt program's empty 2 ms timer measured in the same run.
// Usage: bench-poll_idle_cost [seconds per phase, default 20]
#include "bench_support.h"
#include "simulated_console.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Runs the event loop for the given time and returns the process CPU time it took, in ns.
std::int64_t CpuWhileLooping(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const std::int64_t start = bench::ProcessCpuNs();
    loop.exec();
    return bench::ProcessCpuNs() - start;
}

double PercentOfACore(std::int64_t cpuNs, int seconds)
{
    return 100.0 * static_cast<double>(cpuNs) / (seconds * 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenByDefault();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    // The two are measured in turns of two seconds, so that a change in the machine's load
    // during the run weighs on both alike.
    const int turnSeconds = 2;
    const int turns = std::max(1, seconds / turnSeconds);

    QTimer bare;
    bare.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bare, &QTimer::timeout, [] {});
    bench::SimulatedConsole console;
    console.form.Timer1->SetEnabled(false);

    std::int64_t floorNs = 0;
    std::int64_t pollNs = 0;
    for (int turn = 0; turn < turns; ++turn) {
        bare.start(2);
        floorNs += CpuWhileLooping(turnSeconds);
        bare.stop();
        console.form.Timer1->SetEnabled(true);
        pollNs += CpuWhileLooping(turnSeconds);
        console.form.Timer1->SetEnabled(false);
    }

    const int measured = turns * turnSeconds;
    const double floor = PercentOfACore(floorNs, measured);
    const double poll = PercentOfACore(pollNs, measured);
    std::printf("bare 2 ms Qt timer: %.2f %% of a core over %d s\n", floor, measured);
    std::printf("receive poll, port open, idle: %.2f %% of a core over %d s\n", poll, measured);
    std::printf("ratio: %.2f (target: at most 1.10)\n", poll / floor);
    return 0;
}
