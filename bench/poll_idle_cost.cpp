// Idle cost of the receive poll: process CPU time while the port is open on a pseudo-terminal and
// nothing arrives, beside a bare Qt program's empty 2 ms timer measured in the same run.
// Usage: bench-poll_idle_cost [seconds per phase, default 20]
#include "bench_support.h"
#include "simulated_console.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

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

    QTimer bare;
    bare.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bare, &QTimer::timeout, [] {});
    bare.start(2);
    const std::int64_t floorNs = CpuWhileLooping(seconds);
    bare.stop();

    bench::SimulatedConsole console;
    const std::int64_t pollNs = CpuWhileLooping(seconds);

    const double floor = PercentOfACore(floorNs, seconds);
    const double poll = PercentOfACore(pollNs, seconds);
    std::printf("bare 2 ms Qt timer: %.2f %% of a core over %d s\n", floor, seconds);
    std::printf("receive poll, port open, idle: %.2f %% of a core over %d s\n", poll, seconds);
    std::printf("ratio: %.2f (target: at most 1.10)\n", poll / floor);
    return 0;
}
