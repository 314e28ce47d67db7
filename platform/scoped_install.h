#pragma once
// Installs a stand-in for one of the platform's process-wide services (the clock, the message
// boxes, the file dialog) for the lifetime of the guard; tests use it.
namespace platform {

template <typename Service, void (*Install)(Service*)>
class ScopedInstall {
public:
    explicit ScopedInstall(Service& service) { Install(&service); }
    ~ScopedInstall() { Install(nullptr); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;
};

}  // namespace platform
