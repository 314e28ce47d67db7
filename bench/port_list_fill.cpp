// Time of one fill of the port list on this machine's real sysfs, and what the list shows.
// Usage: bench-port_list_fill [runs, default 20]
#include "bench_support.h"
#include "console/Unit1.h"
#include "platform/comnames.h"
#include "platform/devreg_sysfs.h"
#include "platform/serial_posix.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    bench::UseOffscreenByDefault();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

    platform::PosixSerial serial{platform::ComNames{}};
    platform::SysfsDeviceRegistry registry{platform::ComNames{}};
    TForm1 form(nullptr, serial, registry);

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const std::int64_t start = bench::WallNs();
        form.FillPortList();
        ms.push_back((bench::WallNs() - start) / 1e6);
    }
    std::printf("FillPortList: median %.3f ms over %d runs\n", bench::Median(ms), runs);
    for (int i = 0; i < form.ListCOMPORTS->count(); ++i)
        std::printf("  \"%s\"\n", form.ListCOMPORTS->itemText(i).toUtf8().constData());
    return 0;
}
