#pragma once

#include <unistd.h>

#include <utility>

// One open file descriptor, closed when its holder goes or is given another; it moves, never copies,
// so a descriptor has exactly one owner. -1 holds nothing.
class TUniqueFd
{
public:
    TUniqueFd() noexcept = default;
    explicit TUniqueFd(int fd) noexcept : FFd(fd) {}
    ~TUniqueFd() { Reset(); }

    TUniqueFd(TUniqueFd&& other) noexcept : FFd(other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const noexcept { return FFd; }
    bool IsOpen() const noexcept { return FFd >= 0; }
    // Hands the descriptor over without closing it.
    int Release() noexcept { return std::exchange(FFd, -1); }
    // Closes the held descriptor (a close interrupted by a signal is not retried: the descriptor is gone
    // either way on Linux) and holds `fd` instead.
    void Reset(int fd = -1) noexcept
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd = -1;
};
