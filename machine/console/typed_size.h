// The size the suite draws a picture file at, found by typing it as TYPE
// does (the console device and its ANSI driver) onto a screen of its own,
// for a host program that reads a picture from outside any session.
#pragma once

#include <cstdint>
#include <string>

#include "machine/session/drawn_size.h"

namespace machine {

// The first `bytes` bytes of the file at `path` typed onto a fresh screen of
// a text mode `columns` wide: true and its size, or false and the errno of
// the read that failed.
bool SizeAsTyped(const std::string& path, std::uint64_t bytes, int columns, DrawnSize& size, int& error);

}  // namespace machine
