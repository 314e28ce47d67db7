// A whole firmware upload of 30,720 bytes (the line test's 12 frames, g, 240 blocks, q) against
// the simulator pacing both directions at 4800 baud and answering each frame a fixed turnaround
// after it has fully arrived. Prints the wall time against the protocol's own limit (the line
// time of every byte plus the turnarounds) and the console's processor time (its GUI thread)
// as a share of the wall.
// Usage: bench-upload_time [turnaround in ms, default 80]
#include "bench_support.h"
#include "console/LineTiming.h"
#include "platform/dialogs.h"
#include "simulated_console.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ImageBytes = 30720;
constexpr int Exchanges = 12 + 1 + ImageBytes / 128 + 1;

// Ends the loop the moment the port button is enabled again, which reply Q does, and keeps the
// time. The loop runs as the program's does, so the console meets no latency of the bench's own.
class UploadEnd final : public QObject {
public:
    explicit UploadEnd(QEventLoop& loop) : loop_(loop) {}
    std::int64_t atNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled()) {
            atNs = bench::WallNs();
            loop_.quit();
        }
        return false;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenByDefault();
    QApplication app(argc, argv);
    const int turnaroundMs = argc > 1 ? std::atoi(argv[1]) : 80;
    const double limitMs = Exchanges * (LineTimeUs(CmdFrameSize + ReplyFrameSize) / 1000.0 + turnaroundMs);
    // The run takes as long as the line does: say so, or it looks hung.
    std::printf("uploading %d bytes at 4800 baud with a %d ms device turnaround: about %.0f s...\n", ImageBytes,
                turnaroundMs, limitMs / 1000.0);
    std::fflush(stdout);

    bench::SimulatedConsole console{
        sim::SimulatorOptions{.pace = true, .turnaround = std::chrono::milliseconds(turnaroundMs)}};
    TForm1& form = console.form;

    QByteArray image(ImageBytes, Qt::Uninitialized);
    for (int i = 0; i < ImageBytes; ++i)
        image[i] = static_cast<char>((i * 7 + i / 128) & 0xFF);
    const QString path = console.comDir.filePath(QStringLiteral("talvex.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != ImageBytes)
        return 1;
    file.close();
    platform::ScriptedDialogBackend boxes;
    platform::ScopedDialogs useBoxes{boxes};
    platform::ScriptedOpenFile chooser;
    chooser.answers = {path};
    platform::ScopedOpenFile useChooser{chooser};

    console.device.announceProgrammingMode();
    if (!QTest::qWaitFor([&] { return form.IsLoaderReady(); }, 5000))
        return 1;
    form.Find_New_SWClick(form.Find_New_SW);

    QEventLoop upload;
    UploadEnd end(upload);
    form.Open_port->installEventFilter(&end);
    QTimer::singleShot(Exchanges * 2000, &upload, &QEventLoop::quit);
    const std::int64_t wall = bench::WallNs();
    const std::int64_t cpu = bench::ThreadCpuNs();
    form.ButChangeSWClick(form.ButChangeSW);
    upload.exec();
    const double cpuMs = (bench::ThreadCpuNs() - cpu) / 1e6;
    const double wallMs = (end.atNs - wall) / 1e6;
    const bool finished = end.atNs != 0;
    if (!finished || console.device.frameCount() != Exchanges || !boxes.shown().empty()) {
        std::fprintf(stderr, "the upload did not complete: %zu frames, %zu boxes\n", console.device.frameCount(),
                     boxes.shown().size());
        return 1;
    }

    std::printf("upload of %d bytes: %d exchanges, device turnaround %d ms\n", ImageBytes, Exchanges, turnaroundMs);
    std::printf("wall %.0f ms, protocol limit %.0f ms: %+.2f %% over the limit (target: within 1 %%)\n", wallMs,
                limitMs, 100.0 * (wallMs - limitMs) / limitMs);
    std::printf("console CPU %.0f ms: %.2f %% of a core over the wall (target: under 3 %%)\n", cpuMs,
                100.0 * cpuMs / wallMs);
    return 0;
}
