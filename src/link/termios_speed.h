#pragma once

#ifdef __unix__
#include <termios.h>

namespace uprovia {

// The baud rate a termios speed code stands for; 0 for a code the station never uses.
int BaudFromTermiosSpeed(speed_t speed);

} // namespace uprovia
#endif
