#include "platform/keys.h"

#include "platform/pc_instance.h"

bool KeyBeingSent() { return machine::DecoderDeadline(ThePc().segment().terminal.decoder) >= 0; }
