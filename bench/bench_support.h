#pragma once
// Small helpers the benchmarks share: CPU and wall clocks, a median, the offscreen platform.
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace bench {

inline std::int64_t ClockNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
inline std::int64_t WallNs() { return ClockNs(CLOCK_MONOTONIC); }
inline std::int64_t ProcessCpuNs() { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }
inline std::int64_t ThreadCpuNs() { return ClockNs(CLOCK_THREAD_CPUTIME_ID); }

// Offscreen unless a platform is named.
inline void UseOffscreenByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

}  // namespace bench
