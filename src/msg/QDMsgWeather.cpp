#include "msg/QDMsgWeather.h"

// The weather and information messages are described entirely by their
// field lists.
