#include "msg/QDMsgMonitor.h"

// The monitor messages are described entirely by their field lists.
