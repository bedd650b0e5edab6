// A subsystem's own OS file may too; its logic may not reach into another deliverable.
#include <libudev.h>
#include "pipehost/plugin.h"
