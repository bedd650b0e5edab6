#pragma once
// Cuts terminal data into the frames that travel to the link server, one
// frame per datagram.
//
// A frame begins with STX (0x02) and ends four bytes after an ETX (0x03).
// Bytes before a frame's STX that follow the previous frame travel at the
// front of it; bytes after the last complete frame are not part of any
// frame. An ETX ends a frame only when four bytes follow it in the data and
// an STX came before it since the previous frame ended. The frame code is
// the two bytes nine and ten bytes after the most recent STX, when both lie
// inside the frame.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qor::usb {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
// Bytes that belong to a frame after its ETX.
constexpr std::size_t kFrameTail = 4;
// Where the two letters of the frame code sit, counted from the STX.
constexpr std::size_t kCodeOffset = 9;

struct Frame {
  const std::uint8_t* data = nullptr;  // from the end of the previous frame
  std::size_t size = 0;
  char code[2] = {0, 0};  // both 0 when the frame is too short to hold one
};

// Calls `send` for every complete frame of `data`, in order, and returns the
// number of bytes they cover (the rest is an incomplete tail).
std::size_t CutFrames(const std::uint8_t* data, std::size_t length, const std::function<void(const Frame&)>& send);

// The codes whose frames go straight back to the link server's own address
// in LAN mode: "KA", "SB", "KN" and "JR".
bool IsDirectCode(const char code[2]);

}  // namespace qor::usb
