/*
 * A deadline of 0 or more means a key sequence is pending.
 */
#include "platform/keys.h"

#include "platform/pc_instance.h"

bool KeyBeingSent() { return ThePc().keyboard().SequenceDeadline_ns() >= 0; }
