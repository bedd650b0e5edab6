// Logic that calls the OS directly.
#include <windows.h>
#include <sys/socket.h>
#include "pipehost/plugin.h"
#include "unistd.h"
