// The OS layer may include OS headers.
#include <unistd.h>
#include "platform/event.h"
