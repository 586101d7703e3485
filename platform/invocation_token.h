// The invocation token: the four characters that ZANPRO puts first in a
// converter's command tail, and that ZANC and ZANCLONG demand there byte for
// byte (case told apart), so that a converter started by hand refuses to run.
#pragma once

#include <cstddef>

inline constexpr char kInvocationToken[] = "Zn26";
inline constexpr std::size_t kInvocationTokenLength = sizeof kInvocationToken - 1;
static_assert(kInvocationTokenLength == 4, "the token is four characters");
