// libFuzzer's entry: every input drives the console through ConsoleDriver; a failed check ends
// the run like a crash, so libFuzzer keeps the input.
#include "tests/fuzz/console_driver.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

fuzz::ConsoleDriver* driver = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's warnings (a file that cannot be opened, say) are the console's business, not findings;
    // printed for every run they would only slow the fuzzer down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QApplication app(*argc, *argv);
    static fuzz::ConsoleDriver theDriver;
    driver = &theDriver;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::ConsoleDriver::Outcome outcome = driver->run(data, size);
    if (outcome.violations.empty())
        return 0;
    for (const std::string& violation : outcome.violations)
        std::fprintf(stderr, "check failed: %s\n", violation.c_str());
    std::abort();
}
