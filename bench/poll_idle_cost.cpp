// Idle cost of the console with its port open on a pseudo-terminal and nothing arriving: wake-ups
// a second of the whole process and its processor share, beside the same process running a bare
// Qt event loop with no timer (the floor of any Qt program on this platform); then with
// programming mode on (Timer3 blinking), and once the line has been cut. The window is shown, so
// under X11 the display connection takes part. A wake-up is a context switch of any thread.
// Usage: bench-poll_idle_cost [seconds per phase, default 20]
#include "bench_support.h"
#include "simulated_console.h"
#include "platform/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

// Context switches, voluntary and not, of every thread this process has run.
std::int64_t ProcessSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

struct Cost {
    std::int64_t cpuNs = 0;
    std::int64_t switches = 0;
    int seconds = 0;

    // Runs the event loop for the given time and adds what it cost.
    void loop(int forSeconds)
    {
        QEventLoop loop;
        QTimer::singleShot(forSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        const std::int64_t cpu = bench::ProcessCpuNs();
        const std::int64_t before = ProcessSwitches();
        loop.exec();
        cpuNs += bench::ProcessCpuNs() - cpu;
        switches += ProcessSwitches() - before;
        seconds += forSeconds;
    }

    void print(const char* what) const
    {
        std::printf("%-44s %8.1f wake-ups/s  %6.3f %% of a core  (%d s)\n", what,
                    static_cast<double>(switches) / seconds, 100.0 * static_cast<double>(cpuNs) / (seconds * 1e9),
                    seconds);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenByDefault();
    platform::PrepareDisplay();  // as the program does
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    // The bare loop and the open port are measured in turns of two seconds, so that a change in
    // the machine's load during the run weighs on both alike.
    const int turnSeconds = 2;
    const int turns = std::max(1, seconds / turnSeconds);

    bench::SimulatedConsole console;
    TForm1& form = console.form;
    form.show();
    QTest::qWait(500);  // the window settles on the display

    Cost bare;
    Cost open;
    for (int turn = 0; turn < turns; ++turn) {
        form.Timer1->SetEnabled(false);
        bare.loop(turnSeconds);
        form.Timer1->SetEnabled(true);
        open.loop(turnSeconds);
    }

    console.device.announceProgrammingMode();
    if (!QTest::qWaitFor([&] { return form.IsLoaderReady(); }, 5000)) {
        std::fprintf(stderr, "the console did not enter programming mode\n");
        return 1;
    }
    Cost programming;
    programming.loop(turns * turnSeconds);

    // The line is cut with the port open: the descriptor stays readable for ever, nothing to read.
    console.device.sendReply('O');
    if (!QTest::qWaitFor([&] { return !form.IsLoaderReady(); }, 5000)) {
        std::fprintf(stderr, "the console did not leave programming mode\n");
        return 1;
    }
    console.device.closeLine();
    Cost cut;
    cut.loop(turns * turnSeconds);

    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    bare.print("bare Qt event loop, no timer:");
    open.print("port open, line silent:");
    programming.print("port open, programming mode (Timer3 blinks):");
    cut.print("port open, line cut (hung up):");
    std::printf("targets: idle at most 5 wake-ups/s and 0.2 %% of a core, Timer3 adds 2 a second;\n"
                "a cut line below 5 %% of a core\n");
    return 0;
}
