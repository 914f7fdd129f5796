#pragma once
// An owned file descriptor: closed when its owner goes, moved but never copied, so that
// no launcher or process object has to spell out by hand which of its ends to close.
#include <utility>

namespace tavrino::platform {

// Closes `fd`; nothing for a negative one. Never fails.
void close_descriptor(int fd) noexcept;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    // Closes what it held and takes `fd` instead.
    void reset(int fd = -1) noexcept { close_descriptor(std::exchange(fd_, fd)); }

private:
    int fd_ = -1;
};

}  // namespace tavrino::platform
